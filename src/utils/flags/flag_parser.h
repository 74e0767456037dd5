// The command-line parser over a FlagSet, and the option listing it shares
// with the tool's usage text.
//
//   ParseOutcome parsed = ParseFlags(flags::CommandLine(), argv[0], args);
//   if (!parsed.ok()) {
//     std::fputs(parsed.stderr_text.c_str(), stderr);
//     return parsed.exit_code;
//   }
//   ... parsed.positional ...
//
// Syntax: an option is one or two hyphens and its name (-q, --q), with an
// optional "=value". A boolean option alone means true and never takes the
// next argument; its value is one of 1 t T TRUE true True / 0 f F FALSE false
// False. A text option takes "=value" or else the next argument, whatever it
// looks like. The last value given counts. Parsing stops at the first
// argument that does not begin with a hyphen, at a lone "-", and after "--"
// (which is dropped); everything from there on is positional.
//
// Errors end parsing with exit code 2 and a text for standard error: one
// message line, then the parser's usage block ("Usage of <program>:\n" and
// the option listing). The message lines are
//   flag provided but not defined: -<name>
//   bad flag syntax: <argument>          (name starts with "-" or "=")
//   invalid boolean value "<value>" for -<name>: parse error
//   flag needs an argument: -<name>      (text option last, without "=")
// -help and --help, unless "help" is itself defined, give the usage block
// alone, also with exit code 2.
//
// Pure functions apart from writing the parsed values into the set; the set
// must not be used by another thread meanwhile.
#ifndef TALLYJET_UTILS_FLAGS_FLAG_PARSER_H_
#define TALLYJET_UTILS_FLAGS_FLAG_PARSER_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/flags/flag_set.h"

namespace tallyjet::flags {

struct ParseOutcome {
  bool ok() const { return exit_code < 0; }

  // The arguments from the first positional one on. Meaningful when ok().
  std::vector<std::string> positional;
  // -1 when parsing succeeded; else the status the process ends with.
  int exit_code = -1;
  // What to write to standard error when !ok().
  std::string stderr_text;
};

// Parses `args` (the arguments after the program name) into `set`.
// `program` is the program name exactly as invoked, for the usage block.
ParseOutcome ParseFlags(FlagSet& set, std::string_view program,
                        std::span<const std::string> args);

// One entry per option in ascending byte order of the names:
//   "  -h\tshow usage\n"
//   "  -loop\n    \t5s loop check for a hour\n"
//   "  -tjlog.level string\n    \tFlag level (error, support, dev, none)\n"
// An entry of at most four characters keeps its help text on the same line.
// A default other than the zero value ("false", "") follows the help text as
// " (default "text")" for a text option, " (default true)" for a boolean.
std::string FormatFlagListing(const FlagSet& set);

// "Usage of <program>:\n" followed by the option listing.
std::string FormatParserUsage(const FlagSet& set, std::string_view program);

}  // namespace tallyjet::flags

#endif  // TALLYJET_UTILS_FLAGS_FLAG_PARSER_H_
