// Install dates of HP supplies: an eight-digit year-month-day text read
// into a calendar date, and that date written as an RFC 3339 date-time.
//
//   Result<CivilDate> d = ReadInstallDate("20190315");
//   InstallTimeText(d.ok() ? *d : kZeroDate);   // "2019-03-15T00:00:00Z"
//
// The reader takes exactly eight ASCII digits, YYYYMMDD, with no separators
// and nothing around them, forming a valid date of the proleptic Gregorian
// calendar (30 February fails; 29 February only in a leap year). No locale
// is involved. Its error texts:
//   "parsing install date <quoted text>: not eight digits YYYYMMDD"
//   "parsing install date <quoted text>: month out of range"
//   "parsing install date <quoted text>: day out of range"
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_INSTALL_DATE_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_INSTALL_DATE_H_

#include <string>
#include <string_view>

#include "utils/result.h"

namespace tallyjet::snmpcollector::devices {

struct CivilDate {
  int year = 1;  // 0 to 9999
  int month = 1;
  int day = 1;

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The date that stands for "no date": 1 January of year 1.
inline constexpr CivilDate kZeroDate{1, 1, 1};

Result<CivilDate> ReadInstallDate(std::string_view text);

// Midnight UTC of `date` in RFC 3339 form: "2019-03-15T00:00:00Z".
std::string InstallTimeText(const CivilDate& date);

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_INSTALL_DATE_H_
