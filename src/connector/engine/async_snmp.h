// AsyncSnmp: the SNMP engine (snmp_engine.h) of a prober such as the
// exporter. Every probe's
// requests go through it, on one Boost.Asio event loop, over a few UDP
// sockets that all probes share: no thread and no socket per probe or per
// printer.
//
//   boost::asio::io_context io;
//   AsyncSnmp snmp(io, {.max_in_flight = 512});
//   if (Result<void> ok = snmp.Open(); !ok.ok()) ...
//   snmp.Get({.address = addr, .community = "public"},
//            {".1.3.6.1.2.1.1.1.0"},
//            [](Result<snmp::SnmpPacket> r, int sent) { ... });
//   io.run();
//
// Matching: each attempt of a request goes out with a request id of its own,
// unique among the requests in flight; an answer is taken only when it
// decodes, holds at least one variable, comes from the address and port 161
// the request went to, and carries the id of one of that request's attempts
// (a late answer to an earlier attempt is as good as one to the latest). An
// answer with request id 0, which some agents send, goes to the oldest
// request in flight to its sender. Everything else is dropped unseen.
//
// Timing, as the tool's own client (udp_snmp_client.h): a request with
// timeout T and R retries has a budget of T split into R+1 attempts of
// T/(R+1); when an attempt's time is up and the budget is not, the request
// goes out again with the next id; when the budget is up the request fails
// with "Request timeout (after R retries)". A printer that does not answer
// costs one deadline in the engine's queue (deadline_queue.h).
//
// SNMPv3: a v3 request speaks as its target's user under the User-based
// Security Model (usm_security.h); its message id is its request id. What
// the engine learnt of an agent's engine (its id, boots and time, and the
// user's keys for it) is kept per address and user for `version_memory`,
// so that the next requests to it need no discovery and a steady v3 probe
// sends as many datagrams as a v2c one. A report that asks for the request
// again (discovery, time) sends it at once, within its budget and without
// counting as a retry; a report that says what is wrong fails it with that.
// An authPriv request left without an answer says why when it can: the
// agent signed with other keys ("authentication failed: ..."), or, asked
// once more without privacy for one attempt's time, it answered
// ("privacy failed: ..."); else the timeout.
//
// Versions: a request goes out in its target's version, nothing else; the
// readout session decides when to fall back from v2c to v1. The engine
// keeps, for its callers, which addresses answered only v1 within the last
// `version_memory` (RememberV1, RememberedV1), so that the next readouts of
// such a printer ask in v1 at once.
//
// Requests beyond `max_in_flight` wait, in order, for one to finish. Names
// are resolved by Asio's resolver, whose lookups run beside the loop.
//
// Other error texts: "oid count (<n>) is greater than MaxOids (60)" and
// "marshal: <reason>" (nothing sent), "write udp <peer>: <reason>",
// "no IPv6 socket: <reason>", "lookup <host>: <reason>", "engine stopped".
//
// Threads: every method, and every callback, runs on the thread that runs
// the io_context (or before it runs); one thread runs it. Callbacks are
// never called from inside the method that took them. The io_context must
// outlive the engine; not copyable.
#ifndef TALLYJET_CONNECTOR_ENGINE_ASYNC_SNMP_H_
#define TALLYJET_CONNECTOR_ENGINE_ASYNC_SNMP_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "connector/loop/deadline_queue.h"
#include "connector/engine/snmp_engine.h"
#include "utils/result.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/snmp_packet.h"
#include "utils/snmp/usm_security.h"

namespace tallyjet::engine {

struct AsyncSnmpSettings {
  int sockets_per_family = 4;
  int max_in_flight = 512;
  std::chrono::nanoseconds version_memory = std::chrono::minutes(10);
  uint16_t port = snmp::kSnmpPort;  // tests keep it
};

// Totals since the engine started, for its program's /metrics page.
struct AsyncSnmpCounters {
  uint64_t requests = 0;   // requests started
  uint64_t datagrams = 0;  // attempts sent
  uint64_t retries = 0;    // attempts after a request's first
  uint64_t timeouts = 0;   // requests whose budget ran out
  uint64_t answers = 0;    // answers taken
  uint64_t dropped = 0;    // datagrams received and not taken
  uint64_t resends = 0;    // v3 requests sent again on an agent's report
  int in_flight = 0;       // now
  int waiting = 0;         // now
};

class AsyncSnmp : public SnmpEngine {
 public:
  static constexpr int kMaxOids = snmp::kMaxOidsPerRequest;

