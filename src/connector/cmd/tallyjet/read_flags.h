// ReadFlags: the options `read` and `check` share (community, timeout,
// retries, SNMP version and the v3 user, definitions file, forced
// definition), and what
// they make once parsed: the read options, and the definitions to choose
// from.
//
//   ReadFlags flags;
//   sub->add_option("HOST", flags.options.target, ...);
//   flags.AddTo(sub);
//   ... parse ...
//   Result<std::vector<readout::CompiledDefinition>> defs = flags.Definitions();
//   Result<readout::ReadOptions> o = flags.Options();
//   Result<void> known = flags.DefinitionKnown(*defs);
//
// Every error is one line fit for standard error or a plugin's status line,
// and each is a fault of the command line or of the definitions file.
#ifndef TALLYJET_CONNECTOR_CMD_TALLYJET_READ_FLAGS_H_
#define TALLYJET_CONNECTOR_CMD_TALLYJET_READ_FLAGS_H_

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "connector/cmd/tallyjet/v3_flags.h"
#include "connector/readout/definition.h"
#include "connector/readout/readout.h"
#include "utils/result.h"

namespace tallyjet::cmd {

struct ReadFlags {
  readout::ReadOptions options;  // target and community, as parsed
  std::string timeout = "5s";
  std::string version = "auto";
  std::string definitions_file;
  std::string definition;
  V3Flags v3;

  // Adds the shared options to `sub`, after the command's own first ones.
  void AddTo(CLI::App* sub);

  // The built-in definitions, with those of the definitions file (when
  // given) in front; a file definition replaces the built-in one of the
  // same name. The file's definitions are checked whole when it loads; here
  // only the patterns that choose a definition are compiled, and a read
  // compiles the chosen one.
  Result<std::vector<readout::CompiledDefinition>> Definitions() const;

  // The read options the line gave. Errors: "--timeout: <why>", V3Flags'.
  Result<readout::ReadOptions> Options() const;

  // Whether the definition --definition names is one of `defs` (or none is
  // named). Error: "unknown definition \"<name>\"".
  Result<void> DefinitionKnown(
      const std::vector<readout::CompiledDefinition>& defs) const;
};

// A failed read's error as one line: some errors of the UDP client end with
// a line feed of their own.
std::string OneLine(const Error& error);

}  // namespace tallyjet::cmd

#endif  // TALLYJET_CONNECTOR_CMD_TALLYJET_READ_FLAGS_H_
