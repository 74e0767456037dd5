/*
 * Checks the layout with hand-filled times, then the conversion from a moment under two zone
 * settings that the test installs and afterwards undoes.
 */
#include "connector/cmd/test-status/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tallyjet::test_status {
namespace {

// Takes the full year but otherwise struct tm's own counting: month 0 is January and weekday 0 is
// Sunday.
std::tm Tm(int year, int mon, int mday, int wday, int hour, int min, int sec,
           const char* zone) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_zone = zone;
  return t;
}

// The weekday is printed as given and not worked out from the date, so rows need not match a
// calendar. A null zone leaves two blanks before the year, and year 999 is padded to 0999.
TEST(FormatTimeStamp, Layout) {
  struct Case {
    std::tm t;
    const char* want;
  };
  const Case cases[] = {
      {Tm(2006, 0, 2, 1, 15, 4, 5, "MST"), "Mon Jan  2 15:04:05 MST 2006"},
      {Tm(2026, 11, 31, 4, 23, 59, 59, "CET"), "Thu Dec 31 23:59:59 CET 2026"},
      {Tm(2024, 1, 29, 4, 0, 0, 0, "+03"), "Thu Feb 29 00:00:00 +03 2024"},
      {Tm(2025, 6, 10, 0, 9, 7, 3, "CEST"), "Sun Jul 10 09:07:03 CEST 2025"},
      {Tm(2025, 8, 5, 6, 1, 2, 3, nullptr), "Sat Sep  5 01:02:03  2025"},
      {Tm(999, 3, 1, 3, 1, 2, 3, "UTC"), "Wed Apr  1 01:02:03 UTC 0999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimeStamp(c.t), c.want);
  }
}

// The zone abbreviation comes from the process's time zone setting.
TEST(TimeStamp, LocalZone) {
  const char* saved = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer from getenv; `saved` is later
  // only tested for null, to tell an unset TZ from an empty one.
  const std::string old = saved != nullptr ? saved : "";
  // A POSIX rule, so that the test needs no zone database.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // This moment is 15:04:05 UTC, one hour behind CET; the July one is 11:00 UTC, two hours behind
  // CEST.
  EXPECT_EQ(TimeStamp(1136214245), "Mon Jan  2 16:04:05 CET 2006");
  EXPECT_EQ(TimeStamp(1751886000), "Mon Jul  7 13:00:00 CEST 2025");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(TimeStamp(1136214245), "Mon Jan  2 15:04:05 UTC 2006");
  if (saved != nullptr) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace tallyjet::test_status
