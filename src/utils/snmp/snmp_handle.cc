#include "utils/snmp/snmp_handle.h"

#include <fmt/format.h>

#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet::snmp {

Result<std::shared_ptr<SnmpHandle>> newSnmpHandle(const DeviceConn& conn) {
  if (conn.mockSnmp) return conn.mockSnmp;

  auto client = std::make_unique<UdpSnmpClient>(UdpSnmpClientSettings{
      .Target = conn.DeviceIP,
      .Port = kSnmpPort,
      .Community = conn.Community.empty() ? std::string(kDefaultCommunity)
                                          : conn.Community,
      .Version = SnmpVersion::kV2c,
      .Timeout =
          conn.Timeout.count() == 0 ? kHandleDefaultTimeout : conn.Timeout,
      .Retries = kDefaultRetries,
  });
  if (Result<void> c = client->Connect(); !c.ok()) return c.error();

  // Agents that speak only v1 drop a v2c request without answering, so the
  // v2c probe has to time out before we try again at v1, on the same socket.
  if (!client->Get({std::string(kOidSysDescr)}).ok()) {
    client->SetVersion(SnmpVersion::kV1);
    Result<SnmpPacket> probe = client->Get({std::string(kOidSysDescr)});
    if (!probe.ok()) {
      return Error(fmt::format("unable to perform SNMP request on {}: {}",
                               conn.DeviceIP, probe.error().message()));
    }
  }
  return std::make_shared<SnmpHandle>(std::move(client), conn.DeviceIP);
}

}  // namespace tallyjet::snmp
