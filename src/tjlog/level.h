// Level: how much the log writes. A message of level m is written when m is
// at or below the effective level: NONE writes nothing, ERROR only errors,
// SUPPORT errors and support lines, DEV everything.
#ifndef TALLYJET_TJLOG_LEVEL_H_
#define TALLYJET_TJLOG_LEVEL_H_

#include <cstdint>
#include <string_view>

namespace tallyjet::tjlog {

enum class Level : uint8_t {
  kUnknown = 0,  // not yet decided
  kNone = 1,
  kError = 2,
  kSupport = 3,
  kDev = 4,
};

// "UNKNOWN", "NONE", "ERROR", "SUPPORT", "DEV"; "UNKNOWN" for any other value.
std::string_view String(Level level);

// The level named by `text`, compared whole after upper-casing: "DEV",
// "NONE", "ERROR" or "SUPPORT". Any other text gives SUPPORT.
Level ParseLevel(std::string_view text);

}  // namespace tallyjet::tjlog

#endif  // TALLYJET_TJLOG_LEVEL_H_
