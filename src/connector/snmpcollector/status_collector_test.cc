#include "connector/snmpcollector/status_collector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "testing/fake_clock.h"
#include "testing/fake_snmp_client.h"
#include "testing/log_capture.h"
#include "utils/perturbation/perturbation.h"

namespace tallyjet::snmpcollector {

void PrintTo(const MibData& m, std::ostream* os) {
  *os << nlohmann::json(m).dump();
}

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::sys_days;
using TimePoint = std::chrono::system_clock::time_point;
using snmp::Asn1BER;
using snmp::SnmpPacket;
using tallyjet::testing::FakeClock;
using tallyjet::testing::FakeSnmpClient;
using tallyjet::testing::LogCapture;
using tallyjet::testing::Response;
using ::testing::ElementsAre;

constexpr char kIp[] = "10.0.0.9";
constexpr auto kPatience = 10s;

// Monday 3 June 2024, in the fake clock's zone (UTC).
constexpr sys_days kMonday = sys_days{std::chrono::year{2024} /
                                      std::chrono::June / 3};
constexpr TimePoint kMonday10h = kMonday + 10h;

// A response that decodes to `device` / `printer` words by their codes.
SnmpPacket Sample(int64_t device_code, int64_t printer_code) {
  return Response({
      {".1.3.6.1.2.1.25.3.2.1.5.1", Asn1BER::kInteger, device_code},
      {".1.3.6.1.2.1.25.3.5.1.1.1", Asn1BER::kInteger, printer_code},
  });
}
const MibData kRunningIdle{"running", "idle", {}};
const MibData kWarningPrinting{"warning", "printing", {}};
const MibData kUnreachable{"unreachable", "unreachable", {}};

StatusCollectorConfig Periods(nanoseconds sample_active,
                              nanoseconds sample_inactive,
                              nanoseconds report_active,
                              nanoseconds report_inactive) {
  return StatusCollectorConfig{.SamplePeriodActive = sample_active,
                               .SamplePeriodInactive = sample_inactive,
                               .ReportPeriodActive = report_active,
                               .ReportPeriodInactive = report_inactive};
}

snmp::DeviceConn FakeConn(std::shared_ptr<snmp::SnmpHandle> handle) {
  snmp::DeviceConn conn;
  conn.DeviceIP = kIp;
  conn.mockSnmp = std::move(handle);
  return conn;
}

// Records the crash report and lets a test wait for it.
class RecordingCrashLogger : public crashLogger {
 public:
  void Panic(const CrashValues& values) override EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    calls_.push_back(values);
    cv_.notify_all();
  }

  // The reports so far, once there is at least one (or after kPatience).
  std::vector<CrashValues> Await() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    cv_.wait_for(mu_, kPatience,
                 [&]() REQUIRES(mu_) { return !calls_.empty(); });
    return calls_;
  }

 private:
  Mutex mu_;
  std::condition_variable_any cv_;
  std::vector<CrashValues> calls_ GUARDED_BY(mu_);
};

// One collector over a FakeSnmpClient and a FakeClock. Script the client,
// then Start(); the destructor raises the stop signal and waits for the
// task's crash report, the last thing the task does with the test's objects.
class Harness {
 public:
  explicit Harness(StatusCollectorConfig periods, TimePoint start = kMonday10h)
      : config(std::move(periods)),
        clock(std::make_shared<FakeClock>(start)),
        crash(std::make_shared<RecordingCrashLogger>()) {
    auto client = std::make_unique<FakeSnmpClient>();
    fake = client.get();
    handle_ = std::make_shared<snmp::SnmpHandle>(std::move(client), kIp);
    config.clock = clock;
  }
  ~Harness() {
    stop.request_stop();
    if (started_) crash->Await();
  }

  void Start() {
    Result<std::shared_ptr<StatusCollector>> c = NewStatusCollector(
        FakeConn(handle_), config, crash, stop.get_token());
    ASSERT_TRUE(c.ok()) << c.error().message();
    collector = *c;
    started_ = true;
  }

  // The next event's snapshot, or nullopt when none comes.
  std::optional<MibData> NextEvent() {
    StatusEvent ev;
    if (collector->EventChan.Receive(&ev, kPatience) != RecvStatus::kOk) {
      return std::nullopt;
    }
    return *ev.MibData;
  }

  // The length of the wait the task has begun; nullopt when it does not
  // reach a wait, for instance because it is handing an event over.
  std::optional<nanoseconds> NextWait() { return clock->AwaitWaiter(); }

  // Lets the wait the task has begun run for `d`, which must be at least its
  // length, so that the next sample happens `d` after the wait began.
  void Advance(nanoseconds d) {
    ASSERT_TRUE(NextWait().has_value());
    clock->Advance(d);
  }