  AsyncSnmp(boost::asio::io_context& io, AsyncSnmpSettings settings);
  ~AsyncSnmp();
  AsyncSnmp(const AsyncSnmp&) = delete;
  AsyncSnmp& operator=(const AsyncSnmp&) = delete;

  // Opens the IPv4 sockets (an error here stops the program) and, where
  // the host has IPv6, the IPv6 ones. Errors: "socket: <reason>".
  Result<void> Open();

  // The names are taken by value: a caller that moves them in saves their
  // copy into the request.
  void Get(const SnmpTarget& target, std::vector<std::string> oids,
           Callback done);
  void GetNext(const SnmpTarget& target, std::vector<std::string> oids,
               Callback done);
  // A GetBulk is a v2c request: a v1 target gets a GetNext of the same
  // names instead.
  void GetBulk(const SnmpTarget& target, int non_repeaters, int max_repetitions,
               std::vector<std::string> oids, Callback done);
  // One of the three above, as `request` names it (any other type is sent
  // as a Get).
  void Send(const SnmpTarget& target, readout::SnmpRequest request,
            Callback done) override;

  void Resolve(const std::string& host, ResolveCallback done) override;

  // Fails every request in flight or waiting with "engine stopped" and
  // closes the sockets. Nothing is sent afterwards.
  void Stop();

  const AsyncSnmpCounters& counters() const { return counters_; }

  // Whether `address` answered only v1 within the last `version_memory`.
  bool RememberedV1(const boost::asio::ip::address& address) override;
  void RememberV1(const boost::asio::ip::address& address) override;

 private:
  struct Pending;
  struct Socket;

  void Request(snmp::PduType type, const SnmpTarget& target, int64_t field1,
               int64_t field2, std::vector<std::string> oids, Callback done);
  void Start(Pending* p);
  // Sends the request again with a new id; `retry` when it is a retry
  // (counted), not when a v3 report asked for it.
  void SendAttempt(Pending* p, bool retry = true);
  // Encodes p's request, with its current id, into datagram_.
  Result<void> Encode(Pending* p);
  void OnV3Datagram(const boost::asio::ip::udp::endpoint& from, const uint8_t* data,
                    size_t size);
  void SendFailed(uint64_t serial, const boost::system::error_code& ec);
  void OnTimer(uint64_t serial);
  void Receive(Socket* socket);
  void OnDatagram(const boost::asio::ip::udp::endpoint& from, const uint8_t* data,
                  size_t size);
  void Finish(Pending* p, Result<snmp::SnmpPacket> result);
  // A datagram that answers a request's privacy probe (OnTimer starts it).
  void OnPrivacyProbeReply(Pending* p, snmp::UsmSecurity::Verdict verdict);
  // Keeps what p's v3 exchange learnt of its agent's engine.
  void RememberEngine(const Pending& p);
  // Finishes the request of `serial`, if still in flight, from the loop.
  void FailLater(uint64_t serial, Error error);
  int32_t NextId();

  // Constant after construction.
  boost::asio::io_context& io_;
  const AsyncSnmpSettings settings_;

  // Owned by the loop's thread.
  std::vector<std::unique_ptr<Socket>> v4_;
  std::vector<std::unique_ptr<Socket>> v6_;
  std::string v6_error_;  // why there are no IPv6 sockets
  size_t next_socket_ = 0;
  bool stopped_ = false;
  uint64_t next_serial_ = 1;
  uint32_t next_id_ = 0;
  snmp::Bytes datagram_;  // the request being sent, its room kept
  std::map<uint64_t, std::unique_ptr<Pending>> in_flight_;  // by serial
  std::unordered_map<int32_t, Pending*> by_id_;  // every attempt's id
  std::deque<std::unique_ptr<Pending>> waiting_;
  // What v3 requests learnt of each agent's engine, per address and user,
  // until when (the entry holds the user, so its address stays its own).
  struct KnownEngine {
    std::shared_ptr<const snmp::UsmUser> user;
    snmp::UsmEngine engine;
    std::chrono::steady_clock::time_point until;
  };
  std::map<std::pair<boost::asio::ip::address, const snmp::UsmUser*>, KnownEngine>
      engines_;
  // Addresses that answered only v1, until when.
  std::map<boost::asio::ip::address, std::chrono::steady_clock::time_point>
      v1_until_;
  AsyncSnmpCounters counters_;
  loop::DeadlineQueue deadlines_;  // of the attempts in flight
};

}  // namespace tallyjet::engine

#endif  // TALLYJET_CONNECTOR_ENGINE_ASYNC_SNMP_H_
