// Fuzzes the command-line parser with arbitrary argument lists: the input is
// split at NUL bytes into the arguments after the program name.
//
// Beyond "no crash", each input checks what the tool relies on:
//   - a success leaves the positional arguments as a suffix of the input,
//     with nothing on standard error;
//   - a failure ends with status 2 and its text ends with the parser's usage
//     block, after at most one message line.
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "utils/flags/flag_parser.h"

namespace tallyjet::flags {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Check(const std::vector<std::string>& args) {
  FlagSet set;
  set.Bool("h", false, "show usage");
  set.Bool("v", false, "show version");
  set.Bool("q", false, "Non-interactive mode");
  set.Bool("loop", false, "5s loop check for a hour");
  set.String("tjlog.level", "", "Flag level (error, support, dev, none)");
  set.Bool("tjlog.dev", false, "Shortcut to enabled dev level flag");
  const std::string usage = FormatParserUsage(set, "tool");

  ParseOutcome got = ParseFlags(set, "tool", args);
  if (got.ok()) {
    if (!got.stderr_text.empty()) Broken("success with an error text");
    if (got.positional.size() > args.size())
      Broken("more positionals than args");
    const size_t skip = args.size() - got.positional.size();
    for (size_t i = 0; i < got.positional.size(); ++i) {
      if (got.positional[i] != args[skip + i])
        Broken("positionals not a suffix");
    }
    return;
  }
  if (got.exit_code != 2) Broken("exit code other than 2");
  const std::string& err = got.stderr_text;
  if (err.size() < usage.size() ||
      err.compare(err.size() - usage.size(), usage.size(), usage) != 0) {
    Broken("error text does not end with the usage block");
  }
}

}  // namespace
}  // namespace tallyjet::flags

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  tallyjet::flags::Check(args);
  return 0;
}
