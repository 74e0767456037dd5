// `tallyjet check HOST`: a monitoring-plugin check of one printer (check.h
// says how a readout becomes the answer). Its answer is on standard output
// and its state is the exit status, for a wrong command line too.
#include <memory>
#include <string>
#include <vector>

#include "connector/cmd/tallyjet/check.h"
#include "connector/cmd/tallyjet/read_flags.h"
#include "connector/cmd/tallyjet/subcommand.h"
#include "connector/readout/readout.h"

namespace tallyjet::cmd {
namespace {

// Prints a check's answer; its state is the exit status.
int Answer(const CheckResult& answer) {
  // CheckState's values are the plugin exit numbers themselves (OK 0, WARNING 1, CRITICAL 2,
  // UNKNOWN 3), so the cast in the return needs no table; renumbering the enum would change the
  // exit status.
  Print(answer.text);
  return static_cast<int>(answer.state);
}

class Check : public Subcommand {
 public:
  // CLI11 keeps references to the members bound here and writes them while parsing, so this object
  // has to outlive the parse, and Run() may only be called after it.
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub =
        app.add_subcommand("check", "Check one printer as a monitoring plugin");
    sub->add_option("HOST", flags_.options.target,
                    "Printer host name or address")
        ->required();
    flags_.AddTo(sub);
    sub->add_option("--warning", options_.warning,
                    "WARNING when a consumable is below this percent (a "
                    "receptacle above 100 minus it)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    sub->add_option("--critical", options_.critical,
                    "CRITICAL when a consumable is below this percent (a "
                    "receptacle above 100 minus it)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    sub->add_flag("--counters", options_.counters,
                  "Page counters in the performance data");
    sub->add_flag("--verbose", options_.verbose,
                  "One line per supply and per detected error");
    // A vector option would otherwise take several values in a row, and in `--ignore-error jammed
    // HOST` the host would be taken as a second error name. With one value per flag, the flag is
    // repeated instead.
    sub->add_option("--ignore-error", ignored_,
                    "A detected error that changes nothing (repeatable)")
        ->allow_extra_args(false);
    sub->add_option("--unreachable", unreachable_,
                    "State when the printer does not answer")
        ->check(CLI::IsMember({"unknown", "critical"}))
        ->capture_default_str();
    return sub;
  }

  std::optional<int> Refused(const CLI::ParseError& e) override {
    return Answer(UsageError(e.what()));
  }

  // Everything that can be refused without the printer is checked before ReadDevice, so a usage
  // mistake is answered as UNKNOWN without waiting on the network.
  int Run() override {
    Result<std::vector<readout::CompiledDefinition>> defs = flags_.Definitions();
    if (!defs.ok()) return Answer(UsageError(defs.error().message()));
    Result<readout::ReadOptions> read = flags_.Options();
    if (!read.ok()) return Answer(UsageError(read.error().message()));
    // Must come before ValidateCheckOptions, which checks these names; the set also merges
    // repeated ones.
    options_.ignored_errors.insert(ignored_.begin(), ignored_.end());
    options_.unreachable = unreachable_ == "critical" ? CheckState::kCritical
                                                      : CheckState::kUnknown;
    // The parser's Range looks at each threshold alone: `--warning 10 --critical 20` passes there
    // and is refused here.
    if (Result<void> valid = ValidateCheckOptions(options_); !valid.ok()) {
      return Answer(UsageError(valid.error().message()));
    }
    if (Result<void> known = flags_.DefinitionKnown(*defs); !known.ok()) {
      return Answer(UsageError(known.error().message()));
    }
    Result<readout::Readout> r = readout::ReadDevice(*read, *defs);
    if (!r.ok()) {
      // The one failure whose state follows --unreachable; the answers above are UNKNOWN whatever
      // that flag says.
      return Answer(Unreachable(OneLine(r.error()), options_));
    }
    return Answer(EvaluateReadout(*r, options_));
  }

 private:
  ReadFlags flags_;
  CheckOptions options_;
  std::vector<std::string> ignored_;
  std::string unreachable_ = "unknown";
};

}  // namespace

std::unique_ptr<Subcommand> CheckCommand() { return std::make_unique<Check>(); }

}  // namespace tallyjet::cmd
