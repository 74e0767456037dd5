// StatusCollector: watches one printer. A polling task samples the printer's
// status snapshot (MibData) at a fixed interval and hands a StatusEvent over
// EventChan when the snapshot differs from the last one handed over, or when
// the report period has run out.
//
//   StatusCollectorConfig config{.SamplePeriodActive = 30s,
//                                .SamplePeriodInactive = 30s,
//                                .ReportPeriodActive = 60s,
//                                .ReportPeriodInactive = 60s};
//   std::stop_source stop;
//   auto c = NewStatusCollector(conn, config, std::make_shared<BaseCrashLogger>(),
//                               stop.get_token());
//   if (!c.ok()) ...c.error().message()...
//   StatusEvent ev;
//   if ((*c)->EventChan.Receive(&ev, 30s) == RecvStatus::kOk) ...*ev.MibData...
//   stop.request_stop();      // the task closes EventChan and ends
//
// Timing. The task samples at once, then waits the sample period plus a
// jitter of 0 to 1999 ms between samples; both are fixed when the task
// starts (SamplePeriodActive when it starts inside work hours, 08:00:00 to
// 18:59:59 local time on any day, else SamplePeriodInactive). After each
// hand-over the next report is due after ReportPeriodActive or
// ReportPeriodInactive, by the hours at that moment, plus a random offset:
// up to +-50 % of the period after the first report, +-5 % after later ones.
//
// Failures. A failed sample logs at DEV "Failed to get the device status:
// device=<ip>: <error>" and rebuilds the SNMP handle, which logs at DEV
// "New SNMP client set up after the status failure: device=<ip>" or
// "Failed to set up a new SNMP client after the status failure:
// device=<ip>: <error>". Up to five failures in a row hand nothing over;
// from the sixth on, the snapshot is {"unreachable", "unreachable", []}.
//
// Threads. The collector and its caller meet only at EventChan and at the
// stop signal. Every hand-over waits until the caller has taken the event,
// or until the stop signal is raised, which drops the event. The task looks
// at the stop signal during its waits and hand-overs, never during a sample.
// On stopping it closes EventChan and calls the crash logger with no fault.
// An exception escaping a cycle ends the task: the crash logger gets its
// text and EventChan stays open.
//
// Ownership. The task holds the collector, so the caller may drop its
// reference at any time; the task winds down by itself once stopped. The
// task keeps a reference to `config` and writes the report offsets in it:
// the caller leaves the record alone once the collector is built, and keeps
// it alive until the task no longer uses it, which is once EventChan reports
// kClosed.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_STATUS_COLLECTOR_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_STATUS_COLLECTOR_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stop_token>

#include "utils/channel.h"
#include "utils/clock.h"
#include "connector/snmpcollector/crash_logger.h"
#include "connector/snmpcollector/mib_data.h"
#include "utils/result.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::snmpcollector {

// What the collector hands over: one snapshot, shared read-only with the
// task, which compares its next samples with it.
struct StatusEvent {
  std::shared_ptr<const snmpcollector::MibData> MibData;
};

// The timing record. The caller sets the four periods; the other fields
// start zero, false or unset, and are completed by validate().
struct StatusCollectorConfig {
  // Interval between samples for a task that starts inside work hours.
  std::chrono::nanoseconds SamplePeriodActive{0};
  // The same outside work hours; raised to SamplePeriodActive if smaller.
  std::chrono::nanoseconds SamplePeriodInactive{0};
  // Report period inside work hours, before its offset.
  std::chrono::nanoseconds ReportPeriodActive{0};
  // Report period outside work hours; raised to ReportPeriodActive if
  // smaller.
  std::chrono::nanoseconds ReportPeriodInactive{0};

  // Random offsets added to the two report periods.
  std::chrono::nanoseconds reportPeriodActivePerturbation{0};
  std::chrono::nanoseconds reportPeriodInactivePerturbation{0};
  // False until the first report; the offsets are drawn anew at that moment.
  bool reportPeriodDoneInitial = false;
  // The current wall-clock time in its own zone, used only to decide work
  // hours. validate() sets it to clock's LocalNow when unset.
  std::function<std::tm()> getTimeNow = nullptr;
  // Deadlines and waits; validate() sets the system clock when unset.
  std::shared_ptr<Clock> clock = nullptr;

  // Raises the inactive periods to the active ones where smaller, logging
  // one SUPPORT line for each; fills in `clock` and `getTimeNow`; draws the
  // initial report offsets, each within +-50 % of its period.
  void validate();
};

class StatusCollector {
 public:
  StatusCollector(const StatusCollector&) = delete;
  StatusCollector& operator=(const StatusCollector&) = delete;

  // The caller receives events here. Closed when the task stops.
  Channel<StatusEvent> EventChan;

 private:
  friend Result<std::shared_ptr<StatusCollector>> NewStatusCollector(
      snmp::DeviceConn conn, StatusCollectorConfig& config,
      std::shared_ptr<crashLogger> crashlogger, std::stop_token terminate);

  StatusCollector(snmp::DeviceConn conn, StatusCollectorConfig& config,
                  std::shared_ptr<snmp::SnmpHandle> handle,
                  std::shared_ptr<crashLogger> crashlogger,
                  std::stop_token terminate);

  // The task's body: sample, decide, hand over, wait, until stopped.
  void run();
  // The loop of run(); returns when the stop signal is seen.
  void poll();
  // One sample: an event, or an error for failures one to five.
  Result<StatusEvent> checkStatus();
  void resetSnmpHandle();
  // The offset for the report being made now; draws the narrow offsets at
  // the first report.
  std::chrono::nanoseconds reportPeriodPerturbation();
  bool isActive();

  // Constant after construction.
  const snmp::DeviceConn conn_;
  const std::stop_token terminate_;
  const std::shared_ptr<crashLogger> crashlogger_;
  const std::shared_ptr<Clock> clock_;

  // Owned by the polling thread once it has started: the handle, the
  // failure count, and the caller's timing record.
  StatusCollectorConfig& config_;
  std::shared_ptr<snmp::SnmpHandle> snmp_;
  int64_t snmpErrorCount_ = 0;

  // Nothing else is shared: EventChan carries its own lock.
};

// Completes `config` (validate), builds the SNMP handle with newSnmpHandle
// from `conn`, and starts the polling task. On a handle error returns that
// error unchanged, starts no task and leaves `config` validated. Returns
// "unable to start the polling task: <reason>" when no thread can be made.
// `config` must outlive the task (see above). The task stops when
// `terminate` is requested.
Result<std::shared_ptr<StatusCollector>> NewStatusCollector(
    snmp::DeviceConn conn, StatusCollectorConfig& config,
    std::shared_ptr<crashLogger> crashlogger, std::stop_token terminate);

}  // namespace tallyjet::snmpcollector

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_STATUS_COLLECTOR_H_
