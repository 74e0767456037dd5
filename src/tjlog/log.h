// The shared logger and its per-level operations.
//
//   tjlog::RegisterFlags(flags::CommandLine());   // once, before parsing
//   tjlog::Errorf("Unexpected length of hrDeviceStatus: {}", literal);
//   tjlog::Supportf("Expected ... out of work hours");
//   tjlog::Devf("Failed to get the device status: device={}: {}", ip, err);
//
// Formats are fmt format strings. Each operation records the position of the
// code that called it (through default arguments, no stack walking). Any
// thread may log; see logger.h for the locking.
#ifndef TALLYJET_TJLOG_LOG_H_
#define TALLYJET_TJLOG_LOG_H_

#include <utility>

#include "tjlog/logger.h"
#include "utils/flags/flag_set.h"

namespace tallyjet::tjlog {

// The process's logger, made by New() on first use. Never destroyed, so that
// a polling task still winding down at exit can log.
Logger& Shared();

// The option values the shared logger reads.
flagsT& SharedFlags();

// Defines "tjlog.level" and "tjlog.dev" on `set` and points the shared
// logger's options at them. Call once, at start-up, before parsing.
void RegisterFlags(flags::FlagSet& set);

// Errorf, Supportf, Devf: log at ERROR, SUPPORT or DEV on the shared logger.
template <typename... Args>
struct Errorf {
  Errorf(fmt::format_string<Args...> format, Args&&... args,
         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    Shared().output(Level::kError, {file, line}, format,
                    std::forward<Args>(args)...);
  }
};
template <typename... Args>
Errorf(fmt::format_string<Args...>, Args&&...) -> Errorf<Args...>;

template <typename... Args>
struct Supportf {
  Supportf(fmt::format_string<Args...> format, Args&&... args,
           const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    Shared().output(Level::kSupport, {file, line}, format,
                    std::forward<Args>(args)...);
  }
};
template <typename... Args>
Supportf(fmt::format_string<Args...>, Args&&...) -> Supportf<Args...>;

template <typename... Args>
struct Devf {
  Devf(fmt::format_string<Args...> format, Args&&... args,
       const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    Shared().output(Level::kDev, {file, line}, format,
                    std::forward<Args>(args)...);
  }
};
template <typename... Args>
Devf(fmt::format_string<Args...>, Args&&...) -> Devf<Args...>;

// Printf: DEV on a given logger.
template <typename... Args>
struct Printf {
  Printf(Logger& logger, fmt::format_string<Args...> format, Args&&... args,
         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    logger.output(Level::kDev, {file, line}, format,
                  std::forward<Args>(args)...);
  }
};
template <typename... Args>
Printf(Logger&, fmt::format_string<Args...>, Args&&...) -> Printf<Args...>;

}  // namespace tallyjet::tjlog

#endif  // TALLYJET_TJLOG_LOG_H_
