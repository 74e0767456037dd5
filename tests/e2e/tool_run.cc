/*
 * Forks and execs the tool, then serves its stdin, stdout and stderr from a single poll loop in
 * the parent. The loop feeds the input, gathers both outputs and enforces the stop condition and
 * the time limit. It ends when both output pipes reach end of file, and only then is the child
 * reaped and its status read. The other functions prepare the child's environment and arguments,
 * build a stop condition, or make printed times comparable.
 */
#include "tests/e2e/tool_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

extern char** environ;

namespace tallyjet::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The child's environment: the test's own, with TZ=UTC.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TZ=", 3) != 0) env.emplace_back(*e);
  }
  env.emplace_back("TZ=UTC");
  return env;
}

// The pointers reach into `texts`, which must outlive them unchanged; execve needs the closing
// null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The -1 makes a second close harmless and makes poll skip the entry.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string ToolPath() { return TOOL_BINARY; }

ToolRun RunTool(const std::vector<std::string>& args,
                const RunOptions& options) {
  // A write to a tool that has already exited must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> argv_texts = {options.argv0.empty() ? ToolPath()
                                                               : options.argv0};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = ChildEnvironment();
  // Built before the fork, because allocating in the child would not be async-signal-safe.
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  const std::string path = ToolPath();

  // O_CLOEXEC keeps a tool started by a parallel call from inheriting these ends and holding off
  // end of file; dup2 clears it on the child's 0, 1 and 2.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    ToolRun failed;
    failed.err = std::string("pipe: ") + std::strerror(errno);
    return failed;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    struct sigaction dfl {};
    // An ignored signal stays ignored across execve, so the default is restored for the tool.
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int to_child = in[1];
  int from_out = out[0];
  int from_err = err[0];
  ::fcntl(to_child, F_SETFL, O_NONBLOCK);

  ToolRun run;
  std::string_view pending = options.input;
  if (pending.empty()) CloseFd(to_child);
  bool killed = false;
  while (from_out >= 0 || from_err >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        start + options.limit - Clock::now());
    if (left.count() <= 0 && !killed) {
      run.killed_by_limit = true;
      ::kill(pid, SIGKILL);
      killed = true;
    }
    pollfd fds[3] = {
        {from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
    // Wakes at least once a second: 250 ms left waits 250, 5000 left waits 1000. The timeout is
    // never negative, which would wait forever.
    const int n = ::poll(
        fds, 3,
        killed ? 1000
               : static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    if (fds[2].revents != 0) {
      // The non-blocking write takes what fits, so a large input cannot deadlock with a tool stuck
      // on a full output pipe.
      const ssize_t w = ::write(to_child, pending.data(), pending.size());
      if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
      if (w < 0 && errno != EAGAIN) pending = {};
      if (pending.empty()) CloseFd(to_child);
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents; read then returns the remaining data, and finally 0.
      if (fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        CloseFd(i == 0 ? from_out : from_err);
      }
    }
    if (!killed && options.stop_when && options.stop_when(run.out)) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  CloseFd(to_child);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.elapsed = Clock::now() - start;
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

RunOptions UntilLoopLines(int lines, std::string input) {
  RunOptions options = Input(std::move(input));
  // A "status: " counts once " \n" follows it somewhere: "status: a \nstatus: b" gives 1.
  options.stop_when = [lines](const std::string& out) {
    int seen = 0;
    for (size_t at = out.find("status: "); at != std::string::npos;
         at = out.find("status: ", at + 1)) {
      if (out.find(" \n", at) != std::string::npos) ++seen;
    }
    return seen >= lines;
  };
  return options;
}

std::string MaskTimeStamps(const std::string& text) {
  // Single-digit days are padded with a space, as in "Jan  2".
  static const RE2 kStamp(
      "(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
      "(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "(?: [1-9]|[12][0-9]|3[01]) [012][0-9]:[0-5][0-9]:[0-5][0-9] UTC "
      "[0-9]{4}");
  std::string masked = text;
  RE2::GlobalReplace(&masked, kStamp, "<TIME>");
  return masked;
}

}  // namespace tallyjet::e2e
