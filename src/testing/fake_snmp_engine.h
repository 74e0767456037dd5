// FakeSnmpEngine: an SnmpEngine in virtual time, for probe runner tests
// without a network, root or sleeps. Each address answers from a script;
// time is a FakeClock that only Run() moves.
//
//   boost::asio::io_context io;
//   FakeClock clock(std::chrono::system_clock::time_point{});
//   FakeSnmpEngine snmp(io, clock);
//   snmp.Serve(address, [](const SnmpTarget& t, const readout::SnmpRequest& q)
//                  -> std::optional<FakeSnmpEngine::Reply> {
//     return FakeSnmpEngine::Reply{Response({...}), 250ms};  // or nullopt
//   });
//   ProbeRunner runner(io, live_config, snmp, clock, stats);
//   runner.Probe("target=...", "", [](HttpAnswer a) { ... });
//   snmp.Run();
//   snmp.sent()                           // what went out, when, to whom
//
// A request is given to its address's script once, when it is sent. A
// reply comes its `after` later. A request that gets none (no script for
// the address, the script gave nullopt, or the reply would come after the
// deadline) fails at its deadline, its target's timeout after it was
// sent, with "Request timeout (after R retries)" and R+1 datagrams sent,
// as AsyncSnmp's does; an answered one counts one datagram.
//
// Run() runs the loop's ready handlers; when none is left, it moves the
// clock to the earliest reply or deadline due and posts that request's
// callback; and so on until nothing is due and nothing is ready. Timers
// of the loop itself keep real time: Run() does not wait for them.
//
// Names resolve to what AddName gave them, after no time; another name
// fails with "lookup <host>: not found". The v1 memory has no end.
//
// One thread: the test's, which runs the loop through Run(). Not copyable.
#ifndef TALLYJET_TESTING_FAKE_SNMP_ENGINE_H_
#define TALLYJET_TESTING_FAKE_SNMP_ENGINE_H_

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "connector/engine/snmp_engine.h"
#include "testing/fake_clock.h"

namespace tallyjet::testing {

class FakeSnmpEngine : public engine::SnmpEngine {
 public:
  struct Reply {
    Result<snmp::SnmpPacket> answer;
    std::chrono::nanoseconds after{0};  // after the request was sent
  };
  // A printer: its reply to one request, nullopt for silence.
  using Script = std::function<std::optional<Reply>(
      const engine::SnmpTarget& target, const readout::SnmpRequest& request)>;

  // One request sent: `at` is the clock's time since the engine was made.
  struct Sent {
    engine::SnmpTarget target;
    readout::SnmpRequest request;
    std::chrono::nanoseconds at{0};
  };

  FakeSnmpEngine(boost::asio::io_context& io, FakeClock& clock);
  FakeSnmpEngine(const FakeSnmpEngine&) = delete;
  FakeSnmpEngine& operator=(const FakeSnmpEngine&) = delete;

  // Requests to `address` from now on are answered by `script`.
  void Serve(const boost::asio::ip::address& address, Script script);
  void AddName(const std::string& host, const boost::asio::ip::address& address);

  // Runs the loop and moves the clock until nothing is left to do.
  void Run();

  // Every request sent so far, in order.
  const std::vector<Sent>& sent() const { return sent_; }
  // The time since the engine was made, on its clock.
  std::chrono::nanoseconds Elapsed() const;

  void Send(const engine::SnmpTarget& target, readout::SnmpRequest request,
            Callback done) override;
  void Resolve(const std::string& host, ResolveCallback done) override;
  bool RememberedV1(const boost::asio::ip::address& address) override;
  void RememberV1(const boost::asio::ip::address& address) override;

 private:
  struct Due {
    Result<snmp::SnmpPacket> result;
    int sent = 0;
    Callback done;
  };

  boost::asio::io_context& io_;
  FakeClock& clock_;
  const std::chrono::steady_clock::time_point origin_;
  std::map<boost::asio::ip::address, Script> scripts_;
  std::map<std::string, boost::asio::ip::address> names_;
  std::set<boost::asio::ip::address> v1_;
  std::vector<Sent> sent_;
  // Callbacks by the time they are due; those of one time in send order.
  std::multimap<std::chrono::steady_clock::time_point, Due> due_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_FAKE_SNMP_ENGINE_H_
