/*
 * Turns the text of /proc/self/stat into CPU seconds and resident bytes. ReadProcessStats takes in
 * the whole file and hands it, with the system's tick rate and page size, to ParseProcessStat,
 * which works from its arguments alone.
 */
#include "connector/loop/process_stats.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tallyjet::loop {

Result<ProcessStats> ParseProcessStat(std::string_view text,
                                      long ticks_per_second, long page_size) {
  const Error bad("/proc/self/stat: unexpected format");
  // The command name may hold ')' itself, so the last one ends it: in "7 (a) b) S 1" the fields
  // start at S.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos || ticks_per_second <= 0) return bad;
  // Fields from the state (field 3) on.
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end);
  }
  // utime is field 14, stime 15, rss 24; fields[0] is field 3.
  constexpr size_t kUtime = 14 - 3;
  constexpr size_t kStime = 15 - 3;
  constexpr size_t kRss = 24 - 3;
  // rss has the highest index, 21, so this one check covers utime and stime too.
  if (fields.size() <= kRss) return bad;
  const auto number = [](std::string_view f, uint64_t& out) {
    const auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), out);
    // The whole field must be a number: "12x" stops short of the end, and "-1" fails because
    // from_chars takes no minus sign for an unsigned type.
    return ec == std::errc() && ptr == f.data() + f.size();
  };
  uint64_t utime = 0;
  uint64_t stime = 0;
  uint64_t rss = 0;
  if (!number(fields[kUtime], utime) || !number(fields[kStime], stime) ||
      !number(fields[kRss], rss)) {
    return bad;
  }
  return ProcessStats{
      static_cast<double>(utime + stime) / static_cast<double>(ticks_per_second),
      rss * static_cast<uint64_t>(page_size)};
}

Result<ProcessStats> ReadProcessStats() {
  std::ifstream in("/proc/self/stat");
  if (!in) {
    return Error(std::string("/proc/self/stat: ") + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseProcessStat(text.str(), sysconf(_SC_CLK_TCK), sysconf(_SC_PAGESIZE));
}

}  // namespace tallyjet::loop
