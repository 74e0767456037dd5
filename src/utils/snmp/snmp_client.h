// SnmpClient: the operations every SNMP request of the system goes through.
// UdpSnmpClient is the real one; tests put a FakeSnmpClient in its place.
// A client serves one request at a time.
#ifndef TALLYJET_UTILS_SNMP_SNMP_CLIENT_H_
#define TALLYJET_UTILS_SNMP_SNMP_CLIENT_H_

#include <string>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp {

class SnmpClient {
 public:
  virtual ~SnmpClient() = default;

  // One GetRequest for `oids` (dotted, leading dot). The response packet, or
  // an error whose text names what failed (see udp_snmp_client.h).
  virtual Result<SnmpPacket> Get(const std::vector<std::string>& oids) = 0;

  // One GetNextRequest, likewise.
  virtual Result<SnmpPacket> GetNext(const std::vector<std::string>& oids) = 0;

  // One GetBulkRequest (v2c only): `non_repeaters` of `oids` get one
  // successor each, the rest up to `max_repetitions` each. A client that
  // cannot send one says so with an error.
  virtual Result<SnmpPacket> GetBulk(const std::vector<std::string>& oids,
                                     int non_repeaters, int max_repetitions) {
    (void)oids, (void)non_repeaters, (void)max_repetitions;
    return Error("GetBulk is not supported by this client");
  }

  // Every variable below `root`, walked with GetNext.
  virtual Result<std::vector<SnmpPDU>> WalkAll(const std::string& root) = 0;
};

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_SNMP_CLIENT_H_
