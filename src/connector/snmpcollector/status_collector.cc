#include "connector/snmpcollector/status_collector.h"

#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "tjlog/log.h"
#include "utils/perturbation/perturbation.h"

namespace tallyjet::snmpcollector {
namespace {

using std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

// Consecutive failed samples that hand nothing over; the next one reports
// the device as unreachable.
constexpr int64_t kSilentFailures = 5;

// Upper bound of the jitter added to the sample period.
constexpr int64_t kJitterMillis = 2000;

// Work hours: local hours 8:00 to 18:59 count as active.
constexpr int kWorkHoursFirst = 8;
constexpr int kWorkHoursLast = 18;

// Report offsets, as a share of the report period: the first offset lies in
// (-kInitialOffsetSpread/2, +kInitialOffsetSpread/2], every later one in
// (-kLaterOffsetSpread/2, +kLaterOffsetSpread/2].
constexpr double kInitialOffsetSpread = 1.0;
constexpr double kLaterOffsetSpread = 0.1;

// factor × period, formed in double and truncated toward zero. |factor| is
// at most 0.5, so the result always fits.
nanoseconds Offset(double factor, nanoseconds period) {
  return nanoseconds(
      static_cast<int64_t>(factor * static_cast<double>(period.count())));
}

// A random report offset for `period`: (spread/2 - spread × u) × period,
// with u uniform in [0, 1) from the shared random source.
nanoseconds RandomOffset(double spread, nanoseconds period) {
  return Offset(spread / 2 - spread * perturbation::Float64(), period);
}

// a + b, held at the limits of the range instead of overflowing, since the
// periods are the caller's and may be as long as it likes.
int64_t AddSaturated(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max()
               : std::numeric_limits<int64_t>::min();
}
nanoseconds AddSaturated(nanoseconds a, nanoseconds b) {
  return nanoseconds(AddSaturated(a.count(), b.count()));
}
TimePoint AddSaturated(TimePoint t, nanoseconds d) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      AddSaturated(t.time_since_epoch(), d)));
}

// The snapshot that stands for a device that stopped answering.
MibData Unreachable() {
  return MibData{
      .DeviceStatus = "unreachable",
      .PrinterStatus = "unreachable",
      .PrinterErrorState = {},
  };
}

}  // namespace

void StatusCollectorConfig::validate() {
  if (SamplePeriodInactive < SamplePeriodActive) {
    SamplePeriodInactive = SamplePeriodActive;
    tjlog::Supportf(
        "Expected samplePeriodInactive to be greater than samplePeriodActive "
        "so that it is set to active one to reduce sampling frequency out of "
        "work hours");
  }
  if (ReportPeriodInactive < ReportPeriodActive) {
    ReportPeriodInactive = ReportPeriodActive;
    tjlog::Supportf(
        "Expected reportPeriodInactive to be greater than reportPeriodActive "
        "so that it is set to active one to reduce sampling frequency out of "
        "work hours");
  }
  if (clock == nullptr) clock = SystemClock();
  if (!getTimeNow) getTimeNow = [c = clock] { return c->LocalNow(); };
  reportPeriodActivePerturbation =
      RandomOffset(kInitialOffsetSpread, ReportPeriodActive);
  reportPeriodInactivePerturbation =
      RandomOffset(kInitialOffsetSpread, ReportPeriodInactive);
}

StatusCollector::StatusCollector(snmp::DeviceConn conn,
                                 StatusCollectorConfig& config,
                                 std::shared_ptr<snmp::SnmpHandle> handle,
                                 std::shared_ptr<crashLogger> crashlogger,
                                 std::stop_token terminate)
    : conn_(std::move(conn)),
      terminate_(std::move(terminate)),
      crashlogger_(std::move(crashlogger)),
      clock_(config.clock),
      config_(config),
      snmp_(std::move(handle)) {}

