/*
 * Performs one-object SNMP lookups: GetSingleObject makes the request, VerifyByType turns the
 * answer's type tag into yes or no, and errors pass through unchanged.
 */
#include "connector/snmpcollector/devices/vendor_lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tallyjet::snmpcollector::devices {

Result<snmp::SnmpPDU> GetSingleObject(snmp::SnmpHandle& handle,
                                      const std::string& oid) {
  Result<snmp::SnmpPacket> response = handle.Get({oid});
  if (!response.ok()) return response.error();
  // front() on an empty vector is undefined, so this check must come first.
  if (response->Variables.empty()) {
    return Error(fmt::format("no variable in the response: OID={}", oid));
  }
  return std::move(response->Variables.front());
}

Result<bool> VerifyByType(snmp::SnmpHandle& handle, const TypeProbe& probe) {
  Result<snmp::SnmpPDU> variable =
      GetSingleObject(handle, std::string(probe.oid));
  if (!variable.ok()) return variable.error();
  // With kHpm277Probe, kNoSuchInstance is found and gives false, while kInteger is not and gives
  // true.
  return std::find(probe.absent.begin(), probe.absent.end(), variable->Type) ==
         probe.absent.end();
}

Error UnexpectedPDUType(const snmp::SnmpPDU& variable, const std::string& oid) {
  return Error(fmt::format("unexpected PDU type {}: OID={}",
                           static_cast<unsigned>(variable.Type), oid));
}

}  // namespace tallyjet::snmpcollector::devices
