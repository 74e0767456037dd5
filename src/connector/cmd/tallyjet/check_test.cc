/*
 * Checks the verdict functions on readouts built in memory, so no printer or network is involved.
 * Small builders make a supply, a readout and a set of options; table-driven tests then pass them
 * through EvaluateReadout, PerfLabels or ValidateCheckOptions and compare states and exact text.
 * The expected strings fix wording, order and punctuation, so a change to the output format has to
 * be made here too. The last test ties the two error lists to the names the SNMP status decoder
 * produces.
 */
#include "connector/cmd/tallyjet/check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "connector/readout/supplies.h"
#include "connector/snmpcollector/mib_data.h"

namespace tallyjet::cmd {
namespace {

using snmpcollector::devices::Supply;

// With the default capacity of 100 the level is also the percent, which lets the tables below
// state percents directly. The percent still comes from SupplyPercent, so negative levels and a
// zero capacity take the same path as in a real readout.
readout::SupplyReading Sup(std::string description, std::string klass,
                           int64_t level, int64_t capacity = 100) {
  Supply s{.Type = "toner",
           .Description = std::move(description),
           .Capacity = capacity,
           .Level = level,
           .Class = std::move(klass)};
  return {s, readout::SupplyPercent(s)};
}

// A printer that answered both status objects.
readout::Readout Printer(std::string device, std::vector<std::string> errors,
                         std::vector<readout::SupplyReading> supplies) {
  readout::Readout r;
  r.target = "printer";
  r.status.DeviceStatus = std::move(device);
  r.status.PrinterStatus = "idle";
  // Both flags are set because EvaluateReadout trusts the status words only if at least one object
  // answered; otherwise an "all fine" readout would come out UNKNOWN. Answering() below overrides
  // them.
  r.device_status_answered = true;
  r.printer_status_answered = true;
  r.status.PrinterErrorState = std::move(errors);
  r.supplies = std::move(supplies);
  return r;
}

// When there is no newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// The status line without its performance data.
std::string StatusPart(const std::string& text) {
  // The first '|' can only be the separator, since one inside a device's own text is replaced:
  // "Bad|Name" is printed as "Bad/Name".
  const std::string line = FirstLine(text);
  return line.substr(0, line.find('|'));
}

// One row of a state table. The two tests that use it read `status` differently:
// StateAndStatusLine compares it with the part before '|', while
// StateWithAndWithoutTheStatusObjects compares it with the whole answer, performance data
// included, less the final newline.
struct StateCase {
  const char* name;
  readout::Readout readout;
  CheckOptions options;
  CheckState state;
  std::string status;  // the first line before '|' (or all of it)
};

// Options not named here keep their defaults, so answers built with it have no counters and no
// verbose lines unless the test turns them on.
CheckOptions With(int warning, int critical, std::set<std::string> ignored = {}) {
  CheckOptions o;
  o.warning = warning;
  o.critical = critical;
  o.ignored_errors = std::move(ignored);
  return o;
}

// Each threshold is tried on both sides, because the comparisons are strict. With 20 and 10, a
// consumable at 20% is OK and at 19% WARNING, at 10% still WARNING and at 9% CRITICAL. A
// receptacle is measured against 100 minus the threshold: 80% is OK, 81% WARNING, 91% CRITICAL.
TEST(CheckTest, StateAndStatusLine) {
  const CheckOptions defaults;
  // Some rows hide arithmetic. The drum at 3000 of 40000 is 7.5%, shown as 8%. With thresholds 50
  // and 30, K at 40% is below 50 but not below 30, and W at 60% is above 50 but not above 70, so
  // both are only warnings. With 0 and 0 nothing can be below 0% or above 100%.
  const std::vector<StateCase> cases = {
      {"all fine",
       Printer("running", {},
               {Sup("Black Toner", "consumed", 50),
                Sup("Waste Box", "filled", 10)}),
       defaults, CheckState::kOk, "PRINTER OK - running, idle, 2 supplies"},
      {"device down", Printer("down", {}, {}), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - device down"},
      {"device warning", Printer("warning", {}, {}), defaults,
       CheckState::kWarning, "PRINTER WARNING - device warning"},
      {"critical error named before a warning one",
       Printer("running", {"lowPaper", "noToner"}, {}), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - noToner, lowPaper"},
      {"every warning error",
       Printer("running",
               {"lowPaper", "lowToner", "serviceRequested", "outputNearFull",
                "inputTrayEmpty", "overduePreventMaint"},
               {}),
       defaults, CheckState::kWarning,
       "PRINTER WARNING - lowPaper, lowToner, serviceRequested, "
       "outputNearFull, inputTrayEmpty, overduePreventMaint"},
      {"ignored error", Printer("running", {"lowPaper"}, {}),
       With(20, 10, {"lowPaper"}), CheckState::kOk,
       "PRINTER OK - running, idle, 0 supplies"},
      {"ignoring one error keeps the other",
       Printer("running", {"jammed", "doorOpen"}, {}),
       With(20, 10, {"jammed"}), CheckState::kCritical,
       "PRINTER CRITICAL - doorOpen"},
      {"consumable at the warning limit",
       Printer("running", {}, {Sup("Cyan", "consumed", 20)}), defaults,
       CheckState::kOk, "PRINTER OK - running, idle, 1 supplies"},
      {"consumable below warning",
       Printer("running", {}, {Sup("Cyan", "consumed", 19)}), defaults,
       CheckState::kWarning, "PRINTER WARNING - Cyan 19%"},
      {"consumable at the critical limit",
       Printer("running", {}, {Sup("Cyan", "consumed", 10)}), defaults,
       CheckState::kWarning, "PRINTER WARNING - Cyan 10%"},
      {"consumable below critical",
       Printer("running", {}, {Sup("Cyan", "consumed", 9)}), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - Cyan 9%"},
      {"percent from level and capacity",
       Printer("running", {}, {Sup("Drum", "consumed", 3000, 40000)}),
       defaults, CheckState::kCritical, "PRINTER CRITICAL - Drum 8%"},
      {"class other counts as consumable",
       Printer("running", {}, {Sup("Staples", "other", 5)}), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - Staples 5%"},
      {"receptacle at its limit",
       Printer("running", {}, {Sup("Waste", "filled", 80)}), defaults,
       CheckState::kOk, "PRINTER OK - running, idle, 1 supplies"},
      {"receptacle above warning",
       Printer("running", {}, {Sup("Waste", "filled", 81)}), defaults,
       CheckState::kWarning, "PRINTER WARNING - Waste 81% full"},
      {"receptacle above critical",
       Printer("running", {}, {Sup("Waste", "filled", 91)}), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - Waste 91% full"},
      {"empty receptacle is fine",
       Printer("running", {}, {Sup("Waste", "filled", 0)}), defaults,
       CheckState::kOk, "PRINTER OK - running, idle, 1 supplies"},
      {"levels without a percent raise nothing",
       Printer("running", {},
               {Sup("A", "consumed", -1), Sup("B", "consumed", -2),
                Sup("C", "consumed", -3), Sup("D", "filled", -3),
                Sup("E", "consumed", 0, 0)}),
       defaults, CheckState::kOk, "PRINTER OK - running, idle, 5 supplies"},
      {"own thresholds",
       Printer("running", {},
               {Sup("K", "consumed", 40), Sup("W", "filled", 60)}),
       With(50, 30), CheckState::kWarning, "PRINTER WARNING - K 40%, W 60% full"},
      {"own critical threshold",
       Printer("running", {}, {Sup("K", "consumed", 29)}), With(50, 30),
       CheckState::kCritical, "PRINTER CRITICAL - K 29%"},
      {"zero thresholds never fire",
       Printer("running", {},
               {Sup("K", "consumed", 0), Sup("W", "filled", 100)}),
       With(0, 0), CheckState::kOk, "PRINTER OK - running, idle, 2 supplies"},
      {"everything, critical findings first",
       Printer("warning", {"lowToner", "outputFull"},
               {Sup("Yellow", "consumed", 15), Sup("Black", "consumed", 2)}),
       defaults, CheckState::kCritical,
       "PRINTER CRITICAL - outputFull, Black 2%, device warning, lowToner, "
       "Yellow 15%"},
      {"no description: colorant and type",
       [] {
         // Sup() cannot set a colorant, so this supply is made by hand and the lambda is called in
         // place to give the row its readout. Level 1 of 100 forces a critical finding, as an OK
         // summary would not name the supply at all.
         readout::Readout r = Printer("running", {}, {});
         Supply s{.Type = "toner", .Colorant = "magenta", .Capacity = 100,
                  .Level = 1, .Class = "consumed"};
         r.supplies.push_back({s, readout::SupplyPercent(s)});
         return r;
       }(),
       defaults, CheckState::kCritical, "PRINTER CRITICAL - magenta toner 1%"},
      {"device text cannot break the line",
       Printer("running", {}, {Sup("Bad|Name\nX", "consumed", 1)}), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - Bad/Name X 1%"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult got = EvaluateReadout(c.readout, c.options);
    EXPECT_EQ(got.state, c.state);
    // Only the part before '|' is compared, so the rows need not repeat the performance data that
    // their supplies add.
    EXPECT_EQ(StatusPart(got.text), c.status);
    // Without --verbose the answer is a single line.
    EXPECT_EQ(got.text.find('\n'), got.text.size() - 1);
  }
}

// `r` as if only the status objects named had answered: the word of one
// that did not is the default "unknown".
readout::Readout Answering(bool device, bool printer, readout::Readout r) {
  // `r` is taken by value, so the caller's readout is untouched. An object that answered keeps the
  // word already in `r`, while a silent one loses it, as a "running" left behind would not match a
  // real readout.
  r.device_status_answered = device;
  r.printer_status_answered = printer;
  if (!device) r.status.DeviceStatus = "unknown";
  if (!printer) r.status.PrinterStatus = "unknown";
  return r;
}

// Which status objects answered, against the other findings: with neither,
// the status words are mere defaults, so a readout that finds nothing else
// is UNKNOWN (never OK, whatever --unreachable says: the printer answered),
// and a warning or critical finding still decides the state. One object
// answering is enough, and a printer that answers "unknown" of itself is
// told.
TEST(CheckTest, StateWithAndWithoutTheStatusObjects) {
  const std::string no_status =
      "no printer status: neither hrDeviceStatus nor hrPrinterStatus "
      "answered";
  const CheckOptions defaults;
  // EvaluateReadout receives the same options as Unreachable(), so this pair of settings shows
  // that it does not let `unreachable` replace UNKNOWN when the printer did answer.
  CheckOptions unreachable_critical;
  unreachable_critical.unreachable = CheckState::kCritical;
  // Carries the same two words as a readout where neither object answered, but both answered flags
  // stay true. The state must therefore come from the flags: deciding by the word "unknown" would
  // turn this row from OK into UNKNOWN.
  readout::Readout says_unknown = Printer("unknown", {}, {});
  says_unknown.status.PrinterStatus = "unknown";
  readout::Readout not_read = Answering(
      false, false, Printer("running", {}, {Sup("K", "consumed", 70)}));
  // A failed reading only adds "(1 readings failed)" to the summary; it neither raises the state
  // nor removes the performance data of the supply that was read.
  not_read.errors.push_back({"counters.totalOutput.total", "noSuchObject"});
  // The order of severity is not the order of the exit numbers. In "neither, a warning stands" the
  // missing status gives UNKNOWN (3) and Cyan at 15% gives WARNING (1), yet WARNING wins; taking
  // the largest number would report UNKNOWN. The missing-status text is then kept as the last
  // finding instead of being dropped.
  const std::vector<StateCase> cases = {
      {"both", Answering(true, true, Printer("running", {}, {})), defaults,
       CheckState::kOk, "PRINTER OK - running, idle, 0 supplies"},
      {"hrDeviceStatus only",
       Answering(true, false, Printer("running", {}, {})), defaults,
       CheckState::kOk, "PRINTER OK - running, unknown, 0 supplies"},
      {"hrPrinterStatus only",
       Answering(false, true, Printer("running", {}, {})), defaults,
       CheckState::kOk, "PRINTER OK - unknown, idle, 0 supplies"},
      {"both answer unknown of themselves", says_unknown, defaults,
       CheckState::kOk, "PRINTER OK - unknown, unknown, 0 supplies"},
      {"hrDeviceStatus only, down",
       Answering(true, false, Printer("down", {}, {})), defaults,
       CheckState::kCritical, "PRINTER CRITICAL - device down"},
      {"neither", Answering(false, false, Printer("running", {}, {})), defaults,
       CheckState::kUnknown, "PRINTER UNKNOWN - " + no_status},
      {"neither, supplies fine and a reading failed", not_read, defaults,
       CheckState::kUnknown,
       "PRINTER UNKNOWN - " + no_status +
           " (1 readings failed)|'K'=70%;20:;10:;0;100"},
      {"neither, an ignored error does not hide it",
       Answering(false, false, Printer("running", {"jammed"}, {})),
       With(20, 10, {"jammed"}), CheckState::kUnknown,
       "PRINTER UNKNOWN - " + no_status},
      {"neither, --unreachable critical is for silence",
       Answering(false, false, Printer("running", {}, {})),
       unreachable_critical, CheckState::kUnknown,
       "PRINTER UNKNOWN - " + no_status},
      {"neither, a warning stands",
       Answering(false, false,
                 Printer("running", {}, {Sup("Cyan", "consumed", 15)})),
       defaults, CheckState::kWarning,
       "PRINTER WARNING - Cyan 15%, " + no_status +
           "|'Cyan'=15%;20:;10:;0;100"},
      {"neither, critical findings first",
       Answering(false, false,
                 Printer("running", {"lowPaper", "jammed"},
                         {Sup("Black", "consumed", 2)})),
       defaults, CheckState::kCritical,
       "PRINTER CRITICAL - jammed, Black 2%, lowPaper, " + no_status +
           "|'Black'=2%;20:;10:;0;100"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult got = EvaluateReadout(c.readout, c.options);
    EXPECT_EQ(got.state, c.state);
    // Compares the complete answer, so an unexpected extra line or stray performance data fails
    // too.
    EXPECT_EQ(got.text, c.status + "\n");
  }
}

// Follows one readout through all parts of the answer. The summary sorts findings by severity, so
// doorOpen precedes lowPaper, while the verbose lines keep the order of the readout. Supplies
// without a percent get a verbose line in words but no performance data.
TEST(CheckTest, VerboseTextWithPerfData) {
  readout::Readout r =
      Printer("running", {"lowPaper", "doorOpen", "jammed"},
              {Sup("Black Toner", "consumed", 15), Sup("Waste", "filled", 95),
               Sup("Fuser", "consumed", -1), Sup("Drum", "consumed", -2),
               Sup("Staples", "consumed", -3)});
  r.errors.push_back({"counters.print.color", "no such object"});
  // Ignoring "jammed" takes it out of the summary and the state, but its verbose line remains,
  // marked "ignored", so an operator can still see that the printer reported it.
  CheckOptions o = With(20, 10, {"jammed"});
  o.verbose = true;
  const CheckResult got = EvaluateReadout(r, o);
  EXPECT_EQ(got.state, CheckState::kCritical);
  EXPECT_EQ(got.text,
            "PRINTER CRITICAL - doorOpen, Waste 95% full, lowPaper, "
            "Black Toner 15% (1 readings failed)"
            "|'Black_Toner'=15%;20:;10:;0;100 'Waste'=95%;80;90;0;100\n"
            "supply Black Toner 15% (WARNING)\n"
            "supply Waste 95% full (CRITICAL)\n"
            "supply Fuser no limit\n"
            "supply Drum unknown\n"
            "supply Staples some remaining\n"
            "error lowPaper: WARNING\n"
            "error doorOpen: CRITICAL\n"
            "error jammed: ignored\n"
            "not read counters.print.color: no such object\n");
}

// The same readout is evaluated twice with only `counters` changed, so the difference between the
// two lines is the counters alone. Their labels join the group and the counter's name with '_',
// and they come after the supplies.
TEST(CheckTest, CountersOnlyWhenAsked) {
  readout::Readout r = Printer("running", {}, {Sup("K", "consumed", 70)});
  r.counters.push_back({readout::CounterGroup::kTotalOutput, "total", "pages",
                        false, 12345});
  r.counters.push_back(
      {readout::CounterGroup::kPrint, "color", "pages", false, 678});
  CheckOptions o;
  EXPECT_EQ(FirstLine(EvaluateReadout(r, o).text),
            "PRINTER OK - running, idle, 1 supplies|'K'=70%;20:;10:;0;100");
  o.counters = true;
  EXPECT_EQ(FirstLine(EvaluateReadout(r, o).text),
            "PRINTER OK - running, idle, 1 supplies|'K'=70%;20:;10:;0;100 "
            "'totalOutput_total'=12345c 'print_color'=678c");
}

// A counter its defaults alone made is no reading: no performance data, and
// its label takes no place from a read counter's.
TEST(CheckTest, CountersFromDefaultsAreLeftOut) {
  using readout::CounterGroup;
  readout::Readout r = Printer("running", {}, {Sup("K", "consumed", 70)});
  // The first and third entries both give the label "print_Two_Color". Were labels handed out
  // before the defaults-only entry is dropped, the real reading of 9 would appear as
  // "print_Two_Color_2", and its series in a monitoring system would change name.
  r.counters = {
      {CounterGroup::kPrint, "Two Color", "pages", true, 0, true},
      {CounterGroup::kTotalOutput, "total", "pages", false, 12345, false},
      {CounterGroup::kPrint, "Two Color", "sheets", true, 9, false},
  };
  CheckOptions o;
  o.counters = true;
  EXPECT_EQ(FirstLine(EvaluateReadout(r, o).text),
            "PRINTER OK - running, idle, 1 supplies|'K'=70%;20:;10:;0;100 "
            "'totalOutput_total'=12345c 'print_Two_Color'=9c");
  // Nothing read at all: no performance data, and the state is unchanged.
  readout::Readout bare = Printer("running", {}, {});
  // With no supply and only defaults-made counters, the performance data is empty and the '|'
  // itself has to go too.
  bare.counters = {
      {CounterGroup::kScan, "Copy Black", "pages", true, 0, true},
      {CounterGroup::kScan, "Copy Color", "pages", true, 0, true},
  };
  const CheckResult got = EvaluateReadout(bare, o);
  EXPECT_EQ(got.state, CheckState::kOk);
  EXPECT_EQ(got.text, "PRINTER OK - running, idle, 0 supplies\n");
}

// Covers both ways labels can clash: two identical descriptions, and two long ones that differ
// only after "Imaging Unit Black ", which is exactly 19 characters.
TEST(CheckTest, SameDescriptionsGetDistinctLabels) {
  readout::Readout r = Printer(
      "running", {},
      {Sup("Toner Cartridge", "consumed", 50),
       Sup("Toner Cartridge", "consumed", 60),
       Sup("Imaging Unit Black Long Name", "consumed", 70),
       Sup("Imaging Unit Black Long Other", "consumed", 80)});
  const std::string line = FirstLine(EvaluateReadout(r, CheckOptions{}).text);
  const std::string perf = line.substr(line.find('|') + 1);
  std::set<std::string> keys;
  size_t count = 0;
  // Walks from one opening quote to the next: the inner find reaches the closing quote, and the
  // search resumes after it. This relies on labels holding no quotes themselves. The assertion in
  // the body stops the test on an unclosed label, before the step expression could wrap npos + 1
  // to 0 and start over.
  for (size_t at = perf.find('\''); at != std::string::npos;
       at = perf.find('\'', perf.find('\'', at + 1) + 1)) {
    const size_t end = perf.find('\'', at + 1);
    ASSERT_NE(end, std::string::npos);
    // A set drops repeats, so comparing its size with `count` reveals two labels that agree in
    // their first 19 characters.
    keys.insert(perf.substr(at + 1, end - at - 1).substr(0, 19));
    ++count;
  }
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(keys.size(), 4u) << perf;
}

TEST(CheckTest, PerfLabels) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  // A run of characters outside the allowed set becomes one '_' and none is left at either end, so
  // "Cyan 'HP' = 2 " gives "Cyan_HP_2"; a name with nothing left becomes "value". A first long
  // name may keep its 20 characters, but the second is cut to 17 so that "_2" still falls within
  // 19. In the last row "_2" is already taken, so the repeated "Drum" moves on to "_3".
  const std::vector<Case> cases = {
      {"plain", {"Black Toner"}, {"Black_Toner"}},
      {"quotes, equals and runs of spaces",
       {"Cyan 'HP' = 2 ", "  x"},
       {"Cyan_HP_2", "x"}},
      {"nothing left", {"'='", ""}, {"value", "value_2"}},
      {"repeated short name", {"Drum", "Drum", "Drum"},
       {"Drum", "Drum_2", "Drum_3"}},
      {"long names sharing 19 characters",
       {"Imaging_Unit_Black_A", "Imaging_Unit_Black_B"},
       {"Imaging_Unit_Black_A", "Imaging_Unit_Blac_2"}},
      {"a suffix already taken",
       {"Drum_2", "Drum", "Drum"},
       {"Drum_2", "Drum", "Drum_3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got = PerfLabels(c.in);
    EXPECT_EQ(got, c.want);
    std::set<std::string> keys;
    // Checks the promise of the labels apart from the expected strings, so a row added with a
    // wrong expectation cannot quietly accept clashing keys or a character that breaks the
    // quoting.
    for (const std::string& l : got) {
      EXPECT_EQ(l.find_first_of("'= "), std::string::npos) << l;
      keys.insert(l.substr(0, 19));
    }
    EXPECT_EQ(keys.size(), got.size());
  }
}

TEST(CheckTest, UnreachableAndUsage) {
  CheckOptions o;
  CheckResult got = Unreachable("no answer from 127.0.0.1: timeout", o);
  EXPECT_EQ(got.state, CheckState::kUnknown);
  EXPECT_EQ(got.text, "PRINTER UNKNOWN - no answer from 127.0.0.1: timeout\n");
  o.unreachable = CheckState::kCritical;
  got = Unreachable("no answer", o);
  EXPECT_EQ(got.state, CheckState::kCritical);
  EXPECT_EQ(got.text, "PRINTER CRITICAL - no answer\n");
  // The trailing newline of the message becomes a space, since a raw one would split the status
  // line; hence the space before the final newline in the expected text. UsageError takes no
  // options, so its state cannot be changed by --unreachable.
  got = UsageError("HOST is required\n");
  EXPECT_EQ(static_cast<int>(got.state), 3);
  EXPECT_EQ(got.text, "PRINTER UNKNOWN - HOST is required \n");
}

TEST(CheckTest, ValidateOptions) {
  struct Case {
    CheckOptions options;
    std::string error;  // empty: valid
  };
  // Equal thresholds are valid, including 0 with 0 and 100 with 100; only a critical value above
  // the warning one is refused. The values 101 and -1 matter because callers can fill CheckOptions
  // without the command line's range check.
  const std::vector<Case> cases = {
      {With(20, 10), ""},
      {With(0, 0), ""},
      {With(100, 100), ""},
      {With(10, 20), "--critical (20) must not be above --warning (10)"},
      {With(101, 10), "--warning and --critical must be within 0 to 100"},
      {With(20, -1), "--warning and --critical must be within 0 to 100"},
      {With(20, 10, {"noToner", "lowPaper"}), ""},
      {With(20, 10, {"notAnError"}),
       "--ignore-error: unknown error \"notAnError\""},
  };
  for (const Case& c : cases) {
    const Result<void> got = ValidateCheckOptions(c.options);
    EXPECT_EQ(got.ok(), c.error.empty()) << c.error;
    // The message can only be read from a failed result; a row that wrongly succeeds has already
    // been reported by the comparison above.
    if (!got.ok()) {
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(CheckTest, ErrorListsCoverEveryDecodedName) {
  // Every name the status decoder gives makes the check WARNING or CRITICAL.
  std::set<std::string> seen;
  // Sets one bit at a time across both bytes, for example bit 10 as bytes[1] = 4, so each name is
  // obtained separately from the decoder instead of being copied into the test.
  for (int bit = 0; bit < 16; ++bit) {
    uint8_t bytes[2] = {0, 0};
    bytes[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
    for (const std::string& name :
         snmpcollector::decodePrinterErrorState(bytes, false)) {
      seen.insert(name);
      const CheckResult got =
          EvaluateReadout(Printer("running", {name}, {}), CheckOptions{});
      // Printer() supplies a "running" device with both status objects answered and no supplies,
      // so the error is the only thing that can move the state away from OK. A name missing from
      // both lists would leave it OK and fail here.
      EXPECT_NE(got.state, CheckState::kOk) << name;
    }
  }
  // Sixteen single-bit patterns give fifteen distinct names. As each of them was shown above to
  // raise the state, the two lists adding up to fifteen also means that no name is in both and
  // none is unknown to the decoder.
  EXPECT_EQ(seen.size(), 15u);
  EXPECT_EQ(CriticalErrors().size() + WarningErrors().size(), 15u);
}

}  // namespace
}  // namespace tallyjet::cmd
