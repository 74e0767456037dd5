// `tallyjet read HOST`: one printer's readout, as a table or one JSON
// object, on standard output. Exit statuses as subcommand.h says.
#include <memory>
#include <string>
#include <vector>

#include "connector/cmd/tallyjet/read_flags.h"
#include "connector/cmd/tallyjet/subcommand.h"
#include "connector/readout/readout.h"
#include "connector/readout/readout_format.h"

namespace tallyjet::cmd {
namespace {

class Read : public Subcommand {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("read", "Read one printer");
    sub->add_option("HOST", flags_.options.target,
                    "Printer host name or address")
        ->required();
    sub->add_flag("--json", json_, "Print one JSON object");
    flags_.AddTo(sub);
    return sub;
  }

  int Run() override {
    Result<std::vector<readout::CompiledDefinition>> defs = flags_.Definitions();
    if (!defs.ok()) {
      PrintError(defs.error().message());
      return kExitUsage;
    }
    Result<readout::ReadOptions> options = flags_.Options();
    if (!options.ok()) {
      PrintError(options.error().message());
      return kExitUsage;
    }
    if (Result<void> known = flags_.DefinitionKnown(*defs); !known.ok()) {
      PrintError(known.error().message());
      return kExitUsage;
    }
    Result<readout::Readout> r = readout::ReadDevice(*options, *defs);
    if (!r.ok()) {
      PrintError(OneLine(r.error()));
      return kExitUnreadable;
    }
    // Status words of defaults alone are no reading of the printer: said
    // first among what could not be read, and the readout is incomplete.
    if (!r->StatusTold()) {
      r->errors.insert(r->errors.begin(), readout::NoStatusFinding());
    }
    Print(json_ ? readout::ReadoutJson(*r) + "\n" : readout::ReadoutText(*r));
    return r->errors.empty() ? 0 : kExitIncomplete;
  }

 private:
  ReadFlags flags_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> ReadCommand() { return std::make_unique<Read>(); }

}  // namespace tallyjet::cmd
