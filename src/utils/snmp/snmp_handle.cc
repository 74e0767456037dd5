#include "utils/snmp/snmp_handle.h"

#include <fmt/format.h>

#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet::snmp {
namespace {

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";
constexpr auto kDefaultTimeout = std::chrono::seconds(30);
constexpr int kRetries = 3;

}  // namespace

Result<std::shared_ptr<SnmpHandle>> newSnmpHandle(const DeviceConn& conn) {
  if (conn.mockSnmp) return conn.mockSnmp;

  auto client = std::make_unique<UdpSnmpClient>(UdpSnmpClientSettings{
      .Target = conn.DeviceIP,
      .Port = kSnmpPort,
      .Community = conn.Community.empty() ? "public" : conn.Community,
      .Version = SnmpVersion::kV2c,
      .Timeout = conn.Timeout.count() == 0 ? kDefaultTimeout : conn.Timeout,
      .Retries = kRetries,
  });
  if (Result<void> c = client->Connect(); !c.ok()) return c.error();

  // Agents that speak only v1 drop a v2c request without answering, so the
  // v2c probe has to time out before we try again at v1, on the same socket.
  if (!client->Get({kSysDescr}).ok()) {
    client->SetVersion(SnmpVersion::kV1);
    Result<SnmpPacket> probe = client->Get({kSysDescr});
    if (!probe.ok()) {
      return Error(fmt::format("unable to perform SNMP request on {}: {}",
                               conn.DeviceIP, probe.error().message()));
    }
  }
  return std::make_shared<SnmpHandle>(std::move(client), conn.DeviceIP);
}

}  // namespace tallyjet::snmp
