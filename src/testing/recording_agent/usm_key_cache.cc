/*
 * Finds users by name as indexes into a fixed list and localizes their keys per engine on demand,
 * keeping the results in a map.
 */
#include "testing/recording_agent/usm_key_cache.h"

namespace tallyjet::testing {

UsmKeyCache::UsmKeyCache(
    std::vector<std::shared_ptr<const snmp::UsmUser>> users)
    : users_(std::move(users)) {
  for (size_t i = 0; i < users_.size(); ++i) by_name_[users_[i]->name()] = i;
}

std::optional<size_t> UsmKeyCache::Find(std::string_view name) const {
  const auto it = by_name_.find(std::string(name));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

const snmp::LocalizedKeys& UsmKeyCache::Localized(
    size_t index, size_t engine, std::span<const uint8_t> engine_id) {
  // An index below users_.size() keeps the pairs apart: with 3 users, engine 1 and user 2 give 5,
  // engine 2 and user 0 give 6.
  const uint64_t key = engine * users_.size() + index;
  const auto it = localized_.find(key);
  if (it != localized_.end()) return it->second;
  return localized_.emplace(key, users_[index]->Localize(engine_id))
      .first->second;
}

}  // namespace tallyjet::testing