  // Raises the stop signal; the queue must close with no event left in it
  // and the crash logger hear of no fault.
  void StopAndExpectOrderlyEnd() {
    stop.request_stop();
    StatusEvent ev;
    EXPECT_EQ(collector->EventChan.Receive(&ev, kPatience),
              RecvStatus::kClosed);
    EXPECT_THAT(crash->Await(),
                ElementsAre(CrashValues{std::nullopt, "IP: 10.0.0.9"}));
  }

  StatusCollectorConfig config;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<RecordingCrashLogger> crash;
  FakeSnmpClient* fake;
  std::stop_source stop;
  std::shared_ptr<StatusCollector> collector;

 private:
  std::shared_ptr<snmp::SnmpHandle> handle_;
  bool started_ = false;
};

TEST(StatusCollector, FirstSampleIsHandedOverAtOnce) {
  Harness h(Periods(30s, 30s, 1h, 1h));
  h.fake->Answer(Sample(2, 3));
  h.Start();
  EXPECT_EQ(h.NextEvent(), kRunningIdle);
  EXPECT_EQ(h.clock->Now(), kMonday10h);
  EXPECT_EQ(h.fake->Requests().size(), 1u);
}

TEST(StatusCollector, ChangedSampleIsHandedOverAtOnceAndEqualOneHeld) {
  Harness h(Periods(30s, 30s, 1h, 1h));
  h.fake->Answer(Sample(2, 3), 2);
  h.fake->Answer(Sample(3, 4), 2);
  h.Start();
  EXPECT_EQ(h.NextEvent(), kRunningIdle);
  const nanoseconds wait = *h.NextWait();
  h.Advance(wait);  // equal to the last one: held
  h.Advance(wait);  // changed: handed over
  EXPECT_EQ(h.NextEvent(), kWarningPrinting);
  h.Advance(wait);  // equal again
  EXPECT_EQ(h.NextWait(), wait);
  EXPECT_EQ(h.fake->Requests().size(), 4u);
}

// With one seed the offsets come out the same in every run, so one run can
// sample exactly at each report deadline and a second run just after it.
// The deadline after the first report carries the wide offset, later ones
// the narrow offset drawn at that first report.
TEST(StatusCollector, EqualSampleIsHandedOverOnlyAfterTheDeadline) {
  const nanoseconds period = 10min;
  for (uint64_t seed : {1, 2, 3}) {
    nanoseconds first_offset[2], later_offset[2];
    for (int after : {0, 1}) {
      SCOPED_TRACE(fmt::format("seed {} sampling {} the deadline", seed,
                               after ? "just after" : "at"));
      const nanoseconds past = nanoseconds(after);
      perturbation::Seed(seed);
      Harness h(Periods(10s, 10s, period, period));
      h.fake->Answer(Sample(2, 3), 10);
      h.Start();
      // validate() has drawn the offset; the task draws anew only once the
      // first event has been taken.
      first_offset[after] = h.config.reportPeriodActivePerturbation;
      ASSERT_EQ(h.NextEvent(), kRunningIdle);
      const nanoseconds first = period + first_offset[after];
      EXPECT_GT(first, period / 2);
      EXPECT_LE(first, period * 3 / 2);

      const nanoseconds wait = *h.NextWait();
      h.Advance(wait);  // well before the deadline
      h.Advance(first - wait + past);
      if (!after) {
        h.Advance(wait);  // the next sample is past the deadline
      }
      ASSERT_EQ(h.NextEvent(), kRunningIdle);
      ASSERT_TRUE(h.NextWait().has_value());
      later_offset[after] = h.config.reportPeriodActivePerturbation;
      const nanoseconds later = period + later_offset[after];
      EXPECT_GT(later, period * 95 / 100);
      EXPECT_LE(later, period * 105 / 100);

      h.Advance(later + past);
      if (after) {
        EXPECT_EQ(h.NextEvent(), kRunningIdle);
      } else {
        EXPECT_EQ(h.NextWait(), wait);  // held at the deadline itself
      }
    }
    EXPECT_EQ(first_offset[0], first_offset[1]);
    EXPECT_EQ(later_offset[0], later_offset[1]);
  }
}

