// SnmpEngine: what the probe runner asks of an SNMP engine. It sends one
// request of a readout to a target, in the target's version, and answers
// it within the target's timeout; it resolves a name to its addresses; and
// it remembers which printers answered only v1 lately, so that their next
// readouts ask in v1 at once.
//
//   snmp.Send({.address = addr, .community = "public"},
//             {.type = snmp::PduType::kGetRequest,
//              .oids = {".1.3.6.1.2.1.1.1.0"}},
//             [](Result<snmp::SnmpPacket> r, int sent) { ... });
//
// AsyncSnmp (async_snmp.h) is the engine the exporter runs; tests put a
// scripted one in its place (src/testing/fake_snmp_engine.h).
//
// Callbacks run on the thread that runs the engine's event loop, and never
// from inside the method that took them. A request that gets no answer
// within its target's timeout fails with "Request timeout (after R
// retries)".
#ifndef TALLYJET_CONNECTOR_ENGINE_SNMP_ENGINE_H_
#define TALLYJET_CONNECTOR_ENGINE_SNMP_ENGINE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "connector/readout/snmp_fetch.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"
#include "utils/snmp/usm_user.h"

namespace tallyjet::engine {

// Whom to ask, and how.
struct SnmpTarget {
  boost::asio::ip::address address;  // port 161
  std::string community;             // secret: never in an error text
  snmp::SnmpVersion version = snmp::SnmpVersion::kV2c;
  std::chrono::nanoseconds timeout = std::chrono::seconds(5);
  int retries = 3;
  // Whom a v3 request speaks as (version kV3 only).
  std::shared_ptr<const snmp::UsmUser> user = nullptr;
};

class SnmpEngine {
 public:
  // `sent` is how many datagrams the request sent, all attempts included.
  using Callback = std::function<void(Result<snmp::SnmpPacket> result, int sent)>;
  using ResolveCallback =
      std::function<void(Result<std::vector<boost::asio::ip::address>>)>;

  virtual ~SnmpEngine() = default;

  // Sends `request` (a Get, GetNext or GetBulk) to `target`; `done` gets
  // the answer, or why there is none.
  virtual void Send(const SnmpTarget& target, readout::SnmpRequest request,
                    Callback done) = 0;

  // Resolves `host` to its addresses.
  virtual void Resolve(const std::string& host, ResolveCallback done) = 0;

  // Whether `address` answered only v1 lately.
  virtual bool RememberedV1(const boost::asio::ip::address& address) = 0;
  // Notes that `address` answered only v1, from now on.
  virtual void RememberV1(const boost::asio::ip::address& address) = 0;
};

}  // namespace tallyjet::engine

#endif  // TALLYJET_CONNECTOR_ENGINE_SNMP_ENGINE_H_
