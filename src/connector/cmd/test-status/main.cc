// test-status: asks one printer for its status and prints it, once (with an
// offer to read again and show what changed) or in a loop.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "connector/cmd/test-status/collect.h"
#include "connector/cmd/test-status/command_line.h"
#include "connector/cmd/test-status/dialogue.h"
#include "connector/cmd/test-status/line_reader.h"
#include "connector/cmd/test-status/record_format.h"
#include "connector/snmpcollector/startup.h"
#include "tjlog/log.h"
#include "tjlog/writer.h"
#include "utils/flags/flag_set.h"

namespace tallyjet::test_status {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

void Out(std::string_view text) { tjlog::FdWriter(STDOUT_FILENO).Write(text); }
void Err(std::string_view text) { tjlog::FdWriter(STDERR_FILENO).Write(text); }

// Ends the process without running static destructors: stopped collectors
// may still be winding down on their own threads, and must not see shared
// state torn down under them. Every output is written unbuffered already.
[[noreturn]] void Exit(int status) { std::_Exit(status); }

ssize_t ReadStdin(char* buf, size_t n) {
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

statusRead ReadOrExit(const snmp::DeviceConn& conn) {
  Result<statusRead> read = readStatus(conn);
  if (!read.ok()) {
    Err(read.error().message());
    Exit(kExitFailed);
  }
  return std::move(read.value());
}

int run(const testToolConfig& config) {
  Out(Banner());
  const snmp::DeviceConn conn = ToolDeviceConn(config.GetTargetIPAddr());
  if (config.IsLoop()) {
    Err(loopStatus(conn, Out).message());
    return kExitFailed;
  }
  const statusRead first = ReadOrExit(conn);
  Out(FormatOneShot(first));
  if (!config.IsInteractive()) return kExitOk;
  LineReader in(ReadStdin);
  RunDialogue(first, in, Out, [&conn] { return ReadOrExit(conn); });
  return kExitOk;
}

int Main(int argc, char** argv) {
  // Prompts must show while the tool waits, and log lines fall among the
  // tool's lines in time order.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  tjlog::RegisterFlags(flags::CommandLine());
  snmpcollector::Startup();
  const ToolFlags tool_flags = DefineToolFlags(flags::CommandLine());

  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i)
    args.emplace_back(argv[i]);
  const StartupDecision decision =
      ReadCommandLine(flags::CommandLine(), tool_flags, args);
  Out(decision.stdout_text);
  Err(decision.stderr_text);
  if (!decision.run()) return decision.exit_code;
  return run(decision.config);
}

}  // namespace
}  // namespace tallyjet::test_status

int main(int argc, char** argv) {
  tallyjet::test_status::Exit(tallyjet::test_status::Main(argc, argv));
}
