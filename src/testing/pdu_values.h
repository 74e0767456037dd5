// Typed SNMP values for tests that build answers by hand: Int(5),
// Counter(12000), Text("Black Toner"). Each is an unnamed SnmpPDU of that
// type, the shape a fetched object's value has.
#ifndef TALLYJET_TESTING_PDU_VALUES_H_
#define TALLYJET_TESTING_PDU_VALUES_H_

#include <cstdint>
#include <string_view>

#include "utils/snmp/snmp_packet.h"

namespace tallyjet::testing {

inline snmp::SnmpPDU Int(int64_t v) {
  return {"", snmp::Asn1BER::kInteger, v};
}
inline snmp::SnmpPDU Counter(uint64_t v) {
  return {"", snmp::Asn1BER::kCounter32, snmp::Uint{v}};
}
inline snmp::SnmpPDU Gauge(uint64_t v) {
  return {"", snmp::Asn1BER::kGauge32, snmp::Uint{v}};
}
inline snmp::SnmpPDU Counter64(uint64_t v) {
  return {"", snmp::Asn1BER::kCounter64, snmp::Uint64{v}};
}
inline snmp::SnmpPDU Ticks(int64_t v) {
  return {"", snmp::Asn1BER::kTimeTicks, v};
}
inline snmp::SnmpPDU Text(std::string_view s) {
  return {"", snmp::Asn1BER::kOctetString, snmp::Bytes(s.begin(), s.end())};
}
// A value-less answer: noSuchObject, noSuchInstance, endOfMibView, null.
inline snmp::SnmpPDU Empty(snmp::Asn1BER type) {
  return {"", type, snmp::NoValue{}};
}

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_PDU_VALUES_H_
