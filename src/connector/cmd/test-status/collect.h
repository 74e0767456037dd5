// readStatus and loopStatus: the tool's two ways of reading a printer's
// status through status collectors.
//
//   snmp::DeviceConn conn = ToolDeviceConn("printer.example");
//   Result<statusRead> r = readStatus(conn);
//   if (!r.ok()) { fputs(r.error().message().c_str(), stderr); exit(1); }
//
// Each one-shot read builds a collector of its own (sample period 30 s,
// report period 60 s), takes its first event, and stops it. A stopped
// collector winds down on its own thread; its timing record is kept until
// the collector's event queue reports that it has closed, and dropped at a
// later read. Loop mode builds one collector (all periods 5 s) that runs for
// the life of the process.
//
// Error texts, each a whole line for standard error:
//   "Error reading status: <the collector's error>\n"   (it cannot be built)
//   "Error reading counter: timeout occurs\n"           (no event in time)
//
// Called from the tool's one thread of control; the records handed back are
// the tool's own copies, with the error-state list sorted.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_COLLECT_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_COLLECT_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "connector/cmd/test-status/status_read.h"
#include "utils/result.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::test_status {

using namespace std::chrono_literals;

// How long the tool waits for an event.
inline constexpr std::chrono::nanoseconds kOneShotWait = 30s;
inline constexpr std::chrono::nanoseconds kLoopWait = 3600s;

// The connection parameters the tool uses: community "public", an SNMP
// timeout of 10 s, no substitute handle.
snmp::DeviceConn ToolDeviceConn(const std::string& host);

// One read through a collector of its own; waits at most `wait` for its
// first event.
Result<statusRead> readStatus(const snmp::DeviceConn& conn,
                              std::chrono::nanoseconds wait = kOneShotWait);

// Loop mode: hands `write` one loop line per event, waiting at most `wait`
// for each. Returns only with an error.
Error loopStatus(const snmp::DeviceConn& conn,
                 const std::function<void(std::string_view)>& write,
                 std::chrono::nanoseconds wait = kLoopWait);

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_COLLECT_H_
