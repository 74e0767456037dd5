// Faults between the client and the printer: a lossy network, an agent that
// goes away and comes back, and many handle rebuilds.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "connector/snmpcollector/status_collector.h"
#include "testing/fake_clock.h"
#include "testing/lossy_relay.h"
#include "testing/scripted_agent.h"
#include "utils/snmp/snmp_handle.h"
#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet {
namespace {

using namespace std::chrono_literals;
using snmp::Asn1BER;
using snmp::Bytes;
using snmp::SnmpPacket;
using snmp::SnmpPDU;
using testing::LossyRelay;
using testing::ScriptedAgent;

const std::vector<std::string> kStatusOids = {
    ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.25.3.2.1.3.1",
    ".1.3.6.1.2.1.25.3.2.1.5.1", ".1.3.6.1.2.1.25.3.5.1.1.1",
    ".1.3.6.1.2.1.25.3.5.1.2.1"};

// A printer that is running and idle with no errors; it answers every
// request with one binding per object asked for.
ScriptedAgent::Script RunningPrinter() {
  return [](const SnmpPacket& req) {
    std::vector<SnmpPDU> vars;
    for (const SnmpPDU& v : req.Variables) {
      if (v.Name == ".1.3.6.1.2.1.25.3.2.1.5.1") {
        vars.push_back({v.Name, Asn1BER::kInteger, int64_t{2}});
      } else if (v.Name == ".1.3.6.1.2.1.25.3.5.1.1.1") {
        vars.push_back({v.Name, Asn1BER::kInteger, int64_t{3}});
      } else if (v.Name == ".1.3.6.1.2.1.25.3.5.1.2.1") {
        vars.push_back({v.Name, Asn1BER::kOctetString, Bytes{0, 0}});
      } else {
        vars.push_back({v.Name, Asn1BER::kOctetString, Bytes{'P', 'r', 't'}});
      }
    }
    return std::vector<Bytes>{ScriptedAgent::Answer(req, vars)};
  };
}

int OpenFdCount() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

// With 30% of the datagrams lost each way, a read succeeds exactly when one
// of its attempts got both its request and the answer through, and
// otherwise fails with the timeout after the retries.
TEST(FaultInjection, LossyNetworkReadsSucceedOrTimeOutAsThePatternDictates) {
  auto agent = ScriptedAgent::Start("127.0.0.10", 161, RunningPrinter());
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  auto relay = LossyRelay::Start("127.0.0.11", "127.0.0.10", 161, 0.3, 42);
  ASSERT_TRUE(relay.ok()) << relay.error().message();

  snmp::UdpSnmpClient client(
      {.Target = "127.0.0.11", .Timeout = 400ms, .Retries = 3});
  ASSERT_TRUE(client.Connect().ok());

  int successes = 0, failures = 0, retried = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const size_t before = (*relay)->Log().size();
    Result<SnmpPacket> r = client.Get(kStatusOids);
    const std::vector<LossyRelay::Entry> log = (*relay)->Log();
    bool answered = false;
    int sent = 0;
    for (size_t k = before; k < log.size(); ++k) {
      if (log[k].direction == LossyRelay::Direction::kToAgent) ++sent;
      if (log[k].direction == LossyRelay::Direction::kToClient && !log[k].dropped) {
        answered = true;
      }
    }
    if (sent > 1) ++retried;
    EXPECT_EQ(r.ok(), answered);
    if (r.ok()) {
      ++successes;
      ASSERT_EQ(r->Variables.size(), 5u);
      EXPECT_EQ(r->Variables[2].Value, snmp::SnmpValue(int64_t{2}));
    } else {
      ++failures;
      EXPECT_EQ(sent, 4);
      EXPECT_EQ(r.error().message(), "Request timeout (after 3 retries)");
    }
  }
  // The seeded pattern makes both outcomes, and retries, happen.
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 0);
  EXPECT_GT(retried, 0);
}

