#include "connector/cmd/test-status/collect.h"

#include <algorithm>
#include <list>
#include <memory>
#include <stop_token>

#include "connector/cmd/test-status/record_format.h"
#include "connector/cmd/test-status/time_stamp.h"
#include "connector/snmpcollector/crash_logger.h"
#include "connector/snmpcollector/status_collector.h"
#include "utils/snmp/snmp_defaults.h"

namespace tallyjet::test_status {
namespace {

using tallyjet::RecvStatus;
using snmpcollector::StatusCollector;
using snmpcollector::StatusCollectorConfig;
using snmpcollector::StatusEvent;


// One collector with what must outlive its polling task: the timing record
// it keeps a reference to, and the stop signal.
struct Running {
  StatusCollectorConfig config;
  std::stop_source stop;
  std::shared_ptr<StatusCollector> collector;
};

// Every collector the tool has built, until its task is known to be done.
// Never destroyed, so that a task still winding down when the process ends
// never sees its timing record go. Used from the tool's one thread.
class Collectors {
 public:
  static Collectors& Get() {
    static Collectors* all = new Collectors;
    return *all;
  }

  // Builds a collector over a timing record with the given periods.
  Result<Running*> Start(const snmp::DeviceConn& conn,
                         std::chrono::nanoseconds sample,
                         std::chrono::nanoseconds report) {
    Reap();
    Running& r = running_.emplace_back();
    r.config.SamplePeriodActive = r.config.SamplePeriodInactive = sample;
    r.config.ReportPeriodActive = r.config.ReportPeriodInactive = report;
    Result<std::shared_ptr<StatusCollector>> c =
        snmpcollector::NewStatusCollector(
            conn, r.config, std::make_shared<snmpcollector::BaseCrashLogger>(),
            r.stop.get_token());
    if (!c.ok()) {
      running_.pop_back();  // no task was started
      return c.error();
    }
    r.collector = std::move(c.value());
    return &r;
  }

 private:
  // Drops the stopped collectors whose task has closed its event queue, the
  // last thing it does with its timing record.
  void Reap() {
    running_.remove_if([](Running& r) {
      StatusEvent ignored;
      return r.stop.stop_requested() &&
             r.collector->EventChan.Receive(&ignored, 0ns) ==
                 RecvStatus::kClosed;
    });
  }

  // A list, so that the records stay where the tasks see them.
  std::list<Running> running_;
};

snmpcollector::MibData SortedCopy(const StatusEvent& event) {
  snmpcollector::MibData copy = *event.MibData;
  std::sort(copy.PrinterErrorState.begin(), copy.PrinterErrorState.end());
  return copy;
}

Error CannotBuild(const Error& e) {
  return Error("Error reading status: " + e.message() + "\n");
}

// Also when the queue has closed without an event: none will come.
Error Timeout() { return Error("Error reading counter: timeout occurs\n"); }

}  // namespace

snmp::DeviceConn ToolDeviceConn(const std::string& host) {
  snmp::DeviceConn conn;
  conn.DeviceIP = host;
  conn.Community = snmp::kDefaultCommunity;
  conn.Timeout = snmp::kToolRequestTimeout;
  return conn;
}

Result<statusRead> readStatus(const snmp::DeviceConn& conn,
                              std::chrono::nanoseconds wait) {
  Result<Running*> r = Collectors::Get().Start(conn, 30s, 60s);
  if (!r.ok()) return CannotBuild(r.error());
  StatusEvent event;
  const RecvStatus got = (*r)->collector->EventChan.Receive(&event, wait);
  // Only the first event of each collector is used.
  (*r)->stop.request_stop();
  if (got != RecvStatus::kOk) return Timeout();
  statusRead read;
  read.se.MibData = SortedCopy(event);
  read.time = TimeStampNow();
  return read;
}

Error loopStatus(const snmp::DeviceConn& conn,
                 const std::function<void(std::string_view)>& write,
                 std::chrono::nanoseconds wait) {
  // Never stopped: the process ends by exit.
  Result<Running*> r = Collectors::Get().Start(conn, 5s, 5s);
  if (!r.ok()) return CannotBuild(r.error());
  while (true) {
    StatusEvent event;
    if ((*r)->collector->EventChan.Receive(&event, wait) != RecvStatus::kOk) {
      return Timeout();
    }
    const std::string time = TimeStampNow();
    write(FormatLoopLine(time, SortedCopy(event)));
  }
}

}  // namespace tallyjet::test_status
