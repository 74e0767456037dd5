// SnmpsimAgent: a real SNMP agent (snmpsimd) serving one printer recording,
// for tests that check our client against an agent we did not write.
//
//   auto agent = SnmpsimAgent::Start("127.0.0.7", recording_path);
//   ASSERT_TRUE(agent.ok()) << agent.error().message();
//   ... SNMP v1/v2c, community "public", to 127.0.0.7:161 ...
//
//   auto v3 = SnmpsimAgent::Start("127.0.7.2", recording_path,
//                                 V3TestUsers());
//   ... SNMPv3 as any of those users (v3_test_users.h), context name
//   "public"; v1/v2c "public" as before ...
//
// Start copies the recording (snmprec form) into a temporary data directory
// of its own as public.snmprec, runs snmpsimd on ip:161 by fork/exec, and
// returns once the agent answers a request (snmpsimd takes a second or two
// to start). The agent's output goes to a log file in that directory; its
// last lines are part of the error when the agent does not come up.
//
// SNMPv3: snmpsimd serves the recording under the context name "public"
// (the file's name) to every user it knows, at the user's own level; a
// request with another context name, the empty one included, gets no
// answer. Without users it knows snmpsimd's own default user only
// ("simulator", MD5 and DES). Given users, the agent's engine ID is
// kSnmpsimEngineId, its boots 3 and its time from 0 at every start. It
// answers discovery with a usmStatsUnknownEngineIDs report that carries its
// true boots and time (and the context name asked for), and a request
// with boots and time 0 with an authenticated usmStatsNotInTimeWindows
// report; the first request made with the discovered values is answered.
// What it does with wrong requests differs from net-snmp's snmpd:
//   - a request below the user's level: report usmStatsUnsupportedSecLevels
//     (snmpget: "Unsupported security level"); no access control beyond.
//   - above what the user has keys for (noauth at authNoPriv): no answer.
//   - an unknown user: report usmStatsUnknownUserNames at noAuthNoPriv
//     ("Unknown user name"), no answer at authNoPriv and above.
//   - a wrong auth password: the usmStatsWrongDigests report is
//     authenticated (and encrypted) with the user's true keys, which the
//     asker cannot check, so snmpget sees a timeout.
//   - a wrong priv password, a wrong AES key extension: no answer.
// It speaks every pair of V3TestUsers(); the names it gives the protocols
// are in snmpsim_agent.cc.
//
// The object owns the snmpsimd process and the directory: the destructor
// stops the process by its id (SIGTERM, then SIGKILL after 5 s), waits for
// it and removes the directory. Not copyable; one thread uses it.
//
// The address is the caller's, one loopback address of the test's own per
// agent, port 161 always (v3_agents_test has 127.0.7.2). Needs root (port
// 161); the agent drops to nobody:nogroup once bound.
// Errors of Start: "snmpsimd: <reason>" for a setup failure,
// "snmpsimd exited before answering: <log tail>", and
// "snmpsimd did not answer within <n> s: <log tail>".
#ifndef TALLYJET_TESTING_SNMPSIM_AGENT_H_
#define TALLYJET_TESTING_SNMPSIM_AGENT_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/v3_test_users.h"
#include "utils/result.h"

namespace tallyjet::testing {

// 0x80004fb804 "tallyjet": snmpsim's enterprise number, a text engine ID.
inline constexpr char kSnmpsimEngineId[] = "80004fb80474616c6c796a6574";

class SnmpsimAgent {
 public:
  static Result<std::unique_ptr<SnmpsimAgent>> Start(
      const std::string& ip, const std::string& recording);
  static Result<std::unique_ptr<SnmpsimAgent>> Start(
      const std::string& ip, const std::string& recording,
      const std::vector<V3TestUser>& v3_users);
  ~SnmpsimAgent();
  SnmpsimAgent(const SnmpsimAgent&) = delete;
  SnmpsimAgent& operator=(const SnmpsimAgent&) = delete;

  const std::string& ip() const { return ip_; }

 private:
  SnmpsimAgent(std::string ip, std::string dir)
      : ip_(std::move(ip)), dir_(std::move(dir)) {}
  // Without users (nullptr) as the first Start has it: no engine ID given.
  static Result<std::unique_ptr<SnmpsimAgent>> StartWith(
      const std::string& ip, const std::string& recording,
      const std::vector<V3TestUser>* v3_users);

  const std::string ip_;
  const std::string dir_;  // temporary directory, removed by the destructor
  pid_t pid_ = -1;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_SNMPSIM_AGENT_H_