// The agent disappears (its port refuses) and comes back later: the
// collector hands over "unreachable" at the sixth failed sample and the
// recovered status at the first sample after that succeeds.
TEST(FaultInjection, AgentGoesAwayAndComesBack) {
  using snmpcollector::MibData;
  using tallyjet::RecvStatus;
  using snmpcollector::StatusEvent;

  auto agent = ScriptedAgent::Start("127.0.0.12", 161, RunningPrinter());
  ASSERT_TRUE(agent.ok()) << agent.error().message();

  auto clock = std::make_shared<testing::FakeClock>(
      std::chrono::sys_days{std::chrono::year(2026) / 12 / 15} + 10h);
  snmpcollector::StatusCollectorConfig config{
      .SamplePeriodActive = 30s,
      .SamplePeriodInactive = 30s,
      .ReportPeriodActive = 3600s,
      .ReportPeriodInactive = 3600s,
      .clock = clock};
  std::stop_source stop;
  auto collector = snmpcollector::NewStatusCollector(
      {.DeviceIP = "127.0.0.12", .Timeout = 300ms}, config,
      std::make_shared<snmpcollector::BaseCrashLogger>(), stop.get_token());
  ASSERT_TRUE(collector.ok()) << collector.error().message();
  auto& events = (*collector)->EventChan;

  const MibData running{"running", "idle", {}};
  const MibData unreachable{"unreachable", "unreachable", {}};
  StatusEvent ev;
  ASSERT_EQ(events.Receive(&ev, 10s), RecvStatus::kOk);
  EXPECT_EQ(*ev.MibData, running);

  agent->reset();  // gone: its port now refuses
  for (int failure = 1; failure <= 5; ++failure) {
    SCOPED_TRACE(failure);
    auto wait = clock->AwaitWaiter();
    ASSERT_TRUE(wait.has_value());
    clock->Advance(*wait);
  }
  auto wait = clock->AwaitWaiter();
  ASSERT_TRUE(wait.has_value());
  clock->Advance(*wait);
  ASSERT_EQ(events.Receive(&ev, 10s), RecvStatus::kOk);
  EXPECT_EQ(*ev.MibData, unreachable);

  agent = ScriptedAgent::Start("127.0.0.12", 161, RunningPrinter());
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  wait = clock->AwaitWaiter();
  ASSERT_TRUE(wait.has_value());
  clock->Advance(*wait);
  ASSERT_EQ(events.Receive(&ev, 10s), RecvStatus::kOk);
  EXPECT_EQ(*ev.MibData, running);

  stop.request_stop();
  EXPECT_EQ(events.Receive(&ev, 10s), RecvStatus::kClosed);
}

// Every handle owns one socket and gives it back when it goes, whether the
// build succeeded or failed.
TEST(FaultInjection, ThousandHandleRebuildsLeaveNoDescriptorBehind) {
  auto agent = ScriptedAgent::Start("127.0.0.13", 161, RunningPrinter());
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  const int before = OpenFdCount();
  ASSERT_GT(before, 0);
  std::shared_ptr<snmp::SnmpHandle> current;
  for (int i = 0; i < 1000; ++i) {
    auto h = snmp::newSnmpHandle({.DeviceIP = "127.0.0.13", .Timeout = 1s});
    ASSERT_TRUE(h.ok()) << h.error().message();
    current = *h;  // the old handle goes, as the collector replaces it
  }
  for (int i = 0; i < 100; ++i) {
    // Nobody listens there: the build fails and must not keep its socket.
    auto h = snmp::newSnmpHandle({.DeviceIP = "127.0.0.14", .Timeout = 1s});
    ASSERT_FALSE(h.ok());
  }
  EXPECT_EQ(OpenFdCount(), before + 1);  // the one handle still held
  current.reset();
  EXPECT_EQ(OpenFdCount(), before);
}

}  // namespace
}  // namespace tallyjet
