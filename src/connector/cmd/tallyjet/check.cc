/*
 * Turns one printer readout into a monitoring plugin's result: a state and a text whose first line
 * holds the summary, with performance data after a '|'. EvaluateReadout lets FindInStatus and
 * FindInSupplies fill one shared Findings, adds failed readings and counters, then takes the state
 * from the worst kind of finding. Unreachable and UsageError have no readout and go straight to
 * Render. The threshold arithmetic relies on options that pass ValidateCheckOptions, so that check
 * belongs before EvaluateReadout.
 */
#include "connector/cmd/tallyjet/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "connector/readout/definition.h"
#include "connector/snmpcollector/mib_data.h"

namespace tallyjet::cmd {
namespace {

// Tools that store performance data keep the first 19 characters of a label.
constexpr size_t kLabelKeep = 19;

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Device text for the status line and long output: a '|' would start the
// performance data, a line break a new output line, and a ';' is turned
// into ':' by monitoring engines that read plugin output (so we do it, and
// a person sees what the engine shows).
std::string Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|') {
      out += '/';
    } else if (c == ';') {
      out += ':';
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      // The cast keeps bytes from 0x80 up, as in UTF-8 text, out of this branch where char is
      // signed and they would compare as negative.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Falls back from the description to colorant and type, then to the index, so a supply that tells
// nothing still gets a name such as "supply 3".
std::string SupplyName(const snmpcollector::devices::Supply& s) {
  if (!s.Description.empty()) return Clean(s.Description);
  std::string name = s.Colorant.empty() ? s.Type : s.Colorant + " " + s.Type;
  if (name.empty()) name = fmt::format("supply {}", s.oidSupplyIndex);
  return Clean(name);
}

// For a receptacle the percent says how full it is, so a high value is the bad one and the
// thresholds are mirrored.
bool IsReceptacle(const snmpcollector::devices::Supply& s) {
  return s.Class == "filled";
}

// The state one supply raises on its own.
CheckState SupplyState(const readout::SupplyReading& r,
                       const CheckOptions& o) {
  // A level without a percent raises nothing; it shows only as text from SupplyLevel.
  if (!r.percent) return CheckState::kOk;
  const int p = *r.percent;
  if (IsReceptacle(r.supply)) {
    // With warning 20 and critical 10, a receptacle at 95 is critical (above 90), at 85 a warning
    // (above 80), and at exactly 80 still OK. Critical goes first because whatever passes it
    // passes the warning limit too.
    if (p > 100 - o.critical) return CheckState::kCritical;
    if (p > 100 - o.warning) return CheckState::kWarning;
  } else {
    // The limits themselves are on the milder side: with critical 10, a supply at 10 is a warning
    // and at 9 critical.
    if (p < o.critical) return CheckState::kCritical;
    if (p < o.warning) return CheckState::kWarning;
  }
  return CheckState::kOk;
}

std::string SupplyLevel(const readout::SupplyReading& r) {
  if (r.percent) {
    return IsReceptacle(r.supply) ? fmt::format("{}% full", *r.percent)
                                  : fmt::format("{}%", *r.percent);
  }
  // Negative levels are codes, not amounts; a real amount that has no percent reads as unknown
  // too.
  switch (r.supply.Level) {
    case -1: return "no limit";
    case -2: return "unknown";
    case -3: return "some remaining";
    default: return "unknown";
  }
}

std::string Render(CheckState state, std::string_view summary,
                   const std::vector<std::string>& perf,
                   const std::vector<std::string>& long_lines) {
  // Nothing is cleaned here: a '|' or a line break in the summary would be taken for the start of
  // the performance data or of the long output.
  std::string text =
      fmt::format("PRINTER {} - {}", CheckStateName(state), summary);
  if (!perf.empty()) text += fmt::format("|{}", fmt::join(perf, " "));
  text += '\n';
  for (const std::string& line : long_lines) text += line + '\n';
  return text;
}

}  // namespace

const char* CheckStateName(CheckState state) {
  switch (state) {
    case CheckState::kOk: return "OK";
    case CheckState::kWarning: return "WARNING";
    case CheckState::kCritical: return "CRITICAL";
    case CheckState::kUnknown: return "UNKNOWN";
  }
  return "UNKNOWN";
}

// Names are compared exactly, case included, with both the device's errors and --ignore-error. An
// error in neither this list nor WarningErrors is shown as "other" and raises no state.
const std::vector<std::string>& CriticalErrors() {
  static const std::vector<std::string> names = {
      "noPaper",          "noToner",           "doorOpen",
      "jammed",           "offline",           "inputTrayMissing",
      "outputTrayMissing", "markerSupplyMissing", "outputFull"};
  return names;
}

const std::vector<std::string>& WarningErrors() {
  static const std::vector<std::string> names = {
      "lowPaper",       "lowToner",       "serviceRequested",
      "inputTrayEmpty", "outputNearFull", "overduePreventMaint"};
  return names;
}

Result<void> ValidateCheckOptions(const CheckOptions& options) {
  if (options.warning < 0 || options.warning > 100 || options.critical < 0 ||
      options.critical > 100) {
    return Error("--warning and --critical must be within 0 to 100");
  }
  // Equal thresholds are allowed and leave no warning band; a critical above the warning would
  // hide the warning state altogether.
  if (options.critical > options.warning) {
    return Error(fmt::format("--critical ({}) must not be above --warning ({})",
                             options.critical, options.warning));
  }
  for (const std::string& name : options.ignored_errors) {
    if (!Contains(CriticalErrors(), name) && !Contains(WarningErrors(), name)) {
      return Error(fmt::format("--ignore-error: unknown error \"{}\"", name));
    }
  }
  return {};
}

// Returns one label per name in the same order, which lets the caller pair labels with values by
// index. Runs of other characters become one '_', with none at either end: "Black Toner (K)" gives
// "Black_Toner_K".
std::vector<std::string> PerfLabels(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> taken;  // first kLabelKeep characters of each label
  for (const std::string& name : names) {
    std::string safe;
    for (char c : name) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (keep) {
        safe += c;
      } else if (!safe.empty() && safe.back() != '_') {
        safe += '_';
      }
    }
    while (!safe.empty() && safe.back() == '_') safe.pop_back();
    if (safe.empty()) safe = "value";
    std::string label = safe;
    // Labels must differ within the kept characters, so the number replaces the tail. After
    // "Cyan_Toner_Cartridge_A", the name "Cyan_Toner_Cartridge_B" has the same first 19 characters
    // and becomes "Cyan_Toner_Cartri_2", exactly 19 long.
    for (int n = 2; taken.count(label.substr(0, kLabelKeep)) != 0; ++n) {
      const std::string suffix = fmt::format("_{}", n);
      label = safe.substr(0, kLabelKeep - suffix.size()) + suffix;
    }
    taken.insert(label.substr(0, kLabelKeep));
    out.push_back(std::move(label));
  }
  return out;
}

