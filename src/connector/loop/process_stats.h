// ReadProcessStats: this process's CPU time and resident memory, from
// /proc/self/stat, for a server's own metrics (the exporter's /metrics).
//
// In loop/ beside the deadline queue, below the servers: every server on
// an event loop (the exporter, and those to come) reports these figures on
// its /metrics page, and none of them should need the exporter for it.
//
// Safe from any thread: it reads the file anew each call.
#ifndef TALLYJET_CONNECTOR_LOOP_PROCESS_STATS_H_
#define TALLYJET_CONNECTOR_LOOP_PROCESS_STATS_H_

#include <cstdint>
#include <string_view>

#include "utils/result.h"

namespace tallyjet::loop {

struct ProcessStats {
  double cpu_seconds = 0;         // user and system
  uint64_t resident_bytes = 0;
};

// Reads /proc/self/stat. Errors: "/proc/self/stat: <reason>".
Result<ProcessStats> ReadProcessStats();

// Reads the text of a stat file: fields after the command name in its
// parentheses (which may hold spaces and parentheses itself), utime and
// stime in `ticks_per_second`, rss in pages of `page_size` bytes. Error:
// "/proc/self/stat: unexpected format".
Result<ProcessStats> ParseProcessStat(std::string_view text,
                                      long ticks_per_second, long page_size);

}  // namespace tallyjet::loop

#endif  // TALLYJET_CONNECTOR_LOOP_PROCESS_STATS_H_
