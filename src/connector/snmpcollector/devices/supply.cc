#include "connector/snmpcollector/devices/supply.h"

namespace tallyjet::snmpcollector::devices {

void to_json(nlohmann::ordered_json& j, const Supply& s) {
  j = nlohmann::ordered_json::object();
  j["type"] = s.Type;
  j["colorant"] = s.Colorant;
  j["description"] = s.Description;
  j["capacity"] = s.Capacity;
  j["level"] = s.Level;
  if (!s.PartNo.empty()) j["partNo"] = s.PartNo;
  if (!s.Serial.empty()) j["serial"] = s.Serial;
  if (!s.Manufacturer.empty()) j["manufacturer"] = s.Manufacturer;
  if (!s.InstallTime.empty()) j["installTime"] = s.InstallTime;
  if (s.PagesRemaining != 0) j["pagesRemaining"] = s.PagesRemaining;
  if (!s.Vendor.empty()) j["vendor"] = s.Vendor;
}

std::string SupplyJSON(const Supply& s) {
  // Replacing invalid UTF-8 instead of throwing is what makes this total:
  // descriptions and serials come from the device unchecked.
  return nlohmann::ordered_json(s).dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tallyjet::snmpcollector::devices
