// SnmpsimAgent: a real SNMP agent (snmpsimd) serving one printer recording,
// for tests that check our client against an agent we did not write.
//
//   auto agent = SnmpsimAgent::Start("127.0.0.7", recording_path);
//   ASSERT_TRUE(agent.ok()) << agent.error().message();
//   ... SNMP v1/v2c, community "public", to 127.0.0.7:161 ...
//
// Start copies the recording (snmprec form) into a temporary data directory
// of its own as public.snmprec, runs snmpsimd on ip:161 by fork/exec, and
// returns once the agent answers a request (snmpsimd takes a second or two
// to start). The agent's output goes to a log file in that directory; its
// last lines are part of the error when the agent does not come up.
//
// The object owns the snmpsimd process and the directory: the destructor
// stops the process by its id (SIGTERM, then SIGKILL after 5 s), waits for
// it and removes the directory. Not copyable; one thread uses it.
//
// Needs root (port 161); the agent drops to nobody:nogroup once bound.
// Errors of Start: "snmpsimd: <reason>" for a setup failure,
// "snmpsimd exited before answering: <log tail>", and
// "snmpsimd did not answer within <n> s: <log tail>".
#ifndef TALLYJET_TESTING_SNMPSIM_AGENT_H_
#define TALLYJET_TESTING_SNMPSIM_AGENT_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "utils/result.h"

namespace tallyjet::testing {

class SnmpsimAgent {
 public:
  static Result<std::unique_ptr<SnmpsimAgent>> Start(
      const std::string& ip, const std::string& recording);
  ~SnmpsimAgent();
  SnmpsimAgent(const SnmpsimAgent&) = delete;
  SnmpsimAgent& operator=(const SnmpsimAgent&) = delete;

  const std::string& ip() const { return ip_; }

 private:
  SnmpsimAgent(std::string ip, std::string dir)
      : ip_(std::move(ip)), dir_(std::move(dir)) {}
  void Stop();

  const std::string ip_;
  const std::string dir_;  // temporary directory, removed by the destructor
  pid_t pid_ = -1;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_SNMPSIM_AGENT_H_
