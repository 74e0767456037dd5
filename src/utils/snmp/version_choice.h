// VersionChoice: the SNMP version a user asks a printer in, as the command
// line and the exporter's auths name it: "auto", "v2c", "v1" or "v3" (also
// "3"); v3 speaks as a user of the User-based Security Model and never falls
// back to a community. kAuto asks
// in v2c and, when the printer does not answer v2c (agents that speak only
// v1 drop such a request without a word), asks again in v1; the readout
// session does that falling back, once for a whole readout.
#ifndef TALLYJET_UTILS_SNMP_VERSION_CHOICE_H_
#define TALLYJET_UTILS_SNMP_VERSION_CHOICE_H_

#include <optional>
#include <string_view>

#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp {

enum class VersionChoice { kAuto, kV2c, kV1, kV3 };

// The version a readout's first request goes out in.
constexpr SnmpVersion FirstVersion(VersionChoice choice) {
  switch (choice) {
    case VersionChoice::kV1:
      return SnmpVersion::kV1;
    case VersionChoice::kV3:
      return SnmpVersion::kV3;
    case VersionChoice::kAuto:
    case VersionChoice::kV2c:
      break;
  }
  return SnmpVersion::kV2c;
}

// "auto", "v2c", "v1", "v3" or "3"; nothing for any other word.
constexpr std::optional<VersionChoice> ParseVersionChoice(std::string_view word) {
  if (word == "auto") return VersionChoice::kAuto;
  if (word == "v2c") return VersionChoice::kV2c;
  if (word == "v1") return VersionChoice::kV1;
  if (word == "v3" || word == "3") return VersionChoice::kV3;
  return std::nullopt;
}

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_VERSION_CHOICE_H_
