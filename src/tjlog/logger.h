// Logger: a levelled log that writes one line per message.
//
// A line is the level's name, ": ", the message, a blank and a JSON object
// holding the caller's position under "src" (base file name and line):
//
//   DEV: Failed to get the device status: device=10.0.0.7: ... {"src":"status.cc:88"}
//
// When a Fields map is among the arguments, its "src" is set instead and the
// line ends at the message. ERROR lines go to the error writer, all others to
// the normal writer.
//
// The effective level is decided at the first output() from the options
// "tjlog.level" and "tjlog.dev" and then stays fixed. A Logger is safe for
// concurrent use: the level is read under mu_, and each line is one write
// under mu_, so lines of concurrent callers never interleave. Formatting and
// the position happen outside the lock.
#ifndef TALLYJET_TJLOG_LOGGER_H_
#define TALLYJET_TJLOG_LOGGER_H_

#include <fmt/format.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tjlog/fields.h"
#include "tjlog/level.h"
#include "tjlog/writer.h"
#include "utils/mutex.h"

namespace tallyjet::tjlog {

// The code position a message comes from.
struct SourcePos {
  const char* file = nullptr;  // nullptr when unknown
  int line = 0;
};

// "base:line" from the position: the file's base name after the last "/",
// or "???:0" when the position is unknown.
std::string PositionText(SourcePos pos);

// The two options from which the effective level is decided. Both point into
// the process-wide option set once RegisterFlags has run; a null pointer
// reads as the option's default.
struct flagsT {
  const std::string* level = nullptr;
  const bool* dev = nullptr;
};

// The effective level the options select: "tjlog.level" when not empty, else
// DEV when "tjlog.dev" is on, else SUPPORT.
Level DecideLevel(const flagsT& flags);

class Logger {
 public:
  // `out` receives every line but ERROR lines, which go to `error_out`.
  // Neither writer is owned; both must outlive the logger. `flags` must
  // outlive it too.
  Logger(Writer* out, Writer* error_out, const flagsT* flags)
      : flags_(flags), out_(out), error_out_(error_out) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes at most one line for a message of `level` from `pos`.
  template <typename... Args>
  void output(Level level, SourcePos pos, fmt::format_string<Args...> format,
              Args&&... args) EXCLUDES(mu_);

  void SetOutput(Writer* out) EXCLUDES(mu_);
  void SetErrorOutput(Writer* out) EXCLUDES(mu_);
  // Fixes the effective level; kUnknown lets the next output() decide again.
  void SetLevel(Level level) EXCLUDES(mu_);
  Level GetLevel() EXCLUDES(mu_);

 private:
  // The effective level, decided from the options on first use.
  Level Effective() EXCLUDES(mu_);
  void WriteLine(Level level, const std::string& line) EXCLUDES(mu_);
  friend class ScopedHold;

  // Constant after construction.
  const flagsT* const flags_;

  // Guarded by mu_; each line is one write under mu_.
  Mutex mu_;
  Writer* out_ GUARDED_BY(mu_);
  Writer* error_out_ GUARDED_BY(mu_);
  Level level_ GUARDED_BY(mu_) = Level::kUnknown;
};

// A line a ScopedHold kept: its logger, level, message and the whole line
// as it would have been written.
struct HeldLine {
  Logger* logger;
  Level level;
  std::string message;
  std::string line;
};

// While one lives on a thread, the lines that thread logs are kept instead
// of written: Take() hands over those kept so far, Release() writes them,
// in order, as they would have been written (to the hold around this one,
// if any); the rest are dropped when the hold ends. A hold made with
// kEveryLevel, or made inside one, keeps lines below the logger's level
// too (they are written only if the level lets them through then). For
// code that reports what a piece of vendor logic logged in its own words:
// the vendor logic's caller holds its lines; a driver that reports them
// whatever the level says so once with a kEveryLevel hold around it, so
// that no other caller formats lines below the level.
class ScopedHold {
 public:
  enum Levels { kLoggedLevels, kEveryLevel };
  explicit ScopedHold(Levels levels = kLoggedLevels)
      : every_level_(levels == kEveryLevel ||
                     (current_ != nullptr && current_->every_level_)),
        outer_(current_) {
    current_ = this;
  }
  ~ScopedHold() { current_ = outer_; }
  ScopedHold(const ScopedHold&) = delete;
  ScopedHold& operator=(const ScopedHold&) = delete;

  void Release();
  std::vector<HeldLine> Take() { return std::exchange(kept_, {}); }
  // Writes `line` as its logger would have: into this thread's innermost
  // hold, if any, else to the logger's writer.
  static void Write(HeldLine line);

  // The innermost hold of this thread, or nullptr.
  static ScopedHold* Current() { return current_; }

 private:
  friend class Logger;

  std::vector<HeldLine> kept_;
  const bool every_level_;
  ScopedHold* const outer_;
  static inline thread_local ScopedHold* current_ = nullptr;
};

// While one lives on a thread, every line that thread logs is logged at
// DEV, whatever level its code gave it. For device logic that a
// long-running service runs on every probe of a printer: its diagnostics of
// that printer's data would otherwise repeat at each probe, at the level
// meant for a one-off reading. Scopes nest.
class ScopedDemote {
 public:
  ScopedDemote() { ++depth_; }
  ~ScopedDemote() { --depth_; }
  ScopedDemote(const ScopedDemote&) = delete;
  ScopedDemote& operator=(const ScopedDemote&) = delete;

  static bool Active() { return depth_ > 0; }

 private:
  static inline thread_local int depth_ = 0;
};

// A new Logger writing every line to standard output, level undecided,
// reading the process-wide log options.
std::unique_ptr<Logger> New();

// ----- Implementation details -----

template <typename... Args>
void Logger::output(Level level, SourcePos pos,
                    fmt::format_string<Args...> format, Args&&... args) {
  if (ScopedDemote::Active()) level = Level::kDev;
  ScopedHold* const hold = ScopedHold::Current();
  if (level > Effective() && (hold == nullptr || !hold->every_level_)) return;
  const std::string position = PositionText(pos);
  bool has_fields = false;
  [[maybe_unused]] auto stamp = [&](auto& arg) {
    using T = std::remove_cvref_t<decltype(arg)>;
    if constexpr (std::is_same_v<T, Fields>) {
      has_fields = true;
      if constexpr (!std::is_const_v<std::remove_reference_t<decltype(arg)>>) {
        arg["src"] = position;
      }
    }
  };
  (stamp(args), ...);
  const std::string message =
      fmt::format(format, std::forward<Args>(args)...);
  std::string line;
  if (has_fields) {
    line = fmt::format("{}: {}\n", String(level), message);
  } else {
    Fields src;
    src["src"] = position;
    line = fmt::format("{}: {} {}\n", String(level), message, src);
  }
  if (hold != nullptr) {
    hold->kept_.push_back({this, level, message, std::move(line)});
    return;
  }
  WriteLine(level, line);
}

}  // namespace tallyjet::tjlog

#endif  // TALLYJET_TJLOG_LOGGER_H_
