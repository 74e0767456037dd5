/*
 * Starts snmpsimd as a child process serving one recording on port 161 of a given address, and
 * cleans up after it. Both Start overloads lead to StartWith, which builds a private directory
 * with data, cache and log, assembles the command line, spawns the process and waits until it
 * answers. The agent object is created as soon as the directory exists, so each later failure
 * return cleans up through the destructor.
 */
#include "testing/snmpsim_agent.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "testing/agent_process.h"

namespace tallyjet::testing {
namespace {

namespace fs = std::filesystem;

// snmpsimd's --v3-auth-proto and --v3-priv-proto words. Its "AES192" and
// "AES256" extend the key as Cisco does; "AES192BLMT" and "AES256BLMT" as
// net-snmp does.
const char* SnmpsimName(snmp::AuthProtocol auth) {
  // There is no default case, so compilers that check enum switches can point out a new protocol
  // not named here; the return after the switch covers values outside the enumerators.
  switch (auth) {
    case snmp::AuthProtocol::kNone:
      return "NONE";
    case snmp::AuthProtocol::kMD5:
      return "MD5";
    case snmp::AuthProtocol::kSHA:
      return "SHA";
    case snmp::AuthProtocol::kSHA224:
      return "SHA224";
    case snmp::AuthProtocol::kSHA256:
      return "SHA256";
    case snmp::AuthProtocol::kSHA384:
      return "SHA384";
    case snmp::AuthProtocol::kSHA512:
      return "SHA512";
  }
  return "NONE";
}

const char* SnmpsimName(snmp::PrivProtocol priv) {
  switch (priv) {
    case snmp::PrivProtocol::kNone:
      return "NONE";
    case snmp::PrivProtocol::kDES:
      return "DES";
    case snmp::PrivProtocol::kAES:
      return "AES";
    // The names cross over: the plain kAES192 and kAES256 need the BLMT words, while the C
    // variants below take snmpsimd's plain ones.
    case snmp::PrivProtocol::kAES192:
      return "AES192BLMT";
    case snmp::PrivProtocol::kAES256:
      return "AES256BLMT";
    case snmp::PrivProtocol::kAES192C:
      return "AES192";
    case snmp::PrivProtocol::kAES256C:
      return "AES256";
  }
  return "NONE";
}

}  // namespace

Result<std::unique_ptr<SnmpsimAgent>> SnmpsimAgent::Start(
    const std::string& ip, const std::string& recording) {
  // Null leaves out the SNMPv3 options altogether, whereas an empty list given to the other
  // overload still sets the engine ID and TMPDIR.
  return StartWith(ip, recording, nullptr);
}

Result<std::unique_ptr<SnmpsimAgent>> SnmpsimAgent::Start(
    const std::string& ip, const std::string& recording,
    const std::vector<V3TestUser>& v3_users) {
  return StartWith(ip, recording, &v3_users);
}

Result<std::unique_ptr<SnmpsimAgent>> SnmpsimAgent::StartWith(
    const std::string& ip, const std::string& recording,
    const std::vector<V3TestUser>* v3_users) {
  auto fail = [](const std::string& why) { return Error("snmpsimd: " + why); };
  Result<std::string> made = MakeAgentDir("tallyjet-snmpsim");
  if (!made.ok()) return fail(made.error().message());
  // From here on the destructor removes the directory.
  std::unique_ptr<SnmpsimAgent> agent(new SnmpsimAgent(ip, *made));
  const fs::path dir = agent->dir_;
  const fs::path data = dir / "data";
  const fs::path cache = dir / "cache";
  const std::string log = (dir / "snmpsimd.log").string();
  std::error_code ec;
  fs::create_directory(data, ec);
  // Each step runs only if the one before succeeded, so ec still holds the first failure when it
  // is checked.
  if (!ec) fs::create_directory(cache, ec);
  // snmpsimd takes the community name from the file name, so this recording answers to "public".
  if (!ec) fs::copy_file(recording, data / "public.snmprec", ec);
  if (ec) return fail(ec.message());
  // The agent runs as nobody: it must read the data and write its cache.
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "public.snmprec").c_str(), 0644);

  std::vector<std::string> args = {"snmpsimd"};
  std::vector<std::string> env;
  if (v3_users != nullptr) {
    // The engine ID comes first: the options after it configure that engine.
    args.push_back(fmt::format("--v3-engine-id={}", kSnmpsimEngineId));
    for (const V3TestUser& user : *v3_users) {
      // The key and protocol options that follow belong to this user, so they must be added before
      // the next --v3-user. A protocol of kNone adds neither its key nor its protocol option.
      args.push_back("--v3-user=" + user.name);
      if (user.auth != snmp::AuthProtocol::kNone) {
        args.push_back(fmt::format("--v3-auth-key={}", kV3AuthPassword));
        args.push_back(
            fmt::format("--v3-auth-proto={}", SnmpsimName(user.auth)));
      }
      if (user.priv != snmp::PrivProtocol::kNone) {
        args.push_back(fmt::format("--v3-priv-key={}", kV3PrivPassword));
        args.push_back(
            fmt::format("--v3-priv-proto={}", SnmpsimName(user.priv)));
      }
    }
    // Given an engine ID, pysnmp keeps the engine's boots under TMPDIR,
    // which the cache directory makes ours and new at every start.
    env.push_back("TMPDIR=" + cache.string());
  }
  args.push_back("--data-dir=" + data.string());
  args.push_back("--cache-dir=" + cache.string());
  args.push_back(fmt::format("--agent-udpv4-endpoint={}:161", ip));
  // Only root can give the cache away and have the agent switch user; otherwise it runs as the
  // current user, who already owns the directory.
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("nobody");
    const group* grp = ::getgrnam("nogroup");
    if (user == nullptr || grp == nullptr)
      return fail("no user nobody / group nogroup");
    // Only the cache changes owner, since the agent writes there and merely reads the data.
    if (::chown(cache.c_str(), user->pw_uid, grp->gr_gid) != 0) {
      return fail(
          fmt::format("chown {}: {}", cache.string(), std::strerror(errno)));
    }
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  Result<pid_t> pid = SpawnAgent(std::move(args), env, log);
  if (!pid.ok()) return fail(pid.error().message());
  // Stored before the wait, so that if no answer comes the destructor has the process id to stop.
  agent->pid_ = *pid;
  Result<void> up = AwaitAnswer("snmpsimd", &agent->pid_, ip, log);
  if (!up.ok()) return up.error();
  return agent;
}

SnmpsimAgent::~SnmpsimAgent() {
  // The process is stopped before its directory is removed, so it does not write there during the
  // removal. Errors from the removal are ignored, as a destructor has no way to return them.
  StopAgent(pid_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace tallyjet::testing