namespace {

// What a readout shows the check: findings for the summary (critical first,
// then warnings, then what leaves the state unknown), lines for the long
// output, and the performance data's labels and values.
struct Findings {
  std::vector<std::string> critical;
  std::vector<std::string> warning;
  std::vector<std::string> unknown;
  std::vector<std::string> supply_lines;
  std::vector<std::string> error_lines;
  // Runs parallel to perf_values: whoever adds to one must add to the other, or values end up
  // under the wrong labels.
  std::vector<std::string> label_names;
  std::vector<std::string> perf_values;
};

// The device status and each detected error.
void FindInStatus(const snmpcollector::MibData& status,
                  const CheckOptions& options, Findings& f) {
  const std::string& device = status.DeviceStatus;
  if (device == "down") {
    f.critical.push_back("device down");
  } else if (device == "warning") {
    f.warning.push_back("device warning");
  }
  for (const std::string& name : status.PrinterErrorState) {
    // Tested before the two lists, so an ignored error raises nothing but keeps its line in the
    // long output.
    const bool ignored = options.ignored_errors.count(name) != 0;
    std::string mark = "other";
    if (ignored) {
      mark = "ignored";
    } else if (Contains(CriticalErrors(), name)) {
      mark = "CRITICAL";
      f.critical.push_back(Clean(name));
    } else if (Contains(WarningErrors(), name)) {
      mark = "WARNING";
      f.warning.push_back(Clean(name));
    }
    f.error_lines.push_back(fmt::format("error {}: {}", Clean(name), mark));
  }
}

// Each supply: its finding, its line, and its percent as performance data.
void FindInSupplies(const std::vector<readout::SupplyReading>& supplies,
                    const CheckOptions& options, Findings& f) {
  for (const readout::SupplyReading& r : supplies) {
    const std::string name = SupplyName(r.supply);
    const CheckState s = SupplyState(r, options);
    const std::string finding = fmt::format("{} {}", name, SupplyLevel(r));
    if (s == CheckState::kCritical) f.critical.push_back(finding);
    if (s == CheckState::kWarning) f.warning.push_back(finding);
    f.supply_lines.push_back(
        s == CheckState::kOk
            ? fmt::format("supply {}", finding)
            : fmt::format("supply {} ({})", finding, CheckStateName(s)));
    if (!r.percent) continue;
    f.label_names.push_back(r.supply.Description.empty() ? name
                                                         : r.supply.Description);
    // The limits use plugin range notation: a bare "80" alerts above 80, "20:" alerts below 20.
    // With warning 20 and critical 10, a receptacle at 85 gives "85%;80;90;0;100" and a toner at
    // 15 gives "15%;20:;10:;0;100", matching the comparisons in SupplyState.
    f.perf_values.push_back(
        IsReceptacle(r.supply)
            ? fmt::format("{}%;{};{};0;100", *r.percent, 100 - options.warning,
                          100 - options.critical)
            : fmt::format("{}%;{}:;{}:;0;100", *r.percent, options.warning,
                          options.critical));
  }
}

}  // namespace

