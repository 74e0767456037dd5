/*
 * Drives the throttle through a fake clock, so refills happen only when a test advances time. The
 * fixture turns address text into addresses for both calls. The tests cover the burst and its
 * refill, the grouping of addresses, and the table's bound.
 */
#include "connector/web/failure_throttle.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tallyjet::web {
namespace {

namespace ip = boost::asio::ip;

class FailureThrottleTest : public ::testing::Test {
 protected:
  void FailBurst(const char* address) {
    for (int i = 0; i < FailureThrottle::kBurst; ++i) {
      throttle_.Failed(ip::make_address(address));
    }
  }
  bool Throttled(const char* address) {
    return throttle_.Throttled(ip::make_address(address));
  }

  testing::FakeClock clock_{std::chrono::system_clock::time_point{}};
  FailureThrottle throttle_{clock_};
};

TEST_F(FailureThrottleTest, HoldsAnAddressAfterItsBurstUntilATokenReturns) {
  for (int i = 0; i < FailureThrottle::kBurst - 1; ++i) {
    throttle_.Failed(ip::make_address("127.0.10.1"));
  }
  // Nine failures leave one of the ten tokens; the tenth takes it.
  EXPECT_FALSE(Throttled("127.0.10.1"));
  throttle_.Failed(ip::make_address("127.0.10.1"));
  EXPECT_TRUE(Throttled("127.0.10.1"));
  // kRefill counts whole seconds, so two halves make one refill only while it is even: 1 s + 1 s =
  // 2 s.
  clock_.Advance(FailureThrottle::kRefill / 2);
  EXPECT_TRUE(Throttled("127.0.10.1"));
  clock_.Advance(FailureThrottle::kRefill / 2);
  EXPECT_FALSE(Throttled("127.0.10.1"));
  // A full bucket is forgotten.
  clock_.Advance(FailureThrottle::kRefill * FailureThrottle::kBurst);
  EXPECT_FALSE(Throttled("127.0.10.1"));
  // The check just above did the erasing; time passing alone removes no bucket.
  EXPECT_EQ(throttle_.size(), 0u);
}

TEST_F(FailureThrottleTest, CountsIpv6ByItsSlash64AndMappedIpv4AsIpv4) {
  FailBurst("2001:db8:1:2::1");
  EXPECT_TRUE(Throttled("2001:db8:1:2::ffff"));
  EXPECT_FALSE(Throttled("2001:db8:1:3::1"));
  FailBurst("::ffff:127.0.10.3");
  EXPECT_TRUE(Throttled("127.0.10.3"));
  EXPECT_FALSE(Throttled("127.0.10.4"));
}

TEST_F(FailureThrottleTest, TableIsBoundedAndForgetsTheLongestUnseen) {
  FailBurst("127.0.10.5");
  for (uint32_t i = 0; i < FailureThrottle::kMaxAddresses; ++i) {
    clock_.Advance(std::chrono::milliseconds(1));
    throttle_.Failed(ip::address_v4(0x0a000000 + i));
  }
  EXPECT_EQ(throttle_.size(), FailureThrottle::kMaxAddresses);
  EXPECT_FALSE(Throttled("127.0.10.5"));
}

}  // namespace
}  // namespace tallyjet::web
