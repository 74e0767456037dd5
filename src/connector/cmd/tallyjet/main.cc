// tallyjet: reads printers over SNMP with the device definitions.
//
//   tallyjet read [options] HOST       one printer's readout
//   tallyjet check [options] HOST      a monitoring-plugin check of one printer
//   tallyjet definitions [--json]      the definitions it knows
//   tallyjet exporter [--config F]     probes for Prometheus (status module)
//
// Exit statuses: 0 done and complete; 1 the printer could not be read at
// all; 2 a wrong command line or definitions file; 3 read, but some counters,
// items or supplies could not be (the readout says which). `check` follows
// the plugin statuses instead: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a wrong
// command line included), with its answer on standard output.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <cstdio>
#include <string>
#include <vector>

#include "connector/cmd/tallyjet/check.h"
#include "connector/cmd/tallyjet/duration.h"
#include "connector/exporter/config.h"
#include "connector/exporter/http_server.h"
#include "connector/readout/definition.h"
#include "connector/readout/definitions_file.h"
#include "connector/readout/readout.h"
#include "connector/readout/readout_format.h"
#include "connector/snmpcollector/startup.h"
#include "tjlog/level.h"
#include "tjlog/log.h"
#include "tjlog/writer.h"
#include "version.h"

namespace tallyjet::cmd {
namespace {

constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIncomplete = 3;

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Prints a check's answer; its state is the exit status.
int CheckAnswer(const CheckResult& answer) {
  Print(answer.text);
  return static_cast<int>(answer.state);
}

// The built-in definitions, with those of `file` (when given) in front; a
// file definition replaces the built-in one of the same name. The file's
// definitions are checked whole when it loads; here only the patterns that
// choose a definition are compiled, and a read compiles the chosen one.
// Errors are one line, fit to print as they are.
Result<std::vector<readout::CompiledDefinition>> LoadDefinitions(
    const std::string& file) {
  std::vector<readout::Definition> defs = readout::BuiltinDefinitions();
  if (!file.empty()) {
    Result<std::vector<readout::Definition>> mine =
        readout::LoadDefinitionsFile(file);
    if (!mine.ok()) return mine.error();
    defs = readout::MergeDefinitions(*mine, defs);
  }
  std::vector<readout::CompiledDefinition> out;
  for (const readout::Definition& d : defs) {
    Result<readout::CompiledDefinition> c = readout::CompileMatchers(d);
    if (!c.ok()) {
      return Error(fmt::format("definition \"{}\": {}", d.def.Name,
                               c.error().message()));
    }
    out.push_back(std::move(*c));
  }
  return out;
}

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

  CLI::App* read = app.add_subcommand("read", "Read one printer");
  readout::ReadOptions options;
  bool json = false;
  std::string timeout = "5s";
  std::string version = "auto";
  std::string definitions_file;
  std::string definition;
  read->add_option("HOST", options.target, "Printer host name or address")
      ->required();
  read->add_flag("--json", json, "Print one JSON object");

  // The check shares the read options (the same variables: one subcommand
  // runs at a time).
  CLI::App* check =
      app.add_subcommand("check", "Check one printer as a monitoring plugin");
  CheckOptions check_options;
  std::vector<std::string> ignored;
  std::string unreachable = "unknown";
  check->add_option("HOST", options.target, "Printer host name or address")
      ->required();
  for (CLI::App* sub : {read, check}) {
    sub->add_option("--community", options.community, "SNMP community")
        ->capture_default_str();
    sub->add_option("--timeout", timeout,
                    "Budget of one request, split among its attempts")
        ->capture_default_str();
    sub->add_option("--retries", options.retries, "Retries of one request")
        ->check(CLI::Range(0, 20))
        ->capture_default_str();
    sub->add_option("--snmp-version", version,
                    "auto (v2c, then v1), v2c or v1")
        ->check(CLI::IsMember({"auto", "v2c", "v1"}))
        ->capture_default_str();
    sub->add_option("--definitions", definitions_file,
                    "JSON file of further definitions");
    sub->add_option("--definition", definition,
                    "Use this definition without choosing");
  }
  check->add_option("--warning", check_options.warning,
                    "WARNING when a consumable is below this percent (a "
                    "receptacle above 100 minus it)")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  check->add_option("--critical", check_options.critical,
                    "CRITICAL when a consumable is below this percent (a "
                    "receptacle above 100 minus it)")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  check->add_flag("--counters", check_options.counters,
                  "Page counters in the performance data");
  check->add_flag("--verbose", check_options.verbose,
                  "One line per supply and per detected error");
  check->add_option("--ignore-error", ignored,
                    "A detected error that changes nothing (repeatable)")
      ->allow_extra_args(false);
  check->add_option("--unreachable", unreachable,
                    "State when the printer does not answer")
      ->check(CLI::IsMember({"unknown", "critical"}))
      ->capture_default_str();

