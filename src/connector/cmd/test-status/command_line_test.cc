/*
 * Runs tables of argument lists through ReadCommandLine and compares the exit status, both output
 * texts and, where the tool goes on, the resulting configuration. The Tool fixture holds a flag
 * set with the ToolFlags made from it, and builds the expected usage texts from that same set. The
 * tests therefore pin down which text is chosen, not how the parser lays out its listing. Program
 * names and an empty argument list have tests of their own.
 */
#include "connector/cmd/test-status/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tjlog/log.h"
#include "utils/flags/flag_parser.h"

namespace tallyjet::test_status {
namespace {

constexpr char kBanner[] =
    "Tallyjet Status Test Tool \n"
    "Copyright (c) 2026 The Tallyjet authors. All rights reserved.\n";

// The option set as the tool builds it: the log's two options, then its own.
// Nothing in this binary logs, so the shared logger may point at a set that
// is gone.
struct Tool {
  Tool() {
    tjlog::RegisterFlags(set);
    flags = DefineToolFlags(set);
  }
  StartupDecision Read(std::vector<std::string> args) {
    return ReadCommandLine(set, flags, args);
  }
  // The listing itself is the parser's (flag_parser_test.cc), and the whole
  // text of the built tool is compared in tests/e2e.
  std::string Usage() const {
    // The name is written out without its directory, since UsageText strips "./build/" from argv0.
    return "Usage: test-status [options] hostname\nOptions:\n" +
           flags::FormatFlagListing(set);
  }
  // The parser's own usage block gets argv0 with its directory, because ReadCommandLine hands it
  // over unshortened.
  std::string ParserUsage() const {
    return flags::FormatParserUsage(set, "./build/test-status");
  }
  flags::FlagSet set;
  ToolFlags flags;
};

// What goes to standard error.
enum class Err { kNothing, kUsage, kParserUsage };

TEST(ReadCommandLine, Decisions) {
  struct Case {
    std::vector<std::string> args;  // argv[0] is "./build/test-status"
    int exit_code;
    const char* out;
    Err err;
    const char* message = "";  // the parser's line before its usage block
  };
  // Parsing stops at the first positional, so "printer -q" counts as two positionals and fails. A
  // boolean option takes a value only after "=", so in "-q false printer" both "false" and
  // "printer" are positionals. An option error comes before everything else: "-v -q=maybe" prints
  // no banner.
  const Case cases[] = {
      {{"-v"}, 0, kBanner, Err::kNothing},
      {{"-v", "-h"}, 0, kBanner, Err::kNothing},
      {{"-h", "--v", "one", "two"}, 0, kBanner, Err::kNothing},
      {{"-h"}, 0, "", Err::kUsage},
      {{"-h", "printer"}, 0, "", Err::kUsage},
      {{}, 2, "", Err::kUsage},
      {{"-q"}, 2, "", Err::kUsage},
      {{"one", "two"}, 2, "", Err::kUsage},
      {{"printer", "-q"}, 2, "", Err::kUsage},
      {{"-q", "false", "printer"}, 2, "", Err::kUsage},
      {{"printer", "-tjlog.level"}, 2, "", Err::kUsage},
      {{"-x", "printer"},
       2,
       "",
       Err::kParserUsage,
       "flag provided but not defined: -x\n"},
      {{"-help"}, 2, "", Err::kParserUsage},
      {{"-v", "-q=maybe", "printer"},
       2,
       "",
       Err::kParserUsage,
       "invalid boolean value \"maybe\" for -q: parse error\n"},
      {{"-tjlog.level"},
       2,
       "",
       Err::kParserUsage,
       "flag needs an argument: -tjlog.level\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"./build/test-status"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    // A new Tool for each case, so that options set by one argument list do not carry over into
    // the next.
    Tool tool;
    StartupDecision d = tool.Read(args);
    EXPECT_FALSE(d.run());
    EXPECT_EQ(d.exit_code, c.exit_code);
    EXPECT_EQ(d.stdout_text, c.out);
    switch (c.err) {
      case Err::kNothing:
        EXPECT_EQ(d.stderr_text, "");
        break;
      case Err::kUsage:
        EXPECT_EQ(d.stderr_text, tool.Usage());
        break;
      case Err::kParserUsage:
        // For -help the message is empty, so the usage block has to stand alone.
        EXPECT_EQ(d.stderr_text, c.message + tool.ParserUsage());
        break;
    }
  }
}

TEST(ReadCommandLine, Runs) {
  struct Case {
    std::vector<std::string> args;
    bool interactive, loop;
    const char* host;
  };
  // These lists include argv[0], here "t". After "--" even "-printer" is taken as the host, and
  // -tjlog.level uses up the argument "dev" while -tjlog.dev takes none, which leaves "printer" as
  // the one positional.
  const Case cases[] = {
      {{"t", "printer"}, true, false, "printer"},
      {{"t", "-q", "10.0.0.7"}, false, false, "10.0.0.7"},
      {{"t", "-loop", "printer"}, true, true, "printer"},
      {{"t", "-loop", "-q", "printer"}, false, true, "printer"},
      {{"t", "-q=false", "--", "-printer"}, true, false, "-printer"},
      {{"t", "-tjlog.level", "dev", "-tjlog.dev", "printer"},
       true,
       false,
       "printer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Tool tool;
    StartupDecision d = tool.Read(c.args);
    // The configuration means something only when the tool is to run, so a failure stops the test
    // here and shows the text that was meant for standard error.
    ASSERT_TRUE(d.run()) << d.stderr_text;
    EXPECT_EQ(d.stdout_text, "");
    EXPECT_EQ(d.stderr_text, "");
    EXPECT_EQ(d.config.IsInteractive(), c.interactive);
    EXPECT_EQ(d.config.IsLoop(), c.loop);
    EXPECT_EQ(d.config.GetTargetIPAddr(), c.host);
  }
}

TEST(UsageText, ProgramNameIsTheLastSlashElement) {
  struct Case {
    const char* argv0;
    const char* name;
  };
  // A backslash is an ordinary character here: "dir\sub/ts" is cut at the slash only, and a path
  // with backslashes alone stays whole.
  const Case cases[] = {
      {"test-status", "test-status"},
      {"./build/test-status", "test-status"},
      {"/usr/bin/ts", "ts"},
      {"C:\\tools\\ts.exe", "C:\\tools\\ts.exe"},
      {"dir\\sub/ts", "ts"},
      {"dir/", ""},
      {"", ""},
  };
  // With a single option in the set the expected listing is short enough to be written out in
  // full.
  flags::FlagSet set;
  set.Bool("q", false, "Non-interactive mode");
  for (const Case& c : cases) {
    EXPECT_EQ(
        UsageText(set, c.argv0),
        std::string("Usage: ") + c.name +
            " [options] hostname\nOptions:\n  -q\tNon-interactive mode\n");
  }
}

TEST(ReadCommandLine, NoArgumentsAtAll) {
  Tool tool;
  // There is no argv[0] either, so the program name is empty and two blanks follow "Usage:".
  StartupDecision d = tool.Read({});
  EXPECT_EQ(d.exit_code, 2);
  EXPECT_EQ(d.stderr_text, "Usage:  [options] hostname\nOptions:\n" +
                               flags::FormatFlagListing(tool.set));
}

}  // namespace
}  // namespace tallyjet::test_status
