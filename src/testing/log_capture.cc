/*
 * Installs itself as both outputs of the shared logger and keeps the lines it is handed under a
 * mutex. Destruction points both outputs at standard output again, so the logger does not go on
 * writing to an object that is gone.
 */
#include "testing/log_capture.h"

namespace tallyjet::testing {

LogCapture::LogCapture(tjlog::Level level) {
  tjlog::Logger& log = tjlog::Shared();
  log.SetOutput(this);
  log.SetErrorOutput(this);
  log.SetLevel(level);
}

LogCapture::~LogCapture() {
  tjlog::Logger& log = tjlog::Shared();
  log.SetOutput(tjlog::StandardOutput());
  log.SetErrorOutput(tjlog::StandardOutput());
  log.SetLevel(tjlog::Level::kUnknown);
}

void LogCapture::Write(std::string_view line) {
  MutexLock lock(&mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::Lines() {
  MutexLock lock(&mu_);
  return lines_;
}

std::vector<std::string> LogCapture::Messages() {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    // The last match is the cut, so the same text earlier in a message stays.
    const size_t cut = line.rfind(" {\"src\":");
    out.push_back(cut == std::string::npos ? line : line.substr(0, cut));
  }
  return out;
}

void LogCapture::Clear() {
  MutexLock lock(&mu_);
  lines_.clear();
}

}  // namespace tallyjet::testing
