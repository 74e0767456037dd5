/*
 * Compares the formatted crash line with exact strings, then runs the default logger both ways: in
 * this process when there is no fault, and in a death test when the call must abort.
 */
#include "connector/snmpcollector/crash_logger.h"

#include <gtest/gtest.h>

namespace tallyjet::snmpcollector {
namespace {

std::tm Time(int year, int month, int day, int hour, int min, int sec) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(CrashLine, DateTimeAndBracketedValues) {
  // Year 999 shows the zero padding to four digits. The last row tells an absent value, printed as
  // a marker, from an empty one, which leaves only its separating blank before the bracket.
  const struct {
    std::tm time;
    CrashValues values;
    std::string want;
  } cases[] = {
      {Time(2024, 6, 3, 7, 5, 9), {"bad_alloc", "IP: 10.0.0.9"},
       "2024/06/03 07:05:09 [bad_alloc IP: 10.0.0.9]\n"},
      {Time(999, 12, 31, 23, 59, 59), {"x"}, "0999/12/31 23:59:59 [x]\n"},
      {Time(2024, 1, 1, 0, 0, 0), {"a", std::nullopt, ""},
       "2024/01/01 00:00:00 [a <absent> ]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CrashLine(c.time, c.values), c.want);
}

TEST(BaseCrashLogger, NoFaultWritesNothingAndReturns) {
  for (const CrashValues& values :
       {CrashValues{}, CrashValues{std::nullopt, "IP: 10.0.0.9"}}) {
    ::testing::internal::CaptureStderr();
    BaseCrashLogger().Panic(values);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(BaseCrashLoggerDeathTest, FaultWritesOneLineAndEndsTheProcess) {
  // The threadsafe style re-executes the test binary for the child process instead of going on
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(BaseCrashLogger().Panic({"bad_alloc", "IP: 10.0.0.9"}),
               "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
               "\\[bad_alloc IP: 10\\.0\\.0\\.9\\]\n$");
}

}  // namespace
}  // namespace tallyjet::snmpcollector
