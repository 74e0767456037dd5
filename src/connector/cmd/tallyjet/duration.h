// Durations on the command line: "5s", "500ms", "1.5s", "2m", or a plain
// number of seconds.
//
//   Result<std::chrono::nanoseconds> t = ParseDuration("500ms");
//
// Errors: "invalid duration \"<text>\"" (no number, an unknown unit, a
// negative or non-finite value, or more than a day). Pure; any thread.
#ifndef TALLYJET_CONNECTOR_CMD_TALLYJET_DURATION_H_
#define TALLYJET_CONNECTOR_CMD_TALLYJET_DURATION_H_

#include <chrono>
#include <string_view>

#include "utils/result.h"

namespace tallyjet::cmd {

Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace tallyjet::cmd

#endif  // TALLYJET_CONNECTOR_CMD_TALLYJET_DURATION_H_
