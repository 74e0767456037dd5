// VersionChoice: the SNMP version a user asks a printer in, as the command
// line and the exporter's auths name it: "auto", "v2c" or "v1". kAuto asks
// in v2c and, when the printer does not answer v2c (agents that speak only
// v1 drop such a request without a word), asks again in v1; the readout
// session does that falling back, once for a whole readout.
#ifndef TALLYJET_UTILS_SNMP_VERSION_CHOICE_H_
#define TALLYJET_UTILS_SNMP_VERSION_CHOICE_H_

#include <optional>
#include <string_view>

#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp {

enum class VersionChoice { kAuto, kV2c, kV1 };

// The version a readout's first request goes out in.
constexpr SnmpVersion FirstVersion(VersionChoice choice) {
  return choice == VersionChoice::kV1 ? SnmpVersion::kV1 : SnmpVersion::kV2c;
}

// "auto", "v2c" or "v1"; nothing for any other word.
constexpr std::optional<VersionChoice> ParseVersionChoice(std::string_view word) {
  if (word == "auto") return VersionChoice::kAuto;
  if (word == "v2c") return VersionChoice::kV2c;
  if (word == "v1") return VersionChoice::kV1;
  return std::nullopt;
}

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_VERSION_CHOICE_H_
