// NetSnmpAgent: net-snmp's snmpd with the SNMPv3 users of V3TestUsers()
// (v3_test_users.h), for tests that check our v3 client against an agent
// we did not write. It serves its own MIB-II (sysDescr is this machine's
// uname, sysORTable its modules).
//
//   auto agent = NetSnmpAgent::Start("127.0.7.1");
//   ASSERT_TRUE(agent.ok()) << agent.error().message();
//   ... SNMPv3 as "sha256-aes192", empty context name, to 127.0.7.1:161;
//   or v1/v2c, community "public" ...
//
// Start writes a config of its own into a temporary directory (snmpd.conf:
// createUser and rouser lines for every user, the community "public" for
// loopback askers, engine ID kNetSnmpEngineId), runs
// `/usr/sbin/snmpd -f -Lf snmpd.log -C -c snmpd.conf udp:<ip>:161` by
// fork/exec with that directory as its persistent directory (nothing under
// /var/lib is touched) and no MIB files read, and returns once the agent
// answers a v2c request (well under a second). The engine's boots are 1
// and its time starts from 0 at every start. It answers discovery with a
// usmStatsUnknownEngineIDs report that carries its true boots and time,
// and a request with boots and time 0 with an authenticated
// usmStatsNotInTimeWindows report; the first request made with the
// discovered values is answered.
//
// Each user may read everything at its own level and above ("rouser
// <name> noauth|auth|priv"). What snmpd does with the requests it refuses,
// as net-snmp's snmpget reports them:
//   - below the user's level (sha-aes at authNoPriv): a Response with
//     authorizationError, "Reason: authorizationError (access denied to
//     that object)".
//   - above what the user has keys for (noauth at authNoPriv, md5-none at
//     authPriv): report usmStatsUnsupportedSecLevels, "Unsupported security
//     level".
//   - an unknown user: report usmStatsUnknownUserNames, "Unknown user name".
//   - a wrong auth password: report usmStatsWrongDigests, unauthenticated,
//     "Authentication failure (incorrect password, community or key)".
//   - a wrong priv password, a wrong AES key extension: no answer.
// This net-snmp (5.9.3, OpenSSL 3) has DES, AES, AES-192, AES-256 and the
// Cisco-style AES192C and AES256C, but no triple DES.
//
// The object owns the snmpd process and the directory: the destructor
// stops the process by its id (SIGTERM, then SIGKILL after 5 s), waits for
// it and removes the directory. Not copyable; one thread uses it. The
// address is the caller's, one loopback address of the test's own per
// agent, port 161 always (v3_agents_test has 127.0.7.1); needs root.
// Errors of Start: "snmpd: <reason>" for a setup failure,
// "snmpd exited before answering: <log tail>",
// "snmpd did not answer within <n> s: <log tail>", and
// "snmpd rejected its config: <its complaints>".
#ifndef TALLYJET_TESTING_NETSNMP_AGENT_H_
#define TALLYJET_TESTING_NETSNMP_AGENT_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "utils/result.h"

namespace tallyjet::testing {

// 0x80001f8804 "tallyjet": net-snmp's enterprise number, a text engine ID.
inline constexpr char kNetSnmpEngineId[] = "80001f880474616c6c796a6574";

class NetSnmpAgent {
 public:
  static Result<std::unique_ptr<NetSnmpAgent>> Start(const std::string& ip);
  ~NetSnmpAgent();
  NetSnmpAgent(const NetSnmpAgent&) = delete;
  NetSnmpAgent& operator=(const NetSnmpAgent&) = delete;

  const std::string& ip() const { return ip_; }

 private:
  NetSnmpAgent(std::string ip, std::string dir)
      : ip_(std::move(ip)), dir_(std::move(dir)) {}

  const std::string ip_;
  const std::string dir_;  // temporary directory, removed by the destructor
  pid_t pid_ = -1;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_NETSNMP_AGENT_H_
