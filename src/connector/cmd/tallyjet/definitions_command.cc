// `tallyjet definitions [--json]`: the definitions the program knows, the
// built-in ones and a definitions file's, as a list or as a definitions
// file of them all.
#include <memory>
#include <string>
#include <vector>

#include "connector/cmd/tallyjet/read_flags.h"
#include "connector/cmd/tallyjet/subcommand.h"
#include "connector/readout/definitions_file.h"
#include "connector/readout/definitions_writer.h"

namespace tallyjet::cmd {
namespace {

class Definitions : public Subcommand {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub =
        app.add_subcommand("definitions", "List the definitions it knows");
    sub->add_flag("--json", json_, "As a definitions file");
    sub->add_option("--definitions", flags_.definitions_file,
                    "JSON file of further definitions");
    return sub;
  }

  int Run() override {
    Result<std::vector<readout::CompiledDefinition>> defs = flags_.Definitions();
    if (!defs.ok()) {
      PrintError(defs.error().message());
      return kExitUsage;
    }
    std::vector<readout::Definition> plain;
    for (const readout::CompiledDefinition& c : *defs) {
      plain.push_back(c.definition);
    }
    Print(json_ ? readout::DefinitionsJson(plain) + "\n"
                : readout::DefinitionsText(plain));
    return 0;
  }

 private:
  ReadFlags flags_;  // only its definitions file
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> DefinitionsCommand() {
  return std::make_unique<Definitions>();
}

}  // namespace tallyjet::cmd
