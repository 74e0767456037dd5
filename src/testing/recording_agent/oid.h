// Oid: an object identifier as its list of sub-identifiers, for lookups in
// a recording.
//
// std::vector's ordering is the order SNMP walks a MIB in: sub-identifier by
// sub-identifier, numerically, with an identifier before everything under it
// (.1.3.6.1.2 < .1.3.6.1.2.1 < .1.3.6.1.10). Plain values; no state.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_OID_H_
#define TALLYJET_TESTING_RECORDING_AGENT_OID_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyjet::testing {

using Oid = std::vector<uint64_t>;

// Reads dotted decimal text, leading dot optional ("1.3.6.1" or ".1.3.6.1"),
// into `out`, reusing its capacity. False, with `out` unspecified, when the
// text is empty, has an empty or non-numeric sub-identifier, or one over 64
// bits.
bool ParseOid(std::string_view text, Oid& out);

// ".1.3.6.1": the dotted form with a leading dot, as SnmpPDU names are.
std::string FormatOid(const Oid& oid);

// True when `oid` equals `prefix` or lies under it.
bool HasPrefix(const Oid& oid, const Oid& prefix);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_OID_H_