Result<std::shared_ptr<StatusCollector>> NewStatusCollector(
    snmp::DeviceConn conn, StatusCollectorConfig& config,
    std::shared_ptr<crashLogger> crashlogger, std::stop_token terminate) {
  config.validate();
  Result<std::shared_ptr<snmp::SnmpHandle>> handle = snmp::newSnmpHandle(conn);
  if (!handle.ok()) return handle.error();
  std::shared_ptr<StatusCollector> collector(
      new StatusCollector(std::move(conn), config, std::move(*handle),
                          std::move(crashlogger), std::move(terminate)));
  try {
    // Detached and holding the collector, so that a caller dropping the
    // collector after the stop never waits for a sample in progress.
    std::thread([collector] { collector->run(); }).detach();
  } catch (const std::system_error& e) {
    return Error(fmt::format("unable to start the polling task: {}", e.what()));
  }
  return collector;
}

void StatusCollector::run() {
  std::optional<std::string> fault;
  try {
    poll();
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown exception";
  }
  // After a fault the queue stays open: the receiver sees no orderly end.
  if (!fault.has_value()) EventChan.Close();
  crashlogger_->Panic({fault, "IP: " + snmp_->IP});
}

void StatusCollector::poll() {
  const nanoseconds jitter =
      std::chrono::milliseconds(perturbation::Intn(kJitterMillis));
  const nanoseconds sample_period = isActive() ? config_.SamplePeriodActive
                                               : config_.SamplePeriodInactive;
  const nanoseconds wait = AddSaturated(sample_period, jitter);
  TimePoint deadline = TimePoint::min();
  std::shared_ptr<const MibData> last;
  while (true) {
    Result<StatusEvent> event = checkStatus();
    if (event.ok()) {
      const bool due = clock_->Now() > deadline;
      if (due || last == nullptr || *last != *event->MibData) {
        std::shared_ptr<const MibData> data = event->MibData;
        if (!EventChan.Send(std::move(*event), terminate_)) return;
        // Read the clock again: the receiver's delay does not count
        // towards the next period.
        const TimePoint taken = clock_->Now();
        const nanoseconds period = isActive() ? config_.ReportPeriodActive
                                              : config_.ReportPeriodInactive;
        deadline = AddSaturated(
            taken, AddSaturated(period, reportPeriodPerturbation()));
        last = std::move(data);
      }
    }
    if (!clock_->WaitFor(wait, terminate_)) return;
  }
}

Result<StatusEvent> StatusCollector::checkStatus() {
  Result<MibData> data = getMibData(snmp_->client(), snmp_->IP);
  if (data.ok()) {
    snmpErrorCount_ = 0;
    return StatusEvent{
        .MibData = std::make_shared<const MibData>(std::move(*data))};
  }
  ++snmpErrorCount_;
  tjlog::Devf("Failed to get the device status: device={}: {}", snmp_->IP,
              data.error().message());
  resetSnmpHandle();
  if (snmpErrorCount_ <= kSilentFailures) {
    return Error("SNMP status event request failed");
  }
  return StatusEvent{.MibData = std::make_shared<const MibData>(Unreachable())};
}

void StatusCollector::resetSnmpHandle() {
  Result<std::shared_ptr<snmp::SnmpHandle>> handle = snmp::newSnmpHandle(conn_);
  if (!handle.ok()) {
    tjlog::Devf(
        "Failed to set up a new SNMP client after the status failure: "
        "device={}: {}",
        snmp_->IP, handle.error().message());
    return;
  }
  snmp_ = std::move(*handle);
  tjlog::Devf("New SNMP client set up after the status failure: device={}",
              snmp_->IP);
}

nanoseconds StatusCollector::reportPeriodPerturbation() {
  const nanoseconds offset = isActive()
                                 ? config_.reportPeriodActivePerturbation
                                 : config_.reportPeriodInactivePerturbation;
  if (!config_.reportPeriodDoneInitial) {
    config_.reportPeriodDoneInitial = true;
    config_.reportPeriodActivePerturbation =
        RandomOffset(kLaterOffsetSpread, config_.ReportPeriodActive);
    config_.reportPeriodInactivePerturbation =
        RandomOffset(kLaterOffsetSpread, config_.ReportPeriodInactive);
  }
  return offset;
}

bool StatusCollector::isActive() {
  const int hour = config_.getTimeNow().tm_hour;
  return hour >= kWorkHoursFirst && hour <= kWorkHoursLast;
}

}  // namespace tallyjet::snmpcollector
