/*
 * Checks the parser and the option listing against exact texts. Most tests go through ToolOptions,
 * which defines a fixed option set and keeps the pointers the set returned, so a test parses a
 * command line and then reads the results through those pointers. Accepted and rejected command
 * lines are tables of cases run in a loop, and the expected usage text is shared between the
 * listing test and the rejected cases.
 */
#include "utils/flags/flag_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyjet::flags {
namespace {

using ::testing::ElementsAreArray;

// The option set the tool runs with: four booleans of its own and the log's
// text and boolean option.
struct ToolOptions {
  // The options are deliberately distinguishable from their listing order: "v" is defined second
  // but listed last, since the set sorts by name.
  ToolOptions() {
    h = set.Bool("h", false, "show usage");
    v = set.Bool("v", false, "show version");
    q = set.Bool("q", false, "Non-interactive mode");
    loop = set.Bool("loop", false, "5s loop check for a hour");
    level =
        set.String("tjlog.level", "", "Flag level (error, support, dev, none)");
    dev = set.Bool("tjlog.dev", false, "Shortcut to enabled dev level flag");
  }

  // The program name must match the one in the expected "Usage of" line, because the parser prints
  // it exactly as given.
  ParseOutcome Parse(const std::vector<std::string>& args) {
    return ParseFlags(set, "./bin/test-status", args);
  }

  // Owns the values that the pointers below refer to, so they are valid only as long as this
  // object lives.
  FlagSet set;
  const bool* h;
  const bool* v;
  const bool* q;
  const bool* loop;
  const std::string* level;
  const bool* dev;
};

// Names are in byte order, so "tjlog.dev" comes before "tjlog.level". Only the one-letter booleans
// have their help on the same line. No default is shown, as each one is false or empty.
constexpr char kListing[] =
    "  -h\tshow usage\n"
    "  -loop\n"
    "    \t5s loop check for a hour\n"
    "  -q\tNon-interactive mode\n"
    "  -tjlog.dev\n"
    "    \tShortcut to enabled dev level flag\n"
    "  -tjlog.level string\n"
    "    \tFlag level (error, support, dev, none)\n"
    "  -v\tshow version\n";

TEST(FlagListing, TheToolsOptions) {
  ToolOptions options;
  EXPECT_EQ(FormatFlagListing(options.set), kListing);
  EXPECT_EQ(FormatParserUsage(options.set, "./bin/test-status"),
            std::string("Usage of ./bin/test-status:\n") + kListing);
}

// Covers what the tool's own options do not: defaults other than the zero value, quotes escaped
// inside a default, and help text with a line feed, whose second line gets the same indent as the
// first. "n" has a one-letter name but is a text option, so its help still moves to the next line.
TEST(FlagListing, DefaultsAndMultiLineHelp) {
  FlagSet set;
  set.Bool("on", true, "starts on");
  set.Bool("x", true, "short");
  set.String("name", "lp \"1\"", "printer name");
  set.String("n", "", "first line\nsecond line");
  set.Bool("off", false, "starts off");
  EXPECT_EQ(FormatFlagListing(set),
            "  -n string\n"
            "    \tfirst line\n"
            "    \tsecond line\n"
            "  -name string\n"
            "    \tprinter name (default \"lp \\\"1\\\"\")\n"
            "  -off\n"
            "    \tstarts off\n"
            "  -on\n"
            "    \tstarts on (default true)\n"
            "  -x\tshort (default true)\n");
}

struct SuccessCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> positional;
  const char* on;  // the booleans that end up true, in definition order
  // The expected final text; "" covers both an option never given and one set to an empty value.
  const char* level;
};