CheckResult EvaluateReadout(const readout::Readout& readout,
                            const CheckOptions& options) {
  Findings f;
  // A missing status does not end the evaluation, since the supplies may still give a warning or
  // critical finding.
  if (!readout.StatusTold()) {
    f.unknown.push_back(
        fmt::format("no printer status: {}", readout::NoStatusFinding().error));
  }
  FindInStatus(readout.status, options, f);
  FindInSupplies(readout.supplies, options, f);

  std::vector<std::string> long_lines = std::move(f.supply_lines);
  long_lines.insert(long_lines.end(), f.error_lines.begin(), f.error_lines.end());
  for (const readout::ReadError& e : readout.errors) {
    long_lines.push_back(
        fmt::format("not read {}: {}", Clean(e.what), Clean(e.error)));
  }

  // Counters come after the supplies, so on a label clash the counter gets the number and the
  // supply's label stays as it was.
  if (options.counters) {
    for (const readout::CounterReading& c : readout.counters) {
      // A value its defaults alone made is no reading to graph.
      if (c.from_defaults) continue;
      f.label_names.push_back(
          fmt::format("{}_{}", readout::GroupName(c.group), c.name));
      // The "c" unit marks a running counter, which graphing tools turn into a rate.
      f.perf_values.push_back(fmt::format("{}c", c.value));
    }
  }
  // One call covers supplies and counters together, as labels must be unique across the whole
  // line.
  const std::vector<std::string> labels = PerfLabels(f.label_names);
  std::vector<std::string> perf;
  for (size_t i = 0; i < labels.size(); ++i) {
    perf.push_back(fmt::format("'{}'={}", labels[i], f.perf_values[i]));
  }

  // A warning or a critical finding stands whatever the status would have
  // said, so it outranks a status that cannot be told: that alone is
  // UNKNOWN, never OK.
  CheckState state = CheckState::kOk;
  if (!f.critical.empty()) {
    state = CheckState::kCritical;
  } else if (!f.warning.empty()) {
    state = CheckState::kWarning;
  } else if (!f.unknown.empty()) {
    state = CheckState::kUnknown;
  }
  std::string summary;
  if (state == CheckState::kOk) {
    summary = fmt::format("{}, {}, {} supplies", Clean(readout.status.DeviceStatus),
                          Clean(readout.status.PrinterStatus),
                          readout.supplies.size());
  } else {
    std::vector<std::string> findings = f.critical;
    findings.insert(findings.end(), f.warning.begin(), f.warning.end());
    findings.insert(findings.end(), f.unknown.begin(), f.unknown.end());
    summary = fmt::format("{}", fmt::join(findings, ", "));
  }
  // Failed readings are counted in the summary whatever the state, but do not change it.
  if (!readout.errors.empty()) {
    summary += fmt::format(" ({} readings failed)", readout.errors.size());
  }
  return {state, Render(state, summary, perf,
                        options.verbose ? long_lines
                                        : std::vector<std::string>{})};
}

// The options choose the state here, so a printer that is switched off need not count as critical.
CheckResult Unreachable(std::string_view message, const CheckOptions& options) {
  return {options.unreachable,
          Render(options.unreachable, Clean(message), {}, {})};
}

// Takes no options, because they may be the very thing that is wrong; the state is fixed at
// UNKNOWN.
CheckResult UsageError(std::string_view message) {
  return {CheckState::kUnknown, Render(CheckState::kUnknown, Clean(message),
                                       {}, {})};
}

}  // namespace tallyjet::cmd
