// crashLogger: receives the crash report of a status collector's polling
// task when the task ends, and BaseCrashLogger, the default one.
//
// The task calls Panic with two values: the fault's text, absent after a
// normal stop, and "IP: " followed by the device address.
//
//   BaseCrashLogger().Panic({std::nullopt, "IP: 10.0.0.7"});  // nothing
//   BaseCrashLogger().Panic({"bad_alloc", "IP: 10.0.0.7"});
//     // stderr: "2024/06/03 10:00:00 [bad_alloc IP: 10.0.0.7]\n", then abort
//
// Implementations must be safe to call from any thread.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_CRASH_LOGGER_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_CRASH_LOGGER_H_

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tallyjet::snmpcollector {

// The values of one crash report, each a text or absent.
using CrashValues = std::vector<std::optional<std::string>>;

class crashLogger {
 public:
  virtual ~crashLogger() = default;
  virtual void Panic(const CrashValues& values) = 0;
};

// Does nothing when `values` is empty or its first value is absent.
// Otherwise writes CrashLine(local time, values) to standard error and ends
// the process with abort(). Holds no state.
class BaseCrashLogger : public crashLogger {
 public:
  void Panic(const CrashValues& values) override;
};

// "YYYY/MM/DD hh:mm:ss [v1 v2 ...]\n" with `local` as the date and time and
// the values separated by single blanks; an absent value reads "<absent>".
std::string CrashLine(const std::tm& local, const CrashValues& values);

}  // namespace tallyjet::snmpcollector

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_CRASH_LOGGER_H_
