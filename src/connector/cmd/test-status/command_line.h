// The tool's command line: its four options, the banner, the usage text and
// the decision what to do at start-up.
//
//   ToolFlags f = DefineToolFlags(flags::CommandLine());
//   StartupDecision d = ReadCommandLine(flags::CommandLine(), f, args);
//   write d.stdout_text and d.stderr_text;
//   if (!d.run()) return d.exit_code;
//   ... d.config ...
//
// Start-up only; one thread.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_COMMAND_LINE_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_COMMAND_LINE_H_

#include <span>
#include <string>
#include <string_view>

#include "connector/cmd/test-status/tool_config.h"
#include "utils/flags/flag_set.h"

namespace tallyjet::test_status {

// Where the values of the tool's options live once parsed.
struct ToolFlags {
  const bool* h = nullptr;
  const bool* v = nullptr;
  const bool* q = nullptr;
  const bool* loop = nullptr;
};

// Defines h, v, q and loop on `set`, in that order.
ToolFlags DefineToolFlags(flags::FlagSet& set);

// "Tallyjet Status Test Tool \n" (an empty version after the blank) and the
// rights line.
std::string Banner();

// The last element of `argv0`, split at "/" only.
std::string ProgramName(std::string_view argv0);

// "Usage: <ProgramName> [options] hostname\nOptions:\n" and the option
// listing of `set`.
std::string UsageText(const flags::FlagSet& set, std::string_view argv0);

struct StartupDecision {
  bool run() const { return exit_code < 0; }

  // -1 when the tool goes on to run `config`; else the exit status.
  int exit_code = -1;
  std::string stdout_text;
  std::string stderr_text;
  testToolConfig config;
};

// Parses `args` (argv[0] first) into `set` and decides:
//   option error           -> the parser's message and usage block, status 2
//   v (also with h)        -> the banner on standard output, status 0
//   h                      -> the usage text on standard error, status 0
//   not one positional     -> the usage text on standard error, status 2
//   else                   -> run, with the host and the q and loop options.
StartupDecision ReadCommandLine(flags::FlagSet& set, const ToolFlags& flags,
                                std::span<const std::string> args);

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_COMMAND_LINE_H_
