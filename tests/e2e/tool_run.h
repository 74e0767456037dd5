// RunTool: runs the built test-status binary as an operator would, with
// pipes for its three standard streams, and collects what it printed.
//
//   ToolRun run = RunTool({"-q", "127.0.0.20"}, {.input = "n\n"});
//   EXPECT_EQ(run.exit_status, 0);
//   EXPECT_EQ(MaskTimeStamps(run.out), "...<TIME>...");
//
// The child runs with TZ=UTC and the rest of the test's environment. The
// whole input is written to its standard input, which is then closed. The
// child is killed (SIGKILL, by its process id) when `stop_when` holds for
// its output so far, or when `limit` has passed; it is always waited for.
// One thread per call; calls may run side by side.
#ifndef TALLYJET_TESTS_E2E_TOOL_RUN_H_
#define TALLYJET_TESTS_E2E_TOOL_RUN_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace tallyjet::e2e {

using namespace std::chrono_literals;

struct RunOptions {
  std::string input;
  // argv[0] as the tool sees it; empty means the binary's path.
  std::string argv0;
  // Checked against the standard output after each read of it.
  std::function<bool(const std::string& out)> stop_when;
  std::chrono::milliseconds limit = 120s;
};

// Options with only an input.
inline RunOptions Input(std::string input) {
  RunOptions options;
  options.input = std::move(input);
  return options;
}

// Options that stop the tool once its output holds `lines` loop lines.
RunOptions UntilLoopLines(int lines, std::string input = "");

struct ToolRun {
  // The exit status, or -1 when the tool was killed.
  int exit_status = -1;
  bool killed_by_limit = false;
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration elapsed{};
};

// The path of the built tool.
std::string ToolPath();

ToolRun RunTool(const std::vector<std::string>& args,
                const RunOptions& options = {});

// `text` with every time stamp of the form "Mon Jan  2 15:04:05 UTC 2006"
// replaced by "<TIME>".
std::string MaskTimeStamps(const std::string& text);

// The agent Start() gave, or nullptr after failing the test with its error.
template <typename Agent>
std::unique_ptr<Agent> Started(Result<std::unique_ptr<Agent>> agent) {
  EXPECT_TRUE(agent.ok()) << agent.error().message();
  return agent.ok() ? std::move(agent.value()) : nullptr;
}

}  // namespace tallyjet::e2e

#endif  // TALLYJET_TESTS_E2E_TOOL_RUN_H_
