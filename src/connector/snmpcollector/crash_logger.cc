/*
 * Formats a fault report as one timestamped line, writes it to standard error and aborts; a report
 * without a leading fault text returns before the clock is read.
 */
#include "connector/snmpcollector/crash_logger.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>

namespace tallyjet::snmpcollector {

std::string CrashLine(const std::tm& local, const CrashValues& values) {
  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} [", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ' ';
    line += values[i].value_or("<absent>");
  }
  return line + "]\n";
}

void BaseCrashLogger::Panic(const CrashValues& values) {
  if (values.empty() || !values.front().has_value()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this local struct, while localtime hands out static storage that Panic calls
  // on several threads would overwrite for each other.
  localtime_r(&now, &local);
  const std::string line = CrashLine(local, values);
  // One write, unbuffered, so that the line is out before the process ends.
  ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
  std::abort();
}

}  // namespace tallyjet::snmpcollector