// In "the last value counts", the level goes from "dev" to "error" and q from true to false, which
// leaves no boolean on. In the case with "-tjlog.level", "-q", the second argument is consumed as
// text, so q stays false and "printer" is the first positional.
TEST(FlagParser, AcceptedCommandLines) {
  const SuccessCase cases[] = {
      {"nothing", {}, {}, "", ""},
      {"host alone", {"printer"}, {"printer"}, "", ""},
      {"one hyphen", {"-q", "printer"}, {"printer"}, "q", ""},
      {"two hyphens", {"--q", "printer"}, {"printer"}, "q", ""},
      {"all booleans",
       {"-h", "--v", "-loop", "-tjlog.dev"},
       {},
       "h v loop tjlog.dev",
       ""},
      {"options after the host are positional",
       {"printer", "-q"},
       {"printer", "-q"},
       "",
       ""},
      {"a boolean never takes the next argument",
       {"-q", "false", "printer"},
       {"false", "printer"},
       "q",
       ""},
      {"attached true spellings",
       {"-h=1", "-v=t", "-q=T", "-loop=TRUE", "-tjlog.dev=true"},
       {},
       "h v q loop tjlog.dev",
       ""},
      {"True", {"--q=True"}, {}, "q", ""},
      {"attached false spellings",
       {"-h", "-v", "-q", "-loop", "-tjlog.dev", "-h=0", "-v=f", "-q=F",
        "-loop=FALSE", "-tjlog.dev=false"},
       {},
       "",
       ""},
      {"False", {"-q", "-q=False"}, {}, "", ""},
      {"the last value counts",
       {"-tjlog.level=dev", "-tjlog.level", "error", "-q", "-q=0"},
       {},
       "",
       "error"},
      {"text option takes the next argument even with a hyphen",
       {"-tjlog.level", "-q", "printer"},
       {"printer"},
       "",
       "-q"},
      {"text option with empty attached value at the end",
       {"-tjlog.level=dev", "-tjlog.level="},
       {},
       "",
       ""},
      {"value may hold '='",
       {"--tjlog.level=a=b", "host"},
       {"host"},
       "",
       "a=b"},
      {"lone hyphen stops and stays", {"-q", "-", "-v"}, {"-", "-v"}, "q", ""},
      {"double hyphen stops and is dropped",
       {"-q", "--", "-v", "--"},
       {"-v", "--"},
       "q",
       ""},
      {"empty argument stops", {"", "-q"}, {"", "-q"}, "", ""},
  };
  for (const SuccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set for each case, since parsing changes the values in place and an earlier case's
    // options would otherwise still be on.
    ToolOptions o;
    ParseOutcome got = o.Parse(c.args);
    ASSERT_TRUE(got.ok()) << got.stderr_text;
    EXPECT_EQ(got.stderr_text, "");
    EXPECT_THAT(got.positional, ElementsAreArray(c.positional));
    // Joins the names of the true booleans with single spaces in a fixed order, so one comparison
    // catches both an option that should be on and one that should have stayed off. An entry in
    // the table must list its names in this same order.
    std::string on;
    for (auto [name, value] : {std::pair{"h", o.h},
                               {"v", o.v},
                               {"q", o.q},
                               {"loop", o.loop},
                               {"tjlog.dev", o.dev}}) {
      if (!*value) continue;
      if (!on.empty()) on += ' ';
      on += name;
    }
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(*o.level, c.level);
  }
}

struct ErrorCase {
  std::vector<std::string> args;
  const char* message;  // the line before the usage block; "" for none
};

// The message names an option without its hyphens' original count, so "--x=1" is reported as "-x",
// while a syntax error repeats the whole argument. The value made of a quote, x, a backslash and a
// line feed comes back with each special character escaped, which keeps the message on one line.
TEST(FlagParser, RejectedCommandLines) {
  const ErrorCase cases[] = {
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"--x=1", "printer"}, "flag provided but not defined: -x\n"},
      {{"-Q"}, "flag provided but not defined: -Q\n"},
      {{"-q", "-loop", "-nope", "host"},
       "flag provided but not defined: -nope\n"},
      {{"---q"}, "bad flag syntax: ---q\n"},
      {{"-=q"}, "bad flag syntax: -=q\n"},
      {{"--=1"}, "bad flag syntax: --=1\n"},
      {{"-="}, "bad flag syntax: -=\n"},
      {{"-q=maybe"}, "invalid boolean value \"maybe\" for -q: parse error\n"},
      {{"-q="}, "invalid boolean value \"\" for -q: parse error\n"},
      {{"--loop=yes"},
       "invalid boolean value \"yes\" for -loop: parse error\n"},
      {{"-q=\"x\\\n"},
       "invalid boolean value \"\\\"x\\\\\\n\" for -q: parse error\n"},
      {{"-tjlog.level"}, "flag needs an argument: -tjlog.level\n"},
      {{"-q", "--tjlog.level"}, "flag needs an argument: -tjlog.level\n"},
      {{"-help"}, ""},
      {{"--help", "printer"}, ""},
      {{"-q", "-help=1"}, ""},
  };
  for (const ErrorCase& c : cases) {
    // Labels the case with its first argument, so each entry needs at least one.
    SCOPED_TRACE(c.args.front());
    ToolOptions o;
    ParseOutcome got = o.Parse(c.args);
    EXPECT_FALSE(got.ok());
    EXPECT_EQ(got.exit_code, 2);
    // Compares the whole text. In the "-nope" case q and loop are already true when parsing fails,
    // yet the listing is unchanged, because it shows defaults as defined.
    EXPECT_EQ(got.stderr_text, std::string(c.message) +
                                   "Usage of ./bin/test-status:\n" + kListing);
  }
}

TEST(FlagParser, DefinedHelpIsAnOrdinaryOption) {
  FlagSet set;
  const bool* help = set.Bool("help", false, "show help");
  // The argument vector is a temporary that lives until the call returns; that is enough, as the
  // outcome holds its own copies of the positional arguments.
  ParseOutcome got = ParseFlags(set, "tool", std::vector<std::string>{"-help"});
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(*help);
}

}  // namespace
}  // namespace tallyjet::flags