TEST(StatusCollector, FiveFailuresAreSilentAndTheSixthIsUnreachable) {
  LogCapture log(tjlog::Level::kDev);
  Harness h(Periods(10s, 10s, 1h, 1h));
  h.fake->Answer(Sample(2, 3));
  h.fake->Fail("Request timeout (after 3 retries)", 8);
  h.fake->Answer(Sample(2, 3));
  h.Start();
  ASSERT_EQ(h.NextEvent(), kRunningIdle);
  const nanoseconds wait = *h.NextWait();
  for (int i = 0; i < 5; ++i) h.Advance(wait);
  ASSERT_TRUE(h.NextWait().has_value()) << "an event after a failure";
  std::vector<std::string> five_failures;
  for (int i = 0; i < 5; ++i) {
    five_failures.push_back(
        "DEV: Failed to get the device status: device=10.0.0.9: Request "
        "timeout (after 3 retries)");
    five_failures.push_back(
        "DEV: New SNMP client set up after the status failure: "
        "device=10.0.0.9");
  }
  EXPECT_EQ(log.Messages(), five_failures);

  h.Advance(wait);  // the sixth failure, well before the report deadline
  EXPECT_EQ(h.NextEvent(), kUnreachable);
  h.Advance(wait);  // the seventh: equal, held
  h.Advance(70min);  // the eighth, past the deadline
  EXPECT_EQ(h.NextEvent(), kUnreachable);
  h.Advance(wait);  // success: a change, handed over at once
  EXPECT_EQ(h.NextEvent(), kRunningIdle);
  EXPECT_EQ(h.fake->Requests().size(), 10u);
  EXPECT_EQ(log.Messages().size(), 16u);
}

// The sample period is picked once, by the hours when the task starts.
TEST(StatusCollector, WorkHoursPickTheSamplePeriod) {
  const struct {
    TimePoint start;
    nanoseconds want;
  } cases[] = {
      {kMonday + 7h + 59min + 59s, 100s},
      {kMonday + 8h, 10s},
      {kMonday + 18h + 59min + 59s, 10s},
      {kMonday + 19h, 100s},
      {kMonday + 0h, 100s},
      {kMonday + std::chrono::days(5) + 10h, 10s},  // Saturday
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.start.time_since_epoch()));
    Harness h(Periods(10s, 100s, 1h, 1h), c.start);
    h.fake->Answer(Sample(2, 3));
    h.Start();
    ASSERT_EQ(h.NextEvent(), kRunningIdle);
    const std::optional<nanoseconds> wait = h.NextWait();
    ASSERT_TRUE(wait.has_value());
    EXPECT_GE(*wait, c.want);
    EXPECT_LT(*wait, c.want + 2s);
  }
}

// A task started just before the end of work hours keeps sampling at the
// work-hours rate, while its report period follows the clock.
TEST(StatusCollector, ReportPeriodFollowsTheHoursButSamplePeriodDoesNot) {
  Harness h(Periods(10s, 100s, 1min, 1h), kMonday + 18h + 59min);
  h.fake->Answer(Sample(2, 3), 5);
  h.Start();
  ASSERT_EQ(h.NextEvent(), kRunningIdle);
  const nanoseconds wait = *h.NextWait();
  ASSERT_LT(wait, 12s);
  h.Advance(91s);  // 19:00:31, past the first deadline of at most 1.5 min
  ASSERT_EQ(h.NextEvent(), kRunningIdle);
  EXPECT_EQ(h.NextWait(), wait);
  h.Advance(5min);  // past a one-minute period, well within an hour
  EXPECT_EQ(h.NextWait(), wait);
}

TEST(StatusCollector, WaitIsTheSamplePeriodPlusOneJitterPerTask) {
  for (nanoseconds sample : {nanoseconds(0), nanoseconds(10s)}) {
    SCOPED_TRACE(sample.count());
    perturbation::Seed(5);
    Harness h(Periods(sample, sample, 1h, 1h));
    h.fake->Answer(Sample(2, 3), 4);
    h.Start();
    ASSERT_EQ(h.NextEvent(), kRunningIdle);
    const nanoseconds wait = *h.NextWait();
    EXPECT_GE(wait - sample, 0ms);
    EXPECT_LT(wait - sample, 2000ms);
    EXPECT_EQ((wait - sample) % 1ms, 0ns);
    for (int i = 0; i < 3; ++i) h.Advance(wait);
    EXPECT_EQ(h.NextWait(), wait);
  }
}

