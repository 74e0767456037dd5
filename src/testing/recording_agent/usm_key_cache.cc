#include "testing/recording_agent/usm_key_cache.h"

namespace tallyjet::testing {

UsmKeyCache::UsmKeyCache(std::vector<AgentUser> users)
    : users_(std::move(users)) {
  for (size_t i = 0; i < users_.size(); ++i) by_name_[users_[i].name] = i;
}

const AgentUser* UsmKeyCache::Find(std::string_view name) const {
  const auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &users_[it->second];
}

const UsmKeyCache::Keys& UsmKeyCache::Localized(
    const AgentUser& user, size_t engine, std::span<const uint8_t> engine_id) {
  const auto index = static_cast<uint64_t>(&user - users_.data());
  const uint64_t key = engine * users_.size() + index;
  const auto it = localized_.find(key);
  if (it != localized_.end()) return it->second;
  Keys& keys = localized_[key];
  if (user.auth != snmp::AuthProtocol::kNone) {
    keys.auth = snmp::LocalizeKey(user.auth, user.auth_ku, engine_id);
  }
  if (user.priv != snmp::PrivProtocol::kNone) {
    keys.priv =
        snmp::LocalizePrivKey(user.auth, user.priv, user.priv_ku, engine_id);
  }
  return keys;
}

}  // namespace tallyjet::testing
