// UsmKeyCache: the recording agent's SNMPv3 users, found by name, and their
// keys localized to each engine that serves them, made on first use and
// kept.
//
//   UsmKeyCache cache(std::move(users));
//   const AgentUser* user = cache.Find("ops");
//   if (user == nullptr) ... usmStatsUnknownUserNames ...
//   const UsmKeyCache::Keys& keys = cache.Localized(*user, engine, engine_id);
//   snmp::Verify(user->auth, keys.auth, ...);
//
// A user's Ku is made once, with the user (a megabyte hashed per password);
// localizing it to an engine hashes a few dozen bytes (another megabyte for
// the Cisco key extension, kAES192C and kAES256C). A fleet of thousands of
// addresses thus costs one short hash per address and user that is
// actually asked, and one set of keys kept for each.
//
// Not thread-safe: one thread (the server's) uses a cache. The keys wipe
// themselves when the cache goes.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_USM_KEY_CACHE_H_
#define TALLYJET_TESTING_RECORDING_AGENT_USM_KEY_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testing/recording_agent/agent_user.h"
#include "utils/snmp/usm_crypto.h"

namespace tallyjet::testing {

class UsmKeyCache {
 public:
  struct Keys {
    snmp::SecretBytes auth;  // empty for a user without authentication
    snmp::SecretBytes priv;  // empty for a user without privacy
  };

  // REQUIRES: no two users share a name.
  explicit UsmKeyCache(std::vector<AgentUser> users);
  UsmKeyCache(const UsmKeyCache&) = delete;
  UsmKeyCache& operator=(const UsmKeyCache&) = delete;

  // The user named `name`; nullptr when there is none. The pointer lives
  // as long as the cache.
  const AgentUser* Find(std::string_view name) const;

  // The keys of `user` (one of Find's) for the engine numbered `engine`,
  // whose ID is `engine_id`: localized on the first call for that pair, then
  // the same keys. The reference lives as long as the cache.
  const Keys& Localized(const AgentUser& user, size_t engine,
                        std::span<const uint8_t> engine_id);

  // How many (engine, user) pairs have keys kept.
  size_t localized_count() const { return localized_.size(); }

 private:
  const std::vector<AgentUser> users_;
  std::unordered_map<std::string, size_t> by_name_;  // index into users_
  // Keyed by engine * users_.size() + the user's index.
  std::unordered_map<uint64_t, Keys> localized_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_USM_KEY_CACHE_H_
