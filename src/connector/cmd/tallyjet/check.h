// The `check` command's verdict: one readout turned into a monitoring-plugin
// answer (exit status, status line, performance data, long output).
//
//   CheckOptions o;                          // --warning 20, --critical 10
//   CheckResult c = EvaluateReadout(readout, o);
//   std::fputs(c.text.c_str(), stdout);
//   return static_cast<int>(c.state);        // 0 OK ... 3 UNKNOWN
//
// The text is "PRINTER <STATE> - <summary>|<perf data>\n" and, with
// `verbose`, one line per supply and per detected error after it. The
// summary names the critical findings first, then the warnings, then
// "no printer status: neither hrDeviceStatus nor hrPrinterStatus answered"
// when the state cannot be told; an OK summary gives the two status words
// and the supply count.
//
// The state is the worst of (OK, UNKNOWN, WARNING, CRITICAL in that order):
//   - a readout without either status object (Readout::StatusTold): its
//     status words are defaults, not the printer's, so UNKNOWN. One object
//     is enough to tell, and a warning or critical finding below stands
//     whatever the status would have said;
//   - the device status: "down" CRITICAL, "warning" WARNING;
//   - each detected error not in `ignored_errors` (CriticalErrors(),
//     WarningErrors());
//   - each supply with a percent: a receptacle (class "filled") above
//     100 - critical is CRITICAL, above 100 - warning WARNING; any other
//     supply below `critical` is CRITICAL, below `warning` WARNING. A supply
//     without a percent (level -1 "no limit", -2 "unknown", -3 "some
//     remaining", or no capacity) raises nothing.
//
// Performance data: each supply with a percent as `'label'=N%;warn;crit;0;100`
// (ranges "W:" and "C:" for consumables, "W" and "C" for receptacles), then
// with `counters` each counter as `'label'=Nc`, except those its defaults
// alone made (CounterReading::from_defaults). Labels hold only letters,
// digits, '_', '-' and '.', and are unique in their first 19 characters.
//
// Pure functions, no I/O.
#ifndef TALLYJET_CONNECTOR_CMD_TALLYJET_CHECK_H_
#define TALLYJET_CONNECTOR_CMD_TALLYJET_CHECK_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "connector/readout/readout_record.h"
#include "utils/result.h"

namespace tallyjet::cmd {

// The plugin exit statuses.
enum class CheckState { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char* CheckStateName(CheckState state);

struct CheckOptions {
  int warning = 20;   // percent left of a consumable
  int critical = 10;
  bool counters = false;
  bool verbose = false;
  std::set<std::string> ignored_errors;
  CheckState unreachable = CheckState::kUnknown;
};

struct CheckResult {
  CheckState state = CheckState::kUnknown;
  std::string text;  // ends with a newline
};

// The detected-error names that make a check CRITICAL / WARNING. Together
// they are every name decodePrinterErrorState gives.
const std::vector<std::string>& CriticalErrors();
const std::vector<std::string>& WarningErrors();

// Checks what the command line cannot: thresholds within 0 to 100 with
// critical at most warning, and every ignored error a known name. The error
// is one line.
Result<void> ValidateCheckOptions(const CheckOptions& options);

CheckResult EvaluateReadout(const readout::Readout& readout,
                            const CheckOptions& options);

// The printer could not be read: options.unreachable, with `message`.
CheckResult Unreachable(std::string_view message, const CheckOptions& options);

// A wrong command line or configuration: UNKNOWN, with `message`.
CheckResult UsageError(std::string_view message);

// Labels for the performance data: each of `names` made plugin-safe and cut
// so that no two results share their first 19 characters (a repeated name
// gets a "_2", "_3", ... suffix inside those 19). Same order as `names`.
std::vector<std::string> PerfLabels(const std::vector<std::string>& names);

}  // namespace tallyjet::cmd

#endif  // TALLYJET_CONNECTOR_CMD_TALLYJET_CHECK_H_
