// RecordingAgent: our own recording agent (the recording-agent program) run
// as a child process, for tests that need real SNMP agents on loopback
// addresses and want them up in milliseconds.
//
//   auto agent = RecordingAgent::Start({{"127.0.0.40", recording_path}});
//   ASSERT_TRUE(agent.ok()) << agent.error().message();
//   ... SNMP v1/v2c, community "public", to 127.0.0.40:161 ...
//
// Start fork/execs the program built beside this library and returns once
// it prints "ready", that is once every socket is bound. The program's
// stdout and stderr come back through one pipe: the lines before "ready"
// (warnings about skipped recording lines, or the error that ended it) are
// kept in output() and are part of Start's error.
//
// The object owns the process: Stop() and the destructor end it by its id
// (SIGTERM, then SIGKILL after 5 s) and reap it. Not copyable; one thread
// uses it. Needs root (port 161).
//
// Errors of Start: "recording-agent: <reason>" for a setup failure,
// "recording-agent exited with status <n> before it was ready: <output>",
// and "recording-agent was not ready within <n> s: <output>".
#ifndef TALLYJET_TESTING_RECORDING_AGENT_RECORDING_AGENT_H_
#define TALLYJET_TESTING_RECORDING_AGENT_RECORDING_AGENT_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/recording_agent/responder.h"
#include "utils/result.h"

namespace tallyjet::testing {

class RecordingAgent {
 public:
  // One address and the snmprec file it serves.
  struct Served {
    std::string address;
    std::string recording;
  };

  // Serves each recording on its address with `options`.
  static Result<std::unique_ptr<RecordingAgent>> Start(
      const std::vector<Served>& served, const AgentOptions& options = {});

  // Runs the program with `args` (everything after the program name, as in
  // its usage, e.g. the fleet form).
  static Result<std::unique_ptr<RecordingAgent>> StartWithArgs(
      const std::vector<std::string>& args);

  // The path of the built program.
  static const char* Program();

  ~RecordingAgent();
  RecordingAgent(const RecordingAgent&) = delete;
  RecordingAgent& operator=(const RecordingAgent&) = delete;

  // Ends the process and returns its wait status (see waitpid); -1 when it
  // was already stopped.
  int Stop();

  pid_t pid() const { return pid_; }
  // What the program printed before "ready".
  const std::string& output() const { return output_; }

 private:
  RecordingAgent(pid_t pid, int pipe_fd) : pid_(pid), pipe_fd_(pipe_fd) {}

  pid_t pid_;
  int pipe_fd_;  // kept open, so that a late line does not end the program
  std::string output_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_RECORDING_AGENT_H_
