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

// A collector over the real client, polling snmpsimd on kAgentIp.
class StatusCollectorSnmpsim : public ::testing::Test {
 protected:
  void SetUp() override {
    auto agent = SnmpsimAgent::Start(kAgentIp, kRecording);
    ASSERT_TRUE(agent.ok()) << agent.error().message();
    agent_ = std::move(*agent);
  }

  // Raises the stop signal and waits for the queue to close, after which
  // the task no longer uses the timing record.
  void TearDown() override {
    stop_.request_stop();
    StatusEvent ev;
    while (collector_ != nullptr &&
           collector_->EventChan.Receive(&ev, 10s) == RecvStatus::kOk) {
    }
  }

  // Builds the collector and returns the snapshot it hands over first.
  std::optional<MibData> StartAndTakeFirst() {
    auto c = NewStatusCollector(AgentConn(), config_,
                                std::make_shared<BaseCrashLogger>(),
                                stop_.get_token());
    if (!c.ok()) {
      ADD_FAILURE() << c.error().message();
      return std::nullopt;
    }
    collector_ = *c;
    StatusEvent ev;
    if (collector_->EventChan.Receive(&ev, 10s) != RecvStatus::kOk) {
      return std::nullopt;
    }
    return *ev.MibData;
  }

  std::unique_ptr<SnmpsimAgent> agent_;
  StatusCollectorConfig config_ = ToolPeriods();
  std::stop_source stop_;
  std::shared_ptr<StatusCollector> collector_;
};

TEST_F(StatusCollectorSnmpsim, HandsOverTheRecordedPrintersSnapshot) {
  LogCapture log(tjlog::Level::kDev);
  EXPECT_EQ(StartAndTakeFirst(), kSamsung);
  EXPECT_THAT(log.Messages(), ElementsAre(kNoPrinterStatus, kNoPrinterStatus));
}

// When the agent goes away, the sample fails and so does the rebuild of the
// handle, which keeps the old one.
TEST_F(StatusCollectorSnmpsim, AgentGoneFailsTheSampleAndTheRebuild) {
  LogCapture log(tjlog::Level::kDev);
  auto clock = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  config_.clock = clock;
  ASSERT_EQ(StartAndTakeFirst(), kSamsung);
  const std::optional<std::chrono::nanoseconds> wait = clock->AwaitWaiter();
  ASSERT_TRUE(wait.has_value());
  agent_.reset();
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
}

}  // namespace
}  // namespace tallyjet::snmpcollector
