// FailureThrottle: slows down an address that keeps failing to log in, and
// only that address. Each address has a bucket of kBurst tokens that
// refills at one token per kRefill; a failure takes a token, and an
// address whose bucket is empty is Throttled() until a token comes back.
// IPv6 addresses count by their /64, which one host commonly holds whole;
// an IPv4-mapped address counts as its IPv4 address.
//
//   FailureThrottle throttle(clock);
//   if (throttle.Throttled(from)) ... answer 429, check nothing
//   if (!good) throttle.Failed(from);
//
// The table holds at most kMaxAddresses; past that, the address seen
// longest ago is forgotten (a full bucket is no different from none).
// Owned by one thread; `clock` must outlive the throttle.
#ifndef TALLYJET_CONNECTOR_WEB_FAILURE_THROTTLE_H_
#define TALLYJET_CONNECTOR_WEB_FAILURE_THROTTLE_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <map>

#include <boost/asio/ip/address.hpp>

#include "connector/web/token_bucket.h"
#include "utils/clock.h"

namespace tallyjet::web {

class FailureThrottle {
 public:
  static constexpr int kBurst = 10;
  static constexpr std::chrono::seconds kRefill{2};
  static constexpr size_t kMaxAddresses = 4096;

  explicit FailureThrottle(Clock& clock) : clock_(clock) {}

  // Whether `from` has no token left now.
  bool Throttled(const boost::asio::ip::address& from);

  // Takes one of `from`'s tokens.
  void Failed(const boost::asio::ip::address& from);

  // The addresses with a bucket not yet full, for tests.
  size_t size() const { return buckets_.size(); }

 private:
  using Key = std::array<unsigned char, 9>;  // IPv4: 4 bytes; IPv6: the /64

  static Key KeyOf(const boost::asio::ip::address& from);

  Clock& clock_;
  std::map<Key, TokenBucket> buckets_;
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_FAILURE_THROTTLE_H_
