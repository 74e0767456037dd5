/*
 * Makes the stamp in a chain: TimeStampNow reads the clock, TimeStamp converts the moment to local
 * time, and FormatTimeStamp lays out the fields without consulting the clock or the zone setting.
 */
#include "connector/cmd/test-status/time_stamp.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace tallyjet::test_status {
namespace {

// Spelled out rather than taken from strftime, whose names follow the locale.
constexpr std::array<std::string_view, 7> kWeekdays = {
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <size_t N>
std::string_view NameAt(const std::array<std::string_view, N>& names, int i) {
  return i >= 0 && static_cast<size_t>(i) < N ? names[static_cast<size_t>(i)]
                                              : "???";
}

}  // namespace

std::string FormatTimeStamp(const std::tm& t) {
  // 1900LL makes the sum a long long, so a tm_year near the top of int cannot overflow; 106 gives
  // 2006.
  return fmt::format("{} {} {:>2} {:02}:{:02}:{:02} {} {:04}",
                     NameAt(kWeekdays, t.tm_wday), NameAt(kMonths, t.tm_mon),
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                     t.tm_zone != nullptr ? t.tm_zone : "", 1900LL + t.tm_year);
}

std::string TimeStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return FormatTimeStamp(local);
}

std::string TimeStampNow() { return TimeStamp(std::time(nullptr)); }

}  // namespace tallyjet::test_status
