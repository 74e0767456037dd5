// The usmStats objects: the counters of the user-based security model, one
// of which an agent's Report carries as its only variable when it refuses a
// message. Both ends of the exchange name them from this one table:
// UsmSecurity reads a refusal from the report's object, the recording agent
// writes the object of the refusal it makes.
//
//   std::optional<UsmStat> stat = UsmStatOf(report.Variables[0].Name);
//   if (stat == UsmStat::kUnknownEngineIDs) ...   // the engine is new
//
//   pdu.Variables.push_back({std::string(OidOf(UsmStat::kWrongDigests)),
//                            Asn1BER::kCounter32, Uint{count}});
//
// Constants only.
#ifndef TALLYJET_UTILS_SNMP_USM_STATS_H_
#define TALLYJET_UTILS_SNMP_USM_STATS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyjet::snmp {

// Numbered as their objects: usmStatsUnknownEngineIDs is
// .1.3.6.1.6.3.15.1.1.4.0.
enum class UsmStat : uint8_t {
  kUnsupportedSecLevels = 1,
  kNotInTimeWindows = 2,
  kUnknownUserNames = 3,
  kUnknownEngineIDs = 4,
  kWrongDigests = 5,
  kDecryptionErrors = 6,
};

struct UsmStatObject {
  UsmStat stat;
  std::string_view oid;   // the instance, as a variable's Name writes it
  std::string_view name;  // the object's name in its MIB
};

// In the order of UsmStat: kUsmStatObjects[n - 1] is the object of stat n.
inline constexpr std::array<UsmStatObject, 6> kUsmStatObjects = {{
    {UsmStat::kUnsupportedSecLevels, ".1.3.6.1.6.3.15.1.1.1.0",
     "usmStatsUnsupportedSecLevels"},
    {UsmStat::kNotInTimeWindows, ".1.3.6.1.6.3.15.1.1.2.0",
     "usmStatsNotInTimeWindows"},
    {UsmStat::kUnknownUserNames, ".1.3.6.1.6.3.15.1.1.3.0",
     "usmStatsUnknownUserNames"},
    {UsmStat::kUnknownEngineIDs, ".1.3.6.1.6.3.15.1.1.4.0",
     "usmStatsUnknownEngineIDs"},
    {UsmStat::kWrongDigests, ".1.3.6.1.6.3.15.1.1.5.0", "usmStatsWrongDigests"},
    {UsmStat::kDecryptionErrors, ".1.3.6.1.6.3.15.1.1.6.0",
     "usmStatsDecryptionErrors"},
}};
static_assert(
    [] {
      for (size_t i = 0; i < kUsmStatObjects.size(); ++i) {
        if (static_cast<size_t>(kUsmStatObjects[i].stat) != i + 1) {
          return false;
        }
      }
      return true;
    }(),
    "kUsmStatObjects[n - 1] must be UsmStat n");

constexpr const UsmStatObject& ObjectOf(UsmStat stat) {
  return kUsmStatObjects[static_cast<size_t>(stat) - 1];
}
constexpr std::string_view OidOf(UsmStat stat) { return ObjectOf(stat).oid; }
constexpr std::string_view NameOf(UsmStat stat) { return ObjectOf(stat).name; }

// The stat whose object is `oid`, written exactly as OidOf writes it (a
// leading dot, the instance .0); nullopt for any other object.
constexpr std::optional<UsmStat> UsmStatOf(std::string_view oid) {
  for (const UsmStatObject& object : kUsmStatObjects) {
    if (object.oid == oid) return object.stat;
  }
  return std::nullopt;
}

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_USM_STATS_H_
