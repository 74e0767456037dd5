// GoogleTest printers for SNMP packets and bindings, so that a failed
// comparison shows names, tags and values rather than raw bytes. Include it
// in a test that compares SnmpPDU or SnmpPacket values; nothing to call.
#ifndef TALLYJET_TESTING_SNMP_PRINT_H_
#define TALLYJET_TESTING_SNMP_PRINT_H_

#include <ostream>

#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp {

// ".1.3.6.1.2.1.1.1.0 type=4 bytes{0x41}"
inline void PrintTo(const SnmpPDU& v, std::ostream* os) {
  *os << v.Name << " type=" << static_cast<int>(v.Type) << " "
      << Literal(v.Value);
}

// "{version=1 community="public" pdu=0xa2 id=7 status=0 index=0 [...]}"
inline void PrintTo(const SnmpPacket& p, std::ostream* os) {
  *os << "{version=" << static_cast<int>(p.Version) << " community=\""
      << p.Community << "\" pdu=0x" << std::hex << static_cast<int>(p.PDUType)
      << std::dec << " id=" << p.RequestID << " status=" << p.ErrorStatus
      << " index=" << p.ErrorIndex << " [";
  for (const SnmpPDU& v : p.Variables) {
    *os << "\n  ";
    PrintTo(v, os);
  }
  *os << "]}";
}

}  // namespace tallyjet::snmp

#endif  // TALLYJET_TESTING_SNMP_PRINT_H_
