/*
 * Maps each client address to a fixed-size key and keeps a token bucket for it. A check spends
 * nothing; only a reported failure takes a token, so callers check first and report afterwards.
 * Buckets are created by failures alone, and leave when a check finds them full or a new key needs
 * room.
 */
#include "connector/web/failure_throttle.h"

#include <algorithm>

namespace tallyjet::web {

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

bool FailureThrottle::Throttled(const boost::asio::ip::address& from) {
  const auto it = buckets_.find(KeyOf(from));
  if (it == buckets_.end()) return false;
  const auto now = clock_.SteadyNow();
  if (it->second.Full(now)) {
    buckets_.erase(it);  // nothing to remember
    return false;
  }
  return !it->second.HasToken(now);
}

void FailureThrottle::Failed(const boost::asio::ip::address& from) {
  const auto now = clock_.SteadyNow();
  const Key key = KeyOf(from);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    // Evicting before the insert keeps the size from ever passing the cap.
    if (buckets_.size() >= kMaxAddresses) {
      buckets_.erase(std::min_element(
          buckets_.begin(), buckets_.end(),
          [](const auto& a, const auto& b) { return a.second.at() < b.second.at(); }));
    }
    it = buckets_.emplace(key, TokenBucket(kBurst, kRefill, now)).first;
  }
  it->second.Take(now);
}

}  // namespace tallyjet::web
