/*
 * Starts a child process, probes it over UDP until it replies, and ends it by signal. The process
 * id is the state that ties the steps together: SpawnAgent hands it out, AwaitAnswer checks it
 * between probes, and StopAgent signals and reaps it. The child's log is read back only to explain
 * a failed wait.
 */
#include "testing/agent_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two cores and a Python start-up: snmpsimd usually answers after 1-2 s, but
// give it room when the machine is busy with other tests.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(5);

std::string Failed(const std::string& what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

// True when something on ip:161 answers a v2c Get of sysDescr within 200 ms.
bool Answers(const std::string& ip) {
  static const snmp::Bytes kProbe = [] {
    snmp::SnmpPacket p;
    p.Community = "public";
    p.PDUType = snmp::PduType::kGetRequest;
    p.RequestID = 1;
    p.Variables.push_back({".1.3.6.1.2.1.1.1.0", snmp::Asn1BER::kNull, {}});
    return *snmp::EncodeMessage(p);
  }();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(161);
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
          0 &&
      ::send(fd, kProbe.data(), kProbe.size(), 0) >= 0) {
    pollfd pfd{fd, POLLIN, 0};
    std::vector<uint8_t> buf(65535);
    // On a connected UDP socket a refused port wakes poll too, as a pending error; recv then
    // returns -1 and the probe counts as unanswered.
    if (::poll(&pfd, 1, 200) == 1) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
      ok = n > 0 &&
           snmp::DecodeMessage({buf.data(), static_cast<size_t>(n)}).ok();
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

Result<std::string> MakeAgentDir(const std::string& prefix) {
  std::string dir = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the X's within dir itself and creates the directory with mode 0700, which is
  // why the chmod follows.
  if (::mkdtemp(dir.data()) == nullptr) return Error(Failed("mkdtemp"));
  ::chmod(dir.c_str(), 0755);
  return dir;
}

Result<pid_t> SpawnAgent(std::vector<std::string> argv,
                         const std::vector<std::string>& env,
                         const std::string& log) {
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The name keeps its '=', so "MIBS=" in env drops an inherited "MIBS=/x" but leaves "MIBSX=1"
    // alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : env) replaced |= mine.starts_with(name);
    if (!replaced) environment.emplace_back(entry);
  }
  // Everything exec needs is built before the fork: the child may only make
  // async-signal-safe calls.
  std::vector<char*> args;
  // These pointers lead into the strings of argv and environment, so neither vector may change
  // from here to the exec.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // O_CLOEXEC closes this descriptor at the exec, while the copies dup2 makes on 1 and 2 stay
  // open.
  const int log_fd =
      ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log_fd < 0) return Error(Failed("open " + log));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log_fd);
    return Error(Failed("fork"));
  }
  // execvpe returns only on failure. _exit then leaves without flushing stdio buffers copied from
  // the parent, and the caller learns of it from AwaitAnswer, not from here.
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(log_fd);
  return pid;
}

Result<void> AwaitAnswer(const std::string& name, pid_t* pid,
                         const std::string& ip, const std::string& log) {
  const auto deadline = Clock::now() + kStartLimit;
  while (!Answers(ip)) {
    int status;
    // Reaping frees the id for reuse by the system, so the caller's copy becomes -1 and a later
    // StopAgent does nothing. After a timeout the child still needs StopAgent.
    if (::waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return Error(name + " exited before answering: " + LogTail(log));
    }
    if (Clock::now() > deadline) {
      return Error(fmt::format(
          "{} did not answer within {} s: {}", name,
          std::chrono::duration_cast<std::chrono::seconds>(kStartLimit).count(),
          LogTail(log)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

void StopAgent(pid_t pid) {
  // kill would take 0 as the caller's whole process group and -1 as every process it may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + kStopLimit;
  int status;
  // waitpid gives 0 while the child runs; its id, or -1 when there is no such child, ends the
  // loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string LogTail(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  // With 8 lines i starts at 3; with 5 or fewer it starts at 0, since the unsigned subtraction
  // could wrap.
  for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size();
       ++i) {
    out += lines[i] + "\n";
  }
  return out.empty() ? "(no output)" : out;
}

}  // namespace tallyjet::testing