TEST(StatusCollectorConfig, ValidateRaisesInactivePeriodsAndDrawsOffsets) {
  const std::string sample_line =
      "SUPPORT: Expected samplePeriodInactive to be greater than "
      "samplePeriodActive so that it is set to active one to reduce sampling "
      "frequency out of work hours";
  const std::string report_line =
      "SUPPORT: Expected reportPeriodInactive to be greater than "
      "reportPeriodActive so that it is set to active one to reduce sampling "
      "frequency out of work hours";
  const struct {
    StatusCollectorConfig given;
    nanoseconds sample_inactive, report_inactive;
    std::vector<std::string> lines;
  } cases[] = {
      {Periods(30s, 10s, 60s, 60s), 30s, 60s, {sample_line}},
      {Periods(30s, 30s, 60s, 20s), 30s, 60s, {report_line}},
      {Periods(30s, 10s, 60s, 20s), 30s, 60s, {sample_line, report_line}},
      {Periods(30s, 30s, 60s, 60s), 30s, 60s, {}},
      {Periods(30s, 40s, 60s, 90s), 40s, 90s, {}},
      {Periods(0s, -1s, -5s, -5s), 0s, -5s, {sample_line}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    LogCapture log(tjlog::Level::kDev);
    StatusCollectorConfig config = c.given;
    config.validate();
    EXPECT_EQ(config.SamplePeriodActive, c.given.SamplePeriodActive);
    EXPECT_EQ(config.SamplePeriodInactive, c.sample_inactive);
    EXPECT_EQ(config.ReportPeriodActive, c.given.ReportPeriodActive);
    EXPECT_EQ(config.ReportPeriodInactive, c.report_inactive);
    EXPECT_EQ(log.Messages(), c.lines);
    EXPECT_LE(abs(config.reportPeriodActivePerturbation),
              abs(config.ReportPeriodActive) / 2);
    EXPECT_LE(abs(config.reportPeriodInactivePerturbation),
              abs(config.ReportPeriodInactive) / 2);
    EXPECT_FALSE(config.reportPeriodDoneInitial);
    EXPECT_NE(config.clock, nullptr);
    EXPECT_TRUE(config.getTimeNow);
  }
}

TEST(StatusCollector, StopDuringAWaitClosesTheQueueWithoutAnotherSample) {
  Harness h(Periods(10s, 10s, 1h, 1h));
  h.fake->Answer(Sample(2, 3), 2);
  h.Start();
  ASSERT_EQ(h.NextEvent(), kRunningIdle);
  ASSERT_TRUE(h.NextWait().has_value());
  h.StopAndExpectOrderlyEnd();
  EXPECT_EQ(h.fake->Requests().size(), 1u);
}

// The event that waits to be taken gives way to the stop signal.
TEST(StatusCollector, StopDuringAPendingHandOverEndsTheTask) {
  Harness h(Periods(10s, 10s, 1h, 1h));
  h.fake->Answer(Sample(2, 3));
  h.Start();
  for (int i = 0; i < 10000 && h.fake->Requests().empty(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(h.fake->Requests().size(), 1u);
  h.StopAndExpectOrderlyEnd();
}

TEST(StatusCollector, FaultInTheTaskReachesTheCrashLoggerAndLeavesQueueOpen) {
  Harness h(Periods(10s, 10s, 1h, 1h));
  h.config.getTimeNow = []() -> std::tm {
    throw std::runtime_error("clock broke");
  };
  h.Start();
  EXPECT_THAT(h.crash->Await(),
              ElementsAre(CrashValues{"clock broke", "IP: 10.0.0.9"}));
  StatusEvent ev;
  EXPECT_EQ(h.collector->EventChan.Receive(&ev, 10ms), RecvStatus::kTimeout);
}

TEST(StatusCollectorDeathTest, FaultWithTheBaseCrashLoggerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto client = std::make_unique<FakeSnmpClient>();
        StatusCollectorConfig config = Periods(10s, 10s, 1h, 1h);
        config.getTimeNow = []() -> std::tm {
          throw std::runtime_error("clock broke");
        };
        std::stop_source stop;
        auto c = NewStatusCollector(
            FakeConn(
                std::make_shared<snmp::SnmpHandle>(std::move(client), kIp)),
            config, std::make_shared<BaseCrashLogger>(), stop.get_token());
        StatusEvent ev;
        if (c.ok()) (*c)->EventChan.Receive(&ev, 60s);
      },
      "\\[clock broke IP: 10\\.0\\.0\\.9\\]\n$");
}

TEST(NewStatusCollector, HandleErrorIsReturnedUnchangedAfterValidating) {
  LogCapture log(tjlog::Level::kDev);
  // A first label over 63 characters cannot resolve, and is never asked for.
  snmp::DeviceConn conn;
  conn.DeviceIP = std::string(64, 'a') + ".invalid";
  conn.Timeout = 100ms;
  const Result<std::shared_ptr<snmp::SnmpHandle>> direct =
      snmp::newSnmpHandle(conn);
  ASSERT_FALSE(direct.ok());
  log.Clear();

  auto crash = std::make_shared<RecordingCrashLogger>();
  StatusCollectorConfig config = Periods(30s, 10s, 60s, 60s);
  Result<std::shared_ptr<StatusCollector>> c =
      NewStatusCollector(conn, config, crash, std::stop_token());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), direct.error());
  EXPECT_EQ(config.SamplePeriodInactive, 30s);
  EXPECT_THAT(log.Messages(),
              ElementsAre(::testing::StartsWith("SUPPORT: Expected "
                                                "samplePeriodInactive")));
}

}  // namespace
}  // namespace tallyjet::snmpcollector
