// Fetching what a readout needs from a device: objects in as few Gets as
// the agent allows, and table columns walked together.
//
//   FetchStats stats;
//   ObjectResults objects = FetchObjects(client, oids, 60, &stats);
//   Result<WalkedColumns> w =
//       WalkColumns(client, snmp::SnmpVersion::kV2c, columns, &stats);
//
// FetchObjects sends the objects in Gets of at most `max_oids` each. An
// agent that answers tooBig gets the batch again in two halves (a single
// object that is too big fails with "tooBig"); a v1 agent's noSuchName
// marks the object it names as missing, and the rest of the batch is asked
// again; any other error status fails the batch with "agent error status
// <n>". A failed request fails every object of its batch with the request's
// error, and the batches after it are not sent (the device stopped
// answering).
//
// WalkColumns walks every column at once, row by row: GetBulk in v2c,
// GetNext in v1, each request carrying the cursor of every column not yet
// finished. A column ends at the first variable outside it (or
// endOfMibView, noSuchObject, noSuchInstance, or v1's noSuchName). An agent
// whose answers do not move forward, or more than kMaxWalkRows rows, fail
// the walk.
//
// Both run on the caller's thread over the client they are given.
#ifndef TALLYJET_CONNECTOR_READOUT_SNMP_FETCH_H_
#define TALLYJET_CONNECTOR_READOUT_SNMP_FETCH_H_

#include <map>
#include <string>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/snmp_client.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {

struct FetchStats {
  int requests = 0;  // requests sent (each retry of the client not counted)
};

using ObjectResults = std::map<std::string, Result<snmp::SnmpPDU>, std::less<>>;

ObjectResults FetchObjects(snmp::SnmpClient& client,
                           const std::vector<std::string>& oids, int max_oids,
                           FetchStats* stats);

// The rows of walked columns: instance suffix ("1", "1.3") -> column index
// (into the `columns` given) -> variable.
using WalkedColumns = std::map<std::string, std::map<size_t, snmp::SnmpPDU>>;

inline constexpr size_t kMaxWalkRows = 10000;

Result<WalkedColumns> WalkColumns(snmp::SnmpClient& client,
                                  snmp::SnmpVersion version,
                                  const std::vector<std::string>& columns,
                                  FetchStats* stats);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_SNMP_FETCH_H_
