#include "testing/snmpsim_agent.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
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
#include <vector>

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

std::string LogTail(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size();
       ++i) {
    out += lines[i] + "\n";
  }
  return out.empty() ? "(no output)" : out;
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

Result<std::unique_ptr<SnmpsimAgent>> SnmpsimAgent::Start(
    const std::string& ip, const std::string& recording) {
  auto fail = [](const std::string& why) { return Error("snmpsimd: " + why); };
  std::string dir_template =
      (fs::temp_directory_path() / "tallyjet-snmpsim-XXXXXX").string();
  if (::mkdtemp(dir_template.data()) == nullptr) {
    return fail(fmt::format("mkdtemp: {}", std::strerror(errno)));
  }
  // From here on the destructor removes the directory.
  std::unique_ptr<SnmpsimAgent> agent(new SnmpsimAgent(ip, dir_template));
  const fs::path dir = agent->dir_;
  const fs::path data = dir / "data";
  const fs::path cache = dir / "cache";
  const std::string log = (dir / "snmpsimd.log").string();
  std::error_code ec;
  fs::create_directory(data, ec);
  if (!ec) fs::create_directory(cache, ec);
  if (!ec) fs::copy_file(recording, data / "public.snmprec", ec);
  if (ec) return fail(ec.message());
  // The agent runs as nobody: it must read the data and write its cache.
  ::chmod(dir.c_str(), 0755);
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "public.snmprec").c_str(), 0644);

  std::vector<std::string> args = {
      "snmpsimd",
      "--data-dir=" + data.string(),
      "--cache-dir=" + cache.string(),
      fmt::format("--agent-udpv4-endpoint={}:161", ip),
  };
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("nobody");
    const group* grp = ::getgrnam("nogroup");
    if (user == nullptr || grp == nullptr)
      return fail("no user nobody / group nogroup");
    if (::chown(cache.c_str(), user->pw_uid, grp->gr_gid) != 0) {
      return fail(
          fmt::format("chown {}: {}", cache.string(), std::strerror(errno)));
    }
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int log_fd =
      ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log_fd < 0)
    return fail(fmt::format("open {}: {}", log, std::strerror(errno)));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log_fd);
    return fail(fmt::format("fork: {}", std::strerror(errno)));
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log_fd);
  agent->pid_ = pid;

  const auto deadline = Clock::now() + kStartLimit;
  while (!Answers(ip)) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      agent->pid_ = -1;
      return Error("snmpsimd exited before answering: " + LogTail(log));
    }
    if (Clock::now() > deadline) {
      return Error(fmt::format(
          "snmpsimd did not answer within {} s: {}",
          std::chrono::duration_cast<std::chrono::seconds>(kStartLimit).count(),
          LogTail(log)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return agent;
}

SnmpsimAgent::~SnmpsimAgent() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void SnmpsimAgent::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopLimit;
  int status;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

}  // namespace tallyjet::testing
