/*
 * Pins the engine ID bytes, the edges of the time window, and the clock's start, rounding and
 * ceiling. The clock test moves an EngineClock by advancing the FakeClock it shares.
 */
#include "testing/recording_agent/usm_engine.h"

#include <chrono>

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tallyjet::testing {
namespace {

TEST(EngineIdFor, IsTheAddressBehindOurPrefix) {
  EXPECT_EQ(
      *EngineIdFor("127.1.0.7"),
      (snmp::Bytes{0x80, 0x00, 0x1f, 0x88, 0x05, 't', 'j', 127, 1, 0, 7}));
  Result<snmp::Bytes> v6 = EngineIdFor("::1");
  ASSERT_TRUE(v6.ok());
  // The prefix of 7 octets plus 16 for IPv6 makes 23.
  ASSERT_EQ(v6->size(), 23u);  // within the 32 octets an engine ID may take
  EXPECT_EQ(v6->back(), 1);
  EXPECT_NE(*EngineIdFor("127.1.0.7"), *EngineIdFor("127.1.0.8"));
  EXPECT_EQ(EngineIdFor("printer").error().message(), "bad address printer");
}

TEST(InTimeWindow, AcceptsSameBootsAnd150SecondsEitherWay) {
  // Times 850 and 1150 are exactly 150 s from 1000 and pass; 849 and 1151 are one second past and
  // fail. The last case matches in both values and still fails, because boots is at its maximum.
  const struct {
    int64_t boots, time, msg_boots, msg_time;
    bool want;
  } cases[] = {
      {1, 1000, 1, 1000, true},
      {1, 1000, 1, 850, true},
      {1, 1000, 1, 849, false},
      {1, 1000, 1, 1150, true},
      {1, 1000, 1, 1151, false},
      {1, 0, 1, 150, true},
      {1, 1000, 2, 1000, false},
      {2, 1000, 1, 1000, false},
      {kMaxEngineBoots, 5, kMaxEngineBoots, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.boots << "," << c.time << " vs "
                                      << c.msg_boots << "," << c.msg_time);
    EXPECT_EQ(InTimeWindow(c.boots, c.time, c.msg_boots, c.msg_time), c.want);
  }
}

TEST(EngineClock, CountsWholeSecondsFromItsMaking) {
  auto clock = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  clock->Advance(std::chrono::hours(5));  // before: not counted
  const EngineClock engine(3, clock);
  EXPECT_EQ(engine.boots(), 3);
  EXPECT_EQ(engine.Time(), 0);
  clock->Advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(engine.Time(), 2);
  // A hundred years is 3,153,600,000 s, above the ceiling of 2,147,483,647, so Time is clamped.
  clock->Advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_EQ(engine.Time(), kMaxEngineBoots);
}

}  // namespace
}  // namespace tallyjet::testing
