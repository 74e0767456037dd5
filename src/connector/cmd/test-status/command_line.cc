/*
 * Turns the argument list into a StartupDecision and leaves the printing and exiting to the
 * caller. DefineToolFlags has to run first on the same set, because ReadCommandLine parses into
 * that set and then reads the results through the ToolFlags pointers. Banner and UsageText only
 * build strings, which the decision carries along with its exit status.
 */
#include "connector/cmd/test-status/command_line.h"

#include <fmt/format.h>

#include "utils/flags/flag_parser.h"

namespace tallyjet::test_status {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadCommandLine = 2;

// The tool carries no version text of its own; the title keeps its blank.
constexpr std::string_view kVersion = "";

}  // namespace

ToolFlags DefineToolFlags(flags::FlagSet& set) {
  ToolFlags f;
  f.h = set.Bool("h", false, "show usage");
  f.v = set.Bool("v", false, "show version");
  f.q = set.Bool("q", false, "Non-interactive mode");
  f.loop = set.Bool("loop", false, "5s loop check for a hour");
  return f;
}

std::string Banner() {
  return fmt::format(
      "Tallyjet Status Test Tool {}\n"
      "Copyright (c) 2026 The Tallyjet authors. All rights reserved.\n",
      kVersion);
}

std::string ProgramName(std::string_view argv0) {
  const size_t slash = argv0.rfind('/');
  // Without a slash the whole of argv0 is the name; with a trailing one, as in "dir/", the name is
  // empty.
  return std::string(slash == std::string_view::npos ? argv0
                                                     : argv0.substr(slash + 1));
}

std::string UsageText(const flags::FlagSet& set, std::string_view argv0) {
  return fmt::format("Usage: {} [options] hostname\nOptions:\n",
                     ProgramName(argv0)) +
         flags::FormatFlagListing(set);
}

StartupDecision ReadCommandLine(flags::FlagSet& set, const ToolFlags& flags,
                                std::span<const std::string> args) {
  const std::string argv0 = args.empty() ? "" : args.front();
  StartupDecision d;
  flags::ParseOutcome parsed =
      flags::ParseFlags(set, argv0, args.empty() ? args : args.subspan(1));
  if (!parsed.ok()) {
    d.exit_code = parsed.exit_code;
    d.stderr_text = std::move(parsed.stderr_text);
    return d;
  }
  // The option values are read only once parsing has succeeded. The sense of q is turned round
  // here: giving -q makes Interactive false.
  d.config.Interactive(!*flags.q);
  d.config.Loop(*flags.loop);
  // The order of these tests sets the precedence: -v wins over -h, and both win over the count of
  // positionals, so "-h --v one two" prints the banner with status 0.
  if (*flags.v) {
    d.exit_code = kExitOk;
    d.stdout_text = Banner();
  } else if (*flags.h) {
    d.exit_code = kExitOk;
    d.stderr_text = UsageText(set, argv0);
  } else if (parsed.positional.size() != 1) {
    d.exit_code = kExitBadCommandLine;
    d.stderr_text = UsageText(set, argv0);
  } else {
    // exit_code keeps its initial -1 on this path, which is what makes run() true.
    d.config.TargetIPAddr(parsed.positional.front());
  }
  return d;
}

}  // namespace tallyjet::test_status
