// The tool's command line as an operator meets it: what each form prints on
// which stream, and the exit status. No agent is needed: none of these runs
// reaches the network.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "tests/e2e/tool_output.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

const std::string kUsage =
    std::string("Usage: test-status [options] hostname\nOptions:\n") + kListing;

std::string ParserUsage(const std::string& program) {
  return "Usage of " + program + ":\n" + kListing;
}

TEST(CommandLine, WhatEachFormPrints) {
  const std::string self = ToolPath();
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"-v"}, 0, kBanner, ""},
      {{"-v", "-h"}, 0, kBanner, ""},
      {{"--h", "-v", "printer"}, 0, kBanner, ""},
      {{"-h"}, 0, "", kUsage},
      {{"-h", "printer", "other"}, 0, "", kUsage},
      {{}, 2, "", kUsage},
      {{"-q"}, 2, "", kUsage},
      {{"one", "two"}, 2, "", kUsage},
      {{"printer", "-q"}, 2, "", kUsage},
      {{"-q", "false", "printer"}, 2, "", kUsage},
      {{"-x", "printer"},
       2,
       "",
       "flag provided but not defined: -x\n" + ParserUsage(self)},
      {{"-help"}, 2, "", ParserUsage(self)},
      {{"--help", "printer"}, 2, "", ParserUsage(self)},
      {{"-q=maybe", "printer"},
       2,
       "",
       "invalid boolean value \"maybe\" for -q: parse error\n" +
           ParserUsage(self)},
      {{"---q", "printer"},
       2,
       "",
       "bad flag syntax: ---q\n" + ParserUsage(self)},
      {{"-q", "-tjlog.level"},
       2,
       "",
       "flag needs an argument: -tjlog.level\n" + ParserUsage(self)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The parser names the program exactly as invoked; the usage text only by
// its last "/" element.
TEST(CommandLine, ProgramNameAsInvoked) {
  struct Case {
    std::string argv0;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"./x\\y/ts",
       {"-nope"},
       "flag provided but not defined: -nope\n" + ParserUsage("./x\\y/ts")},
      {"./x\\y/ts",
       {},
       std::string("Usage: ts [options] hostname\nOptions:\n") + kListing},
      {"x\\ts",
       {"-h"},
       std::string("Usage: x\\ts [options] hostname\nOptions:\n") + kListing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    RunOptions options;
    options.argv0 = c.argv0;
    ToolRun run = RunTool(c.args, options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// A name that cannot be resolved fails at once, before any SNMP traffic. The
// connect error carries its own line feed, so the message ends in two.
TEST(CommandLine, HostThatDoesNotResolve) {
  const std::string host = std::string(64, 'a') + ".invalid";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", host}, {"-loop", host}}) {
    SCOPED_TRACE(args.front());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, kBanner);
    const std::string quoted = RE2::QuoteMeta(host);
    EXPECT_TRUE(
        RE2::FullMatch(run.err,
                       "Error reading status: Error establishing connection to "
                       "host: dial udp " +
                           quoted + ":161: lookup " + quoted + ": [^\n]+\n\n"))
        << run.err;
  }
}

}  // namespace
}  // namespace tallyjet::e2e
