/*
 * Starts the agent program as a child process, waits for its "ready" line and later ends it. Start
 * turns its options into arguments for StartWithArgs, which forks, execs and reads the child's
 * output through a pipe. Once the RecordingAgent exists it owns the process and the read end, so a
 * failed start is cleaned up by its destructor, through Stop.
 */
#include "testing/recording_agent/recording_agent.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#ifndef TALLYJET_RECORDING_AGENT
#error "TALLYJET_RECORDING_AGENT must name the recording-agent program"
#endif

namespace tallyjet::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The program binds its sockets in milliseconds; the limit only matters on
// a machine busy with other builds.
constexpr auto kReadyLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(5);

}  // namespace

const char* RecordingAgent::Program() { return TALLYJET_RECORDING_AGENT; }

Result<std::unique_ptr<RecordingAgent>> RecordingAgent::Start(
    const std::vector<Served>& served, const AgentOptions& options) {
  std::vector<std::string> args = {
      "--community", options.community, "--max-response",
      std::to_string(options.max_response)};
  if (options.v1_only) args.push_back("--v1-only");
  for (const Served& s : served) args.push_back(s.address + "=" + s.recording);
  return StartWithArgs(args);
}

Result<std::unique_ptr<RecordingAgent>> RecordingAgent::StartWithArgs(
    const std::vector<std::string>& args) {
  auto fail = [](const std::string& what) {
    return Error(fmt::format("recording-agent: {}: {}", what,
                             std::strerror(errno)));
  };
  std::vector<std::string> all = {Program()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of `all`, which must not change before execv. The array is
  // built before the fork because allocating memory is not allowed in the child.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes on 1
  // and 2 do not inherit the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail("fork");
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end had to be closed first, or read would not see end of output when the
  // child exits.
  std::unique_ptr<RecordingAgent> agent(new RecordingAgent(pid, fds[0]));

  // Read lines until "ready", end of output, or the deadline.
  const auto deadline = Clock::now() + kReadyLimit;
  std::string pending;
  for (;;) {
    // A read may end in mid-line: after "warning\nrea" the first line goes to output_ and "rea"
    // waits for more.
    const size_t eol = pending.find('\n');
    if (eol != std::string::npos) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (line == "ready") return agent;
      agent->output_ += line + "\n";
      continue;
    }
    // Worked out anew on each pass, so that steady output or signals cannot extend the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    pollfd pfd{agent->pipe_fd_, POLLIN, 0};
    // A negative timeout would make poll wait without limit, so a passed deadline counts as a
    // timeout here.
    const int ready =
        left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      return Error(fmt::format(
          "recording-agent was not ready within {} s: {}",
          std::chrono::duration_cast<std::chrono::seconds>(kReadyLimit).count(),
          agent->output_ + pending));
    }
    char buffer[4096];
    const ssize_t n = ::read(agent->pipe_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Reaps the child for its wait status; the message shows -1 if a signal ended it.
      const int status = agent->Stop();
      return Error(fmt::format(
          "recording-agent exited with status {} before it was ready: {}",
          WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          agent->output_ + pending));
    }
    pending.append(buffer, static_cast<size_t>(n));
  }
}

RecordingAgent::~RecordingAgent() {
  // Runs before the pipe is closed, so that the program still has a reader while it shuts down.
  // After an earlier Stop it does nothing.
  Stop();
  ::close(pipe_fd_);
}

int RecordingAgent::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopLimit;
  int status = 0;
  // waitpid returns 0 while the child is still running, so the loop ends as soon as it has been
  // reaped.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The system may reuse a reaped id, so it is forgotten here and a second Stop signals nobody.
  pid_ = -1;
  return status;
}

}  // namespace tallyjet::testing
