// The tool's time stamp: local time in the layout
//   Mon Jan  2 15:04:05 MST 2006
// English weekday and month, the day of the month padded with a space to two
// characters, the zone's abbreviation and the four-digit year. Pure
// functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_TIME_STAMP_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_TIME_STAMP_H_

#include <ctime>
#include <string>

namespace tallyjet::test_status {

// The stamp of a broken-down time. The zone is t.tm_zone (empty when unset).
std::string FormatTimeStamp(const std::tm& t);

// The stamp of `when` in the process's local time zone.
std::string TimeStamp(std::time_t when);

// The stamp of the present moment.
std::string TimeStampNow();

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_TIME_STAMP_H_
