// ScriptedAgent: a programmable SNMP agent on a UDP socket of its own, for
// tests that drive a real client over loopback.
//
//   auto agent = ScriptedAgent::Start("127.0.0.5", 161,
//       [](const snmp::SnmpPacket& req) {
//         return std::vector<snmp::Bytes>{ScriptedAgent::Answer(
//             req, {{".1.3.6.1.2.1.1.1.0", snmp::Asn1BER::kOctetString,
//                    snmp::Bytes{'h', 'i'}}})};
//       });
//   ASSERT_TRUE(agent.ok()) << agent.error().message();
//   ... point a client at 127.0.0.5:161 ...
//   EXPECT_EQ((*agent)->RequestCount(), 1);
//
// The agent serves on a thread of its own. For every datagram it receives it
// records the arrival; a datagram that decodes is recorded as a request and
// handed to the script, whose datagrams go back to the sender, in order, from
// the agent's address (an empty list is silence), at once or after the reply
// delay. Datagrams that do not decode are counted but reach no script.
//
// Threads: the script runs on the agent's thread, one call at a time, and
// keeps its own state between calls (a mutable lambda works); state it
// shares with the test thread needs a lock or an atomic, since a datagram
// is no synchronisation that ThreadSanitizer can see. Every other method may be
// called from any thread, the script included. The destructor stops the
// thread (within about 20 ms, once a running script returns) and closes the
// socket. Not copyable.
#ifndef TALLYJET_TESTING_SCRIPTED_AGENT_H_
#define TALLYJET_TESTING_SCRIPTED_AGENT_H_

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "utils/mutex.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::testing {

class ScriptedAgent {
 public:
  // Datagrams to send back for one request; empty means silence.
  using Script =
      std::function<std::vector<snmp::Bytes>(const snmp::SnmpPacket& request)>;

  // Binds ip:port (UDP) and starts serving. Errors: "socket: <reason>",
  // "bind <ip>:<port>: <reason>" (for instance when another agent holds the
  // address), "bad address <ip>".
  static Result<std::unique_ptr<ScriptedAgent>> Start(const std::string& ip,
                                                      int port, Script script);
  ~ScriptedAgent();
  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  // Replaces the script from the next request on.
  void SetScript(Script script) EXCLUDES(mu_);

  // The script's datagrams for requests that arrive from now on go out this
  // long after their request arrived (0, the start value: at once). The agent
  // goes on receiving and counting meanwhile, so a client's retries are seen.
  void SetReplyDelay(std::chrono::nanoseconds delay) EXCLUDES(mu_);

  // Every datagram received so far, decodable or not.
  int RequestCount() const EXCLUDES(mu_);
  // The decoded requests so far, in arrival order.
  std::vector<snmp::SnmpPacket> Requests() const EXCLUDES(mu_);
  // When each datagram arrived (steady clock), in arrival order.
  std::vector<std::chrono::steady_clock::time_point> ArrivalTimes() const
      EXCLUDES(mu_);

  // Sends `datagram` to the sender of the latest request from a socket bound
  // to from_ip and the agent's port: an answer from an address the client did
  // not ask. Errors: "no request yet", and the socket errors of Start.
  Result<void> SendFrom(const std::string& from_ip, const snmp::Bytes& datagram)
      EXCLUDES(mu_);

  // The encoded GetResponse to `request` carrying `vars`: the request's
  // version, community and request id, error status and index 0.
  static snmp::Bytes Answer(const snmp::SnmpPacket& request,
                            std::vector<snmp::SnmpPDU> vars);

 private:
  ScriptedAgent(int fd, int port, Script script);
  void Serve();

  // Constant after construction.
  const int fd_;
  const int port_;

  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable Mutex mu_;
  // Shared with a call in progress, so that SetScript during the call does
  // not destroy the running script, and a mutable script keeps its state.
  std::shared_ptr<Script> script_ GUARDED_BY(mu_);
  std::chrono::nanoseconds reply_delay_ GUARDED_BY(mu_){0};
  int count_ GUARDED_BY(mu_) = 0;
  std::vector<snmp::SnmpPacket> requests_ GUARDED_BY(mu_);
  std::vector<std::chrono::steady_clock::time_point> arrivals_ GUARDED_BY(mu_);
  sockaddr_in last_sender_ GUARDED_BY(mu_){};
  bool has_sender_ GUARDED_BY(mu_) = false;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_SCRIPTED_AGENT_H_
