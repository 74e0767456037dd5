// tallyjet: reads printers over SNMP with the device definitions.
//
//   tallyjet read [options] HOST       one printer's readout: status,
//                                      information, page counters, supplies
//   tallyjet check [options] HOST      a monitoring-plugin check of one printer
//   tallyjet definitions [--json]      the definitions it knows
//   tallyjet exporter [--config F]     serves Prometheus: /probe?target=HOST
//                                      with the status, supplies and full
//                                      modules, /metrics of its own, and
//                                      pages for a person
//
// Each command is a Subcommand (subcommand.h) in a file of its own; this
// file holds their table, the options they all share (--log-level,
// --version) and the log's set-up. Exit statuses: subcommand.h; `check`
// answers with the plugin statuses (check.h).
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connector/cmd/tallyjet/subcommand.h"
#include "connector/snmpcollector/startup.h"
#include "tjlog/level.h"
#include "tjlog/log.h"
#include "tjlog/writer.h"
#include "version.h"

namespace tallyjet::cmd {

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "tallyjet: %s\n", message.c_str());
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"tallyjet: page counters, supplies and status of network "
               "printers over SNMP"};
  app.set_version_flag("--version", "tallyjet " TALLYJET_VERSION);
  app.require_subcommand(1);
  std::string log_level = "support";
  app.add_option("--log-level", log_level,
                 "Diagnostic lines on standard error: error, support, dev, "
                 "none")
      ->check(CLI::IsMember({"error", "support", "dev", "none"}))
      ->capture_default_str();

  std::unique_ptr<Subcommand> table[] = {ReadCommand(), CheckCommand(),
                                         DefinitionsCommand(),
                                         ExporterCommand()};
  std::vector<std::pair<CLI::App*, Subcommand*>> commands;
  for (std::unique_ptr<Subcommand>& c : table) {
    commands.emplace_back(c->Add(app), c.get());
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    for (const auto& [sub, command] : commands) {
      if (!app.got_subcommand(sub) || e.get_exit_code() == 0) continue;
      if (std::optional<int> status = command->Refused(e)) return *status;
    }
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  tjlog::Shared().SetLevel(tjlog::ParseLevel(log_level));
  for (const auto& [sub, command] : commands) {
    if (*sub) return command->Run();
  }
  return kExitUsage;  // require_subcommand(1) leaves none unnamed
}

}  // namespace
}  // namespace tallyjet::cmd

int main(int argc, char** argv) {
  // Diagnostic lines go to standard error, so that standard output holds
  // nothing but the answer (one JSON object with read --json).
  static tallyjet::tjlog::FdWriter standard_error(STDERR_FILENO);
  tallyjet::tjlog::Shared().SetOutput(&standard_error);
  tallyjet::tjlog::Shared().SetErrorOutput(&standard_error);
  tallyjet::snmpcollector::Startup();
  return tallyjet::cmd::Run(argc, argv);
}
