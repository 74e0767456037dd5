// LossyRelay: a UDP relay between an SNMP client and an agent that drops a
// share of the datagrams each way on a seeded, repeatable pattern.
//
//   auto relay = LossyRelay::Start("127.0.0.11", "127.0.0.10", 161, 0.3, 42);
//   ... a client talks to 127.0.0.11:161, the agent listens on 127.0.0.10 ...
//   relay->Log() tells which datagram went through and which was dropped.
//
// The relay listens on `listen_ip`:port, forwards what it receives to
// `agent_ip`:port from a socket of its own, and sends every answer back to
// the address the last request came from. Whether the n-th datagram of a
// direction is dropped depends only on the seed, the direction and n, so a
// run whose datagrams come in the same order drops the same ones.
//
// One thread serves the relay; Log() may be called from any thread. The
// relay stops and closes its sockets when it goes.
#ifndef TALLYJET_TESTING_LOSSY_RELAY_H_
#define TALLYJET_TESTING_LOSSY_RELAY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "utils/mutex.h"
#include "utils/result.h"

namespace tallyjet::testing {

class LossyRelay {
 public:
  enum class Direction { kToAgent, kToClient };
  struct Entry {
    Direction direction;
    bool dropped;
  };

  static Result<std::unique_ptr<LossyRelay>> Start(const std::string& listen_ip,
                                                   const std::string& agent_ip,
                                                   int port, double drop_share,
                                                   uint64_t seed);
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  // Every datagram seen so far, in the order seen.
  std::vector<Entry> Log() EXCLUDES(mu_);

  // Whether the n-th datagram (from 0) of `direction` is dropped.
  bool Drops(Direction direction, uint64_t n) const;

 private:
  LossyRelay(int client_fd, int agent_fd, double drop_share, uint64_t seed);
  void Serve();

  // Constant after construction.
  const int client_fd_;
  const int agent_fd_;
  const double drop_share_;
  const uint64_t seed_;

  std::atomic<bool> stop_{false};
  std::thread thread_;

  Mutex mu_;
  std::vector<Entry> log_ GUARDED_BY(mu_);
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_LOSSY_RELAY_H_
