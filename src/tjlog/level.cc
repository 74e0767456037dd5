/*
 * Converts between levels and their words; neither direction reports an error.
 */
#include "tjlog/level.h"

#include <string>

namespace tallyjet::tjlog {

std::string_view String(Level level) {
  switch (level) {
    case Level::kNone: return "NONE";
    case Level::kError: return "ERROR";
    case Level::kSupport: return "SUPPORT";
    case Level::kDev: return "DEV";
    default: return "UNKNOWN";
  }
}

// Only a to z are changed, whatever the locale. "Dev" gives DEV, but "dev " with a space gives
// SUPPORT.
Level ParseLevel(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "DEV") return Level::kDev;
  if (upper == "NONE") return Level::kNone;
  if (upper == "ERROR") return Level::kError;
  return Level::kSupport;
}

}  // namespace tallyjet::tjlog
