/*
 * Reads the arguments once from left to right and writes each value into its Flag as soon as it is
 * accepted, so options ahead of a bad argument keep their new values when parsing fails. Each
 * error leaves through Fail, which appends the usage block. The listing in that block comes from
 * the names, help and default texts of the set, not from the current values.
 */
#include "utils/flags/flag_parser.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "utils/quote.h"

namespace tallyjet::flags {
namespace {

constexpr int kExitBadCommandLine = 2;

std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {
      "1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {
      "0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// An empty message leaves out the message line, which is how the help request prints the usage
// block alone.
ParseOutcome Fail(const FlagSet& set, std::string_view program,
                  const std::string& message) {
  ParseOutcome out;
  out.exit_code = kExitBadCommandLine;
  if (!message.empty()) out.stderr_text = message + "\n";
  out.stderr_text += FormatParserUsage(set, program);
  return out;
}

}  // namespace

ParseOutcome ParseFlags(FlagSet& set, std::string_view program,
                        std::span<const std::string> args) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // The size test comes first so that arg[0] and arg[1] exist; it also stops at an empty
    // argument and at a lone hyphen, leaving either one positional.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t hyphens = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
      hyphens = 2;
    }
    std::string_view name = std::string_view(arg).substr(hyphens);
    // The name has at least one character here, because "-" and "--" were dealt with above, so
    // name[0] is valid.
    if (name[0] == '-' || name[0] == '=') {
      return Fail(set, program, fmt::format("bad flag syntax: {}", arg));
    }
    // Keeps "-q" (no value) apart from "-q=" (an empty value): a boolean takes the first as true
    // and rejects the second.
    std::optional<std::string_view> value;
    // Splits at the first '=' only, so "--tjlog.level=a=b" gives the value "a=b". The value is cut
    // out before the name is shortened, since both are views of the same text.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // From here i is the argument after the option: the one a text option may consume, or
    // args.size() when none is left.
    ++i;

    Flag* flag = set.Lookup(name);
    if (flag == nullptr) {
      // Reached only when the lookup fails, so a set that defines "help" itself gets an ordinary
      // option. The value is already split off, so "-help=1" counts as well.
      if (name == "help") return Fail(set, program, "");
      return Fail(set, program,
                  fmt::format("flag provided but not defined: -{}", name));
    }
    switch (flag->kind) {
      case FlagKind::kBool: {
        if (!value) {
          flag->bool_value = true;
          break;
        }
        std::optional<bool> b = ParseBool(*value);
        if (!b) {
          return Fail(set, program,
                      fmt::format("invalid boolean value {} for -{}: parse "
                                  "error",
                                  Quote(*value), name));
        }
        flag->bool_value = *b;
        break;
      }
      case FlagKind::kString:
        if (!value) {
          if (i == args.size()) {
            return Fail(set, program,
                        fmt::format("flag needs an argument: -{}", name));
          }
          value = args[i++];
        }
        flag->string_value = std::string(*value);
        break;
    }
  }
  ParseOutcome out;
  out.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i),
                        args.end());
  return out;
}

std::string FormatFlagListing(const FlagSet& set) {
  std::string out;
  for (const auto& [name, flag] : set.flags()) {
    std::string entry = fmt::format("  -{}", name);
    // Added before the length is measured, so a text option's help goes on its own line even for a
    // one-letter name: "  -q" has four characters, "  -n string" has eleven.
    if (flag->kind == FlagKind::kString) entry += " string";
    // One-letter boolean options keep their help on the same line; longer
    // entries would push it out of the column.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : flag->usage) {
      entry += c;
      if (c == '\n') entry += "    \t";
    }
    switch (flag->kind) {
      case FlagKind::kBool:
        if (flag->default_text != "false") {
          entry += fmt::format(" (default {})", flag->default_text);
        }
        break;
      case FlagKind::kString:
        if (!flag->default_text.empty()) {
          entry += fmt::format(" (default {})", Quote(flag->default_text));
        }
        break;
    }
    out += entry;
    out += '\n';
  }
  return out;
}

std::string FormatParserUsage(const FlagSet& set, std::string_view program) {
  return fmt::format("Usage of {}:\n", program) + FormatFlagListing(set);
}

}  // namespace tallyjet::flags
