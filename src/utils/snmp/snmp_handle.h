// SnmpHandle, DeviceConn and newSnmpHandle: SNMP access to one device.
//
// A handle is an SnmpClient together with the device address IP, which
// serves log lines only. newSnmpHandle builds one from a DeviceConn: it
// connects a UDP client to port 161 and probes sysDescr in v2c, then in v1 on
// the same client, and keeps the version that answered.
//
//   DeviceConn conn{.DeviceIP = "printer.example", .Timeout = 10s};
//   Result<std::shared_ptr<SnmpHandle>> h = newSnmpHandle(conn);
//   if (!h.ok()) ...h.error().message()...
//   Result<SnmpPacket> p = (*h)->Get({".1.3.6.1.2.1.1.1.0"});
//
// A handle owns its client, and the client its socket, which closes when the
// last reference to the handle goes. A handle serves one request at a time:
// one thread uses it at a time.
#ifndef TALLYJET_UTILS_SNMP_SNMP_HANDLE_H_
#define TALLYJET_UTILS_SNMP_SNMP_HANDLE_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/snmp_client.h"
#include "utils/snmp/snmp_defaults.h"

namespace tallyjet::snmp {

class SnmpHandle {
 public:
  SnmpHandle(std::unique_ptr<SnmpClient> client, std::string ip)
      : client_(std::move(client)), IP(std::move(ip)) {}
  SnmpHandle(const SnmpHandle&) = delete;
  SnmpHandle& operator=(const SnmpHandle&) = delete;

  // Passed to the client unchanged.
  Result<SnmpPacket> Get(const std::vector<std::string>& oids) {
    return client_->Get(oids);
  }
  Result<SnmpPacket> GetNext(const std::vector<std::string>& oids) {
    return client_->GetNext(oids);
  }
  Result<std::vector<SnmpPDU>> WalkAll(const std::string& root) {
    return client_->WalkAll(root);
  }

  SnmpClient& client() { return *client_; }

 private:
  std::unique_ptr<SnmpClient> client_;

 public:
  // The device address as the caller gave it.
  const std::string IP;
};

// Connection parameters of one device.
struct DeviceConn {
  std::string DeviceIP;             // host name or address
  std::string Community{};          // empty means "public"
  std::chrono::nanoseconds Timeout{0};  // one request's budget; 0 means 30 s
  // When set, this is the handle: nothing is set up, connected or probed.
  std::shared_ptr<SnmpHandle> mockSnmp{};
};

// Builds a handle for `conn`, or returns the substitute when conn.mockSnmp
// is set. Errors:
//   - the connect error unchanged: "Error establishing connection to host:
//     <reason>\n" (a name that does not resolve, a local socket failure);
//   - "unable to perform SNMP request on <DeviceIP>: <error of the v1 probe>"
//     when neither the v2c nor the v1 probe of sysDescr was answered.
Result<std::shared_ptr<SnmpHandle>> newSnmpHandle(const DeviceConn& conn);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_SNMP_HANDLE_H_
