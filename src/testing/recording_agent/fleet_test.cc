/*
 * Checks address counting across octet borders and at the end of the IPv4 range, and the exact
 * indexes IsSilent picks for a table of shares.
 */
#include "testing/recording_agent/fleet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallyjet::testing {
namespace {

using ::testing::ElementsAre;

TEST(FleetAddresses, CountsUpAcrossOctets) {
  auto a = FleetAddresses("127.1.0.254", 4);
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_THAT(*a, ElementsAre("127.1.0.254", "127.1.0.255", "127.1.1.0",
                              "127.1.1.1"));
  // The range may end exactly on the last address; one more is refused in the next test.
  auto last = FleetAddresses("255.255.255.254", 2);
  ASSERT_TRUE(last.ok());
  EXPECT_THAT(*last, ElementsAre("255.255.255.254", "255.255.255.255"));
}

TEST(FleetAddresses, RefusesBadStartsAndOverflow) {
  EXPECT_EQ(FleetAddresses("127.1.0", 2).error().message(),
            "bad address 127.1.0");
  // Well-formed IPv6 is refused too, since only IPv4 is parsed.
  EXPECT_EQ(FleetAddresses("::1", 2).error().message(), "bad address ::1");
  EXPECT_EQ(FleetAddresses("255.255.255.254", 3).error().message(),
            "3 addresses from 255.255.255.254 pass 255.255.255.255");
}

TEST(IsSilent, SpreadsTheShareEvenlyAndExactly) {
  struct Case {
    double share;
    size_t members;
    std::vector<size_t> silent;
  };
  // For 0.3, (i + 1) * 0.3 reaches 1, 2 and 3 at 1.2, 2.1 and 3.0, hence indexes 3, 6 and 9. The
  // share of -1.0 is clamped to 0.
  const std::vector<Case> cases = {
      {0.0, 30, {}},
      {0.1, 30, {9, 19, 29}},
      {0.25, 12, {3, 7, 11}},
      {0.5, 6, {1, 3, 5}},
      {1.0, 4, {0, 1, 2, 3}},
      {0.3, 10, {3, 6, 9}},
      {-1.0, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    std::vector<size_t> silent;
    for (size_t i = 0; i < c.members; ++i) {
      if (IsSilent(i, c.share)) silent.push_back(i);
    }
    EXPECT_EQ(silent, c.silent);
  }
  // Exactly floor(n * share) of the first n, for a share with no short
  // binary form.
  size_t count = 0;
  for (size_t i = 0; i < 100000; ++i) count += IsSilent(i, 0.07) ? 1 : 0;
  EXPECT_EQ(count, 7000u);
}

}  // namespace
}  // namespace tallyjet::testing
