// The life of a real SNMP agent run as a child process by a test fixture
// (SnmpsimAgent, NetSnmpAgent): a temporary directory of its own, the start
// by fork/exec with the output in a log, the wait until it answers, and the
// stop by process id.
//
//   Result<std::string> dir = MakeAgentDir("tallyjet-snmpd");
//   Result<pid_t> pid = SpawnAgent({"/usr/sbin/snmpd", "-f", ...},
//                                  {"MIBS="}, *dir + "/snmpd.log");
//   pid_t agent = *pid;
//   Result<void> up = AwaitAnswer("snmpd", &agent, ip, *dir + "/snmpd.log");
//   ...
//   StopAgent(agent);
//
// The agent is up once it answers a v2c Get of sysDescr, community
// "public", on ip:161. Errors of AwaitAnswer, with the last five lines of
// the log:
//   "<name> exited before answering: <log tail>"
//   "<name> did not answer within <n> s: <log tail>"
// The other functions give the failed call and errno's text
// ("fork: Resource temporarily unavailable"). One thread uses these.
#ifndef TALLYJET_TESTING_AGENT_PROCESS_H_
#define TALLYJET_TESTING_AGENT_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "utils/result.h"

namespace tallyjet::testing {

// A new directory, readable by all (agents that drop to nobody read their
// data there), under the system's temporary directory: <prefix>-XXXXXX.
Result<std::string> MakeAgentDir(const std::string& prefix);

// Starts argv[0] (a path, or a name looked up in PATH) with the caller's
// environment plus `env` ("NAME=value", replacing a variable of that name),
// standard input from /dev/null and standard output and error into `log`.
Result<pid_t> SpawnAgent(std::vector<std::string> argv,
                         const std::vector<std::string>& env,
                         const std::string& log);

// Waits up to 30 s for the agent to answer. Sets *pid to -1 when the agent
// has exited (it has then been waited for).
Result<void> AwaitAnswer(const std::string& name, pid_t* pid,
                         const std::string& ip, const std::string& log);

// SIGTERM, then SIGKILL after 5 s; waits for the process. Nothing for
// pid <= 0.
void StopAgent(pid_t pid);

// The last five lines of the log, or "(no output)".
std::string LogTail(const std::string& log);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_AGENT_PROCESS_H_
