/*
 * Looks keys up without adding them, unlike operator[], and turns a JSON exception into the empty
 * text.
 */
#include "tjlog/fields.h"

namespace tallyjet::tjlog {

const nlohmann::json* Fields::Find(const std::string& key) const {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

std::string Fields::String() const {
  try {
    return nlohmann::json(map_).dump();
  } catch (const nlohmann::json::exception&) {
    return "";
  }
}

}  // namespace tallyjet::tjlog
