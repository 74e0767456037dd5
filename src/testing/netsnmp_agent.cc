#include "testing/netsnmp_agent.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "testing/agent_process.h"
#include "testing/v3_test_users.h"

namespace tallyjet::testing {
namespace {

namespace fs = std::filesystem;

std::string Config() {
  std::string conf = fmt::format(
      "exactEngineID 0x{}\n"
      "rocommunity public 127.0.0.0/8\n",
      kNetSnmpEngineId);
  for (const V3TestUser& user : V3TestUsers()) {
    conf += "createUser " + user.name;
    if (user.auth != snmp::AuthProtocol::kNone) {
      conf += fmt::format(" {} {}", snmp::Name(user.auth), kV3AuthPassword);
    }
    if (user.priv != snmp::PrivProtocol::kNone) {
      conf += fmt::format(" {} {}", snmp::Name(user.priv), kV3PrivPassword);
    }
    const char* level = user.auth == snmp::AuthProtocol::kNone   ? "noauth"
                        : user.priv == snmp::PrivProtocol::kNone ? "auth"
                                                                 : "priv";
    conf += fmt::format("\nrouser {} {}\n", user.name, level);
  }
  return conf;
}

// snmpd reads on past a config line it does not take, and says so in its
// log: "/tmp/.../snmpd.conf: line 16: Error: unknown privProtocol".
std::string ConfigComplaints(const std::string& log, const std::string& conf) {
  std::ifstream in(log);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(conf + ": ")) out += line + "\n";
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<NetSnmpAgent>> NetSnmpAgent::Start(
    const std::string& ip) {
  auto fail = [](const std::string& why) { return Error("snmpd: " + why); };
  Result<std::string> made = MakeAgentDir("tallyjet-snmpd");
  if (!made.ok()) return fail(made.error().message());
  // From here on the destructor removes the directory.
  std::unique_ptr<NetSnmpAgent> agent(new NetSnmpAgent(ip, *made));
  const fs::path dir = agent->dir_;
  const std::string conf = (dir / "snmpd.conf").string();
  const std::string log = (dir / "snmpd.log").string();
  {
    std::ofstream out(conf);
    out << Config();
    if (!out.flush()) return fail("cannot write " + conf);
  }

  Result<pid_t> pid = SpawnAgent(
      {"/usr/sbin/snmpd", "-f", "-Lf", log, "-C", "-c", conf,
       fmt::format("udp:{}:161", ip)},
      // No MIB files: the agent needs none to serve, and reading them fills
      // the log with complaints about modules Debian does not ship.
      {"SNMP_PERSISTENT_DIR=" + (dir / "persist").string(), "MIBS="}, log);
  if (!pid.ok()) return fail(pid.error().message());
  agent->pid_ = *pid;
  Result<void> up = AwaitAnswer("snmpd", &agent->pid_, ip, log);
  if (!up.ok()) return up.error();
  if (std::string complaints = ConfigComplaints(log, conf);
      !complaints.empty()) {
    return Error("snmpd rejected its config: " + complaints);
  }
  return agent;
}

NetSnmpAgent::~NetSnmpAgent() {
  StopAgent(pid_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace tallyjet::testing
