/*
 * Reads an eight-digit text into a CivilDate and writes a CivilDate as midnight UTC. The reader
 * checks length and digits first, then the month, then the day, and each check relies on the ones
 * before it.
 */
#include "connector/snmpcollector/devices/install_date.h"

#include <fmt/format.h>

#include "utils/quote.h"

namespace tallyjet::snmpcollector::devices {
namespace {

// 2000 is a leap year and 1900 is not. Year 0 counts as one, so "00000229" is accepted.
bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// REQUIRES: month is 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// The number that text[from, from + count) spells. REQUIRES: all digits.
int Digits(std::string_view text, size_t from, size_t count) {
  int n = 0;
  for (size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

Error DateError(std::string_view text, std::string_view reason) {
  return Error(fmt::format("parsing install date {}: {}", Quote(text), reason));
}

}  // namespace

Result<CivilDate> ReadInstallDate(std::string_view text) {
  if (text.size() != 8) return DateError(text, "not eight digits YYYYMMDD");
  for (char c : text) {
    if (c < '0' || c > '9') return DateError(text, "not eight digits YYYYMMDD");
  }
  CivilDate date{Digits(text, 0, 4), Digits(text, 4, 2), Digits(text, 6, 2)};
  // This must come before the day check, which passes the month to DaysInMonth.
  if (date.month < 1 || date.month > 12) {
    return DateError(text, "month out of range");
  }
  if (date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    return DateError(text, "day out of range");
  }
  return date;
}

std::string InstallTimeText(const CivilDate& date) {
  // Zero padding keeps the widths fixed: year 1 is written "0001".
  return fmt::format("{:04d}-{:02d}-{:02d}T00:00:00Z", date.year, date.month,
                     date.day);
}

}  // namespace tallyjet::snmpcollector::devices
