// FatalStop: ends the process during start-up, when the program itself is
// wrong (a built-in definition without a name, a built-in pattern that does
// not compile) and nothing sensible can run.
//
//   if (def.Name.empty()) FatalStop("Definition does not have a name!");
//
// Writes the message and a line feed to standard error and ends the process
// with exit status 2. Meant for the start-up thread, before any other task
// runs.
#ifndef TALLYJET_UTILS_FATAL_STOP_H_
#define TALLYJET_UTILS_FATAL_STOP_H_

#include <string_view>

namespace tallyjet {

inline constexpr int kFatalStopExitStatus = 2;

[[noreturn]] void FatalStop(std::string_view message);

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_FATAL_STOP_H_
