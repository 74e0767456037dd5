#include "connector/cmd/test-status/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tjlog/log.h"

namespace tallyjet::test_status {
namespace {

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

constexpr char kBanner[] =
    "Tallyjet Status Test Tool \n"
    "Copyright (c) 2026 The Tallyjet authors. All rights reserved.\n";

const std::string kUsage =
    std::string("Usage: test-status [options] hostname\nOptions:\n") + kListing;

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
  flags::FlagSet set;
  ToolFlags flags;
};

TEST(ReadCommandLine, Decisions) {
  struct Case {
    std::vector<std::string> args;  // argv[0] is "./build/test-status"
    int exit_code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"-v"}, 0, kBanner, ""},
      {{"-v", "-h"}, 0, kBanner, ""},
      {{"-h", "--v", "one", "two"}, 0, kBanner, ""},
      {{"-h"}, 0, "", kUsage},
      {{"-h", "printer"}, 0, "", kUsage},
      {{}, 2, "", kUsage},
      {{"-q"}, 2, "", kUsage},
      {{"one", "two"}, 2, "", kUsage},
      {{"printer", "-q"}, 2, "", kUsage},
      {{"-q", "false", "printer"}, 2, "", kUsage},
      {{"-x", "printer"}, 2, "",
       std::string("flag provided but not defined: -x\n"
                   "Usage of ./build/test-status:\n") +
           kListing},
      {{"-help"}, 2, "", std::string("Usage of ./build/test-status:\n") + kListing},
      {{"-q=maybe", "printer"}, 2, "",
       std::string("invalid boolean value \"maybe\" for -q: parse error\n"
                   "Usage of ./build/test-status:\n") +
           kListing},
      {{"printer", "-tjlog.level"}, 2, "", kUsage},
      {{"-tjlog.level"}, 2, "",
       std::string("flag needs an argument: -tjlog.level\n"
                   "Usage of ./build/test-status:\n") +
           kListing},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"./build/test-status"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    Tool tool;
    StartupDecision d = tool.Read(args);
    EXPECT_FALSE(d.run());
    EXPECT_EQ(d.exit_code, c.exit_code);
    EXPECT_EQ(d.stdout_text, c.out);
    EXPECT_EQ(d.stderr_text, c.err);
  }
}

TEST(ReadCommandLine, Runs) {
  struct Case {
    std::vector<std::string> args;
    bool interactive, loop;
    const char* host;
  };
  const Case cases[] = {
      {{"t", "printer"}, true, false, "printer"},
      {{"t", "-q", "10.0.0.7"}, false, false, "10.0.0.7"},
      {{"t", "-loop", "printer"}, true, true, "printer"},
      {{"t", "-loop", "-q", "printer"}, false, true, "printer"},
      {{"t", "-q=false", "--", "-printer"}, true, false, "-printer"},
      {{"t", "-tjlog.level", "dev", "-tjlog.dev", "printer"}, true, false,
       "printer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Tool tool;
    StartupDecision d = tool.Read(c.args);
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
  const Case cases[] = {
      {"test-status", "test-status"},
      {"./build/test-status", "test-status"},
      {"/usr/bin/ts", "ts"},
      {"C:\\tools\\ts.exe", "C:\\tools\\ts.exe"},
      {"dir\\sub/ts", "ts"},
      {"dir/", ""},
      {"", ""},
  };
  flags::FlagSet set;
  set.Bool("q", false, "Non-interactive mode");
  for (const Case& c : cases) {
    EXPECT_EQ(UsageText(set, c.argv0),
              std::string("Usage: ") + c.name +
                  " [options] hostname\nOptions:\n  -q\tNon-interactive mode\n");
  }
}

TEST(ReadCommandLine, NoArgumentsAtAll) {
  Tool tool;
  StartupDecision d = tool.Read({});
  EXPECT_EQ(d.exit_code, 2);
  EXPECT_EQ(d.stderr_text,
            std::string("Usage:  [options] hostname\nOptions:\n") + kListing);
}

}  // namespace
}  // namespace tallyjet::test_status