  CLI::App* list =
      app.add_subcommand("definitions", "List the definitions it knows");
  bool list_json = false;
  list->add_flag("--json", list_json, "As a definitions file");
  list->add_option("--definitions", definitions_file,
                   "JSON file of further definitions");

  CLI::App* exporter = app.add_subcommand(
      "exporter", "Serve probes of printers to Prometheus over HTTP");
  std::string config_file;
  std::string listen;
  bool check_config = false;
  exporter->add_option("--config", config_file, "YAML config file");
  exporter->add_option("--listen", listen,
                       "Address to listen on, IP:PORT or [IPv6]:PORT");
  exporter->add_flag("--check-config", check_config,
                     "Check the config file and exit");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (app.got_subcommand(check) && e.get_exit_code() != 0) {
      return CheckAnswer(UsageError(e.what()));
    }
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  tjlog::Shared().SetLevel(tjlog::ParseLevel(log_level));

  if (*exporter) {
    Result<exporter::ExporterConfig> config =
        config_file.empty() ? Result<exporter::ExporterConfig>(
                                  exporter::DefaultConfig())
                            : exporter::LoadConfig(config_file);
    if (!config.ok()) {
      std::fprintf(stderr, "tallyjet: %s\n", config.error().message().c_str());
      return kExitUsage;
    }
    if (check_config) {
      Print("config OK\n");
      return 0;
    }
    Result<void> run = exporter::RunExporter(*config, listen);
    if (!run.ok()) {
      std::fprintf(stderr, "tallyjet: %s\n", run.error().message().c_str());
      return kExitUnreadable;
    }
    return 0;
  }

  Result<std::vector<readout::CompiledDefinition>> defs =
      LoadDefinitions(definitions_file);
  if (!defs.ok() && *check) {
    return CheckAnswer(UsageError(defs.error().message()));
  }
  if (!defs.ok()) {
    std::fprintf(stderr, "tallyjet: %s\n", defs.error().message().c_str());
    return kExitUsage;
  }

  if (*list) {
    std::vector<readout::Definition> plain;
    for (const readout::CompiledDefinition& c : *defs) {
      plain.push_back(c.definition);
    }
    Print(list_json ? readout::DefinitionsJson(plain) + "\n"
                    : readout::DefinitionsText(plain));
    return 0;
  }

  Result<std::chrono::nanoseconds> t = ParseDuration(timeout);
  if (!t.ok() || t->count() == 0) {
    const std::string why = fmt::format(
        "--timeout: {}", t.ok() ? "must be above zero" : t.error().message());
    if (*check) return CheckAnswer(UsageError(why));
    std::fprintf(stderr, "tallyjet: %s\n", why.c_str());
    return kExitUsage;
  }
  options.timeout = *t;
  // The option's own check lets only the three words through.
  options.version =
      snmp::ParseVersionChoice(version).value_or(snmp::VersionChoice::kAuto);
  if (!definition.empty()) options.definition = definition;

  check_options.ignored_errors.insert(ignored.begin(), ignored.end());
  check_options.unreachable = unreachable == "critical" ? CheckState::kCritical
                                                        : CheckState::kUnknown;
  if (*check) {
    if (Result<void> valid = ValidateCheckOptions(check_options); !valid.ok()) {
      return CheckAnswer(UsageError(valid.error().message()));
    }
  }

  Result<readout::Readout> r = readout::ReadDevice(options, *defs);
  if (!r.ok()) {
    std::string message = r.error().message();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (*check) {
      return CheckAnswer(message.starts_with("unknown definition")
                             ? UsageError(message)
                             : Unreachable(message, check_options));
    }
    std::fprintf(stderr, "tallyjet: %s\n", message.c_str());
    return message.starts_with("unknown definition") ? kExitUsage
                                                      : kExitUnreadable;
  }
  if (*check) return CheckAnswer(EvaluateReadout(*r, check_options));
  Print(json ? readout::ReadoutJson(*r) + "\n" : readout::ReadoutText(*r));
  return r->errors.empty() ? 0 : kExitIncomplete;
}

}  // namespace
}  // namespace tallyjet::cmd

int main(int argc, char** argv) {
  // Diagnostic lines go to standard error, so that standard output holds
  // nothing but the readout (one JSON object with --json).
  static tallyjet::tjlog::FdWriter standard_error(STDERR_FILENO);
  tallyjet::tjlog::Shared().SetOutput(&standard_error);
  tallyjet::tjlog::Shared().SetErrorOutput(&standard_error);
  tallyjet::snmpcollector::Startup();
  return tallyjet::cmd::Run(argc, argv);
}
