/*
 * Splits the text into a leading number and a unit suffix, scales the number to seconds and rounds
 * that to whole nanoseconds: "500ms" becomes 0.5, then 500000000.
 */
#include "connector/cmd/tallyjet/duration.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "utils/round.h"

namespace tallyjet::cmd {

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const Error invalid(fmt::format("invalid duration \"{}\"", text));
  const std::string s(text);
  size_t digits = 0;
  while (digits < s.size() &&
         ((s[digits] >= '0' && s[digits] <= '9') || s[digits] == '.')) {
    ++digits;
  }
  if (digits == 0) return invalid;
  char* end = nullptr;
  const std::string number = s.substr(0, digits);
  const double value = std::strtod(number.c_str(), &end);
  // A run of digits and dots may still be no number: in "1.2.3" strtod stops at the second dot, so
  // `end` falls short.
  if (end != number.c_str() + number.size() || !std::isfinite(value)) {
    return invalid;
  }
  const std::string unit = s.substr(digits);
  double seconds;
  if (unit.empty() || unit == "s") {
    seconds = value;
  } else if (unit == "ms") {
    seconds = value / 1000;
  } else if (unit == "m") {
    seconds = value * 60;
  } else {
    return invalid;
  }
  // The limit also keeps the cast in range: 86400 s is 8.64e13 ns.
  if (seconds < 0 || seconds > 86400) return invalid;
  return std::chrono::nanoseconds(static_cast<int64_t>(RoundHalfAway(seconds * 1e9)));
}

}  // namespace tallyjet::cmd
