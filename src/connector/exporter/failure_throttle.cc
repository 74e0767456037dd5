#include "connector/exporter/failure_throttle.h"

#include <algorithm>

namespace tallyjet::exporter {

FailureThrottle::Key FailureThrottle::KeyOf(const boost::asio::ip::address& from) {
  Key key{};
  if (from.is_v6() && !from.to_v6().is_v4_mapped()) {
    const auto bytes = from.to_v6().to_bytes();
    key[0] = 6;
    std::copy_n(bytes.begin(), 8, key.begin() + 1);
    return key;
  }
  const auto bytes = from.is_v4() ? from.to_v4().to_bytes()
                                  : boost::asio::ip::make_address_v4(
                                        boost::asio::ip::v4_mapped, from.to_v6())
                                        .to_bytes();
  key[0] = 4;
  std::copy_n(bytes.begin(), 4, key.begin() + 1);
  return key;
}

void FailureThrottle::Refill(Bucket& bucket,
                             std::chrono::steady_clock::time_point now) const {
  const std::chrono::duration<double> since = now - bucket.seen;
  const double refill = since / std::chrono::duration<double>(kRefill);
  bucket.tokens = std::min<double>(kBurst, bucket.tokens + std::max(0.0, refill));
  bucket.seen = now;
}

bool FailureThrottle::Throttled(const boost::asio::ip::address& from) {
  const auto it = buckets_.find(KeyOf(from));
  if (it == buckets_.end()) return false;
  Refill(it->second, clock_.SteadyNow());
  if (it->second.tokens >= kBurst) {
    buckets_.erase(it);  // full again: nothing to remember
    return false;
  }
  return it->second.tokens < 1;
}

void FailureThrottle::Failed(const boost::asio::ip::address& from) {
  const auto now = clock_.SteadyNow();
  const Key key = KeyOf(from);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= kMaxAddresses) {
      const auto oldest = std::min_element(
          buckets_.begin(), buckets_.end(),
          [](const auto& a, const auto& b) { return a.second.seen < b.second.seen; });
      buckets_.erase(oldest);
    }
    it = buckets_.emplace(key, Bucket{.tokens = kBurst, .seen = now}).first;
  }
  Refill(it->second, now);
  it->second.tokens = std::max(0.0, it->second.tokens - 1);
}

}  // namespace tallyjet::exporter
