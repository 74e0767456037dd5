// The collector with its real SNMP client against snmpsimd serving a
// recorded printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/snmpcollector/status_collector.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/snmpsim_agent.h"

namespace tallyjet::snmpcollector {
namespace {

using namespace std::chrono_literals;
using tallyjet::testing::FakeClock;
using tallyjet::testing::LogCapture;
using tallyjet::testing::SnmpsimAgent;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr char kAgentIp[] = "127.0.0.3";
const std::string kRecording =
    std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/samsung_m4080fx.snmprec";

// The Samsung M4080FX reports warning with lowPaper, and its recording has
// no hrPrinterStatus.
const MibData kSamsung{"warning", "unknown", {"lowPaper"}};
const std::string kNoPrinterStatus =
    "DEV: Failed to get the MIB value: device=127.0.0.3, "
    "OID=.1.3.6.1.2.1.25.3.5.1.1.1";

snmp::DeviceConn AgentConn() {
  snmp::DeviceConn conn;
  conn.DeviceIP = kAgentIp;
  conn.Timeout = 400ms;
  return conn;
}

StatusCollectorConfig ToolPeriods() {
  StatusCollectorConfig config;
  config.SamplePeriodActive = config.SamplePeriodInactive = 30s;
  config.ReportPeriodActive = config.ReportPeriodInactive = 60s;
  return config;
}

// Raises the stop signal and waits for the queue to close, after which the
// task no longer uses the timing record.
void StopAndDrain(std::stop_source& stop, StatusCollector& c) {
  stop.request_stop();
  StatusEvent ev;
  while (c.EventChan.Receive(&ev, 10s) == RecvStatus::kOk) {
  }
}

TEST(StatusCollectorSnmpsim, HandsOverTheRecordedPrintersSnapshot) {
  auto agent = SnmpsimAgent::Start(kAgentIp, kRecording);
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  LogCapture log(tjlog::Level::kDev);
  StatusCollectorConfig config = ToolPeriods();
  std::stop_source stop;
  auto c = NewStatusCollector(AgentConn(), config,
                              std::make_shared<BaseCrashLogger>(),
                              stop.get_token());
  ASSERT_TRUE(c.ok()) << c.error().message();
  StatusEvent ev;
  ASSERT_EQ((*c)->EventChan.Receive(&ev, 10s), RecvStatus::kOk);
  EXPECT_EQ(*ev.MibData, kSamsung);
  EXPECT_THAT(log.Messages(), ElementsAre(kNoPrinterStatus, kNoPrinterStatus));
  StopAndDrain(stop, **c);
}

// When the agent goes away, the sample fails and so does the rebuild of the
// handle, which keeps the old one.
TEST(StatusCollectorSnmpsim, AgentGoneFailsTheSampleAndTheRebuild) {
  auto agent = SnmpsimAgent::Start(kAgentIp, kRecording);
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  LogCapture log(tjlog::Level::kDev);
  auto clock = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  StatusCollectorConfig config = ToolPeriods();
  config.clock = clock;
  std::stop_source stop;
  auto c = NewStatusCollector(AgentConn(), config,
                              std::make_shared<BaseCrashLogger>(),
                              stop.get_token());
  ASSERT_TRUE(c.ok()) << c.error().message();
  StatusEvent ev;
  ASSERT_EQ((*c)->EventChan.Receive(&ev, 10s), RecvStatus::kOk);
  const std::optional<std::chrono::nanoseconds> wait = clock->AwaitWaiter();
  ASSERT_TRUE(wait.has_value());
  agent->reset();
  log.Clear();
  clock->Advance(*wait);
  ASSERT_TRUE(clock->AwaitWaiter(30s).has_value());
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(
          StartsWith("DEV: Failed to get the device status: device=127.0.0.3: "),
          StartsWith("DEV: Failed to set up a new SNMP client after the status "
                     "failure: device=127.0.0.3: unable to perform SNMP "
                     "request on 127.0.0.3: ")));
  StopAndDrain(stop, **c);
}

}  // namespace
}  // namespace tallyjet::snmpcollector
