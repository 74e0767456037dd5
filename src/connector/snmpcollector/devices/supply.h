// Supply: one supply of a printer (a toner, a drum, a waste bin ...), as a
// consumer of the device definitions builds it, and its JSON form.
//
//   Supply s{.oidSupplyIndex = 1, .oidColorantIndex = 1, .Type = "toner",
//            .Description = "Black Cartridge HP CF400X"};
//   def.EnhanceSuppliesFunc(handle, supplies);   // part number, serial ...
//   std::string json = SupplyJSON(s);
//
// JSON keys, in field order: "type", "colorant", "description", "capacity",
// "level" (always written); "partNo", "serial", "manufacturer",
// "installTime" (left out when empty); "pagesRemaining" (left out when 0);
// "vendor" (left out when empty). The two index fields and Class are never
// written.
//
// A plain value; no state. Texts from a device may hold bytes that are not
// UTF-8; SupplyJSON writes each such byte as U+FFFD.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_SUPPLY_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_SUPPLY_H_

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tallyjet::snmpcollector::devices {

struct Supply {
  // Set by whoever builds the record; the HP hook builds its pages-remaining
  // identifier from the supply index.
  int oidSupplyIndex = 0;
  // 0 means that the supply has no colorant; the hooks then skip their
  // per-colorant lookups.
  int oidColorantIndex = 0;
  std::string Type{};
  std::string Colorant{};
  std::string Description{};  // input of part-number extraction
  int64_t Capacity = 0;
  int64_t Level = 0;
  std::string Class{};
  std::string PartNo{};
  std::string Serial{};
  std::string Manufacturer{};
  std::string InstallTime{};  // RFC 3339, "2019-03-15T00:00:00Z"
  // -4: the device has no such value; -5: the lookup failed.
  int64_t PagesRemaining = 0;
  std::map<std::string, std::string> Vendor{};

  friend bool operator==(const Supply&, const Supply&) = default;
};

// Writes `s` as a JSON object with the keys in field order (see above).
void to_json(nlohmann::ordered_json& j, const Supply& s);

// `s` as compact JSON text. Never throws.
std::string SupplyJSON(const Supply& s);

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_SUPPLY_H_
