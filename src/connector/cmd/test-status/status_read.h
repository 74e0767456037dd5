// statusEvent and statusRead: the tool's own copy of one status snapshot, and
// that copy with the time it was taken. Plain values; the tool prints, keeps
// and compares these and never the records a collector hands over, which
// stay shared with the collector.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_STATUS_READ_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_STATUS_READ_H_

#include <string>

#include "connector/snmpcollector/mib_data.h"

namespace tallyjet::test_status {

// One snapshot as the tool keeps it; its error-state list is sorted.
struct statusEvent {
  snmpcollector::MibData MibData;
};

// One timed read.
struct statusRead {
  statusEvent se;
  std::string time;  // see FormatTimeStamp
};

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_STATUS_READ_H_
