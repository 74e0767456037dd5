// Server: one thread serving recordings on many UDP sockets, one socket per
// address, each bound to ADDRESS:161 and watched with epoll.
//
//   std::vector<Endpoint> endpoints = {{"127.0.0.40", recording, false}};
//   auto server = Server::Bind(std::move(endpoints), AgentOptions{});
//   if (!server.ok()) ... server.error().message() ...
//   (*server)->Run(stop_fd);  // returns once stop_fd is readable
//
// Each datagram that decodes as an SNMP v1/v2c message is answered by a
// Responder (see responder.h for what is answered and what is dropped) from
// the address it was sent to. Given SNMPv3 users, a v3 message is answered
// by a UsmAgent (usm_agent.h), each address an engine of its own; without
// users, or with AgentOptions::v1_only, v3 messages are dropped, as are
// datagrams that do not decode. A
// silent endpoint is bound and reads its datagrams, but never answers, like
// a device that is switched off behind a live address. Many endpoints may
// share one Recording; it is kept once.
//
// Bind and Run from one thread; the destructor closes every socket.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_SERVER_H_
#define TALLYJET_TESTING_RECORDING_AGENT_SERVER_H_

#include <memory>
#include <string>
#include <vector>

#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/responder.h"
#include "testing/recording_agent/usm_agent.h"
#include "utils/result.h"

namespace tallyjet::testing {

struct Endpoint {
  std::string address;  // IPv4 dotted quad or IPv6 text
  std::shared_ptr<const Recording> recording;
  bool silent = false;
};

class Server {
 public:
  // Binds every endpoint to its address, port 161, and serves `v3`'s users
  // on each. Fails with "bad address <address>", "socket: <reason>",
  // "bind <address>:161: <reason>" or "epoll: <reason>", having closed what
  // it opened.
  static Result<std::unique_ptr<Server>> Bind(std::vector<Endpoint> endpoints,
                                              AgentOptions options,
                                              UsmAgentOptions v3 = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until `stop_fd` is readable (it is only watched, never read).
  // Fails only when epoll itself does: "epoll_wait: <reason>".
  Result<void> Run(int stop_fd);

 private:
  Server(std::vector<Endpoint> endpoints, AgentOptions options)
      : endpoints_(std::move(endpoints)), responder_(std::move(options)) {}
  // Reads (and answers) what is waiting on endpoint `i`'s socket.
  void Drain(size_t i);

  const std::vector<Endpoint> endpoints_;
  std::vector<int> fds_;  // endpoints_[i] is served on fds_[i]
  int epoll_fd_ = -1;
  Responder responder_;
  std::unique_ptr<UsmAgent> usm_;  // set when there are v3 users
  snmp::SnmpPacket request_;       // scratch, reused between datagrams
  snmp::Bytes datagram_;
  snmp::Bytes response_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_SERVER_H_
