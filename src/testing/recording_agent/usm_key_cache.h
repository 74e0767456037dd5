// UsmKeyCache: the recording agent's SNMPv3 users, found by name, and their
// keys localized to each engine that serves them, made on first use and
// kept.
//
//   UsmKeyCache cache(std::move(users));
//   std::optional<size_t> user = cache.Find("ops");
//   if (!user) ... usmStatsUnknownUserNames ...
//   const snmp::LocalizedKeys& keys = cache.Localized(*user, engine, id);
//   snmp::Verify(cache.user(*user).auth(), keys.auth, ...);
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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/snmp/usm_user.h"

namespace tallyjet::testing {

class UsmKeyCache {
 public:
  // REQUIRES: no two users share a name.
  explicit UsmKeyCache(std::vector<std::shared_ptr<const snmp::UsmUser>> users);
  UsmKeyCache(const UsmKeyCache&) = delete;
  UsmKeyCache& operator=(const UsmKeyCache&) = delete;

  // The number of the user named `name`; nullopt when there is none.
  std::optional<size_t> Find(std::string_view name) const;
  // REQUIRES: `index` is one of Find's.
  const snmp::UsmUser& user(size_t index) const { return *users_[index]; }

  // The keys of user `index` for the engine numbered `engine`, whose ID is
  // `engine_id`: localized on the first call for that pair, then the same
  // keys. The reference lives as long as the cache.
  const snmp::LocalizedKeys& Localized(size_t index, size_t engine,
                                       std::span<const uint8_t> engine_id);

  // How many (engine, user) pairs have keys kept.
  size_t localized_count() const { return localized_.size(); }

 private:
  const std::vector<std::shared_ptr<const snmp::UsmUser>> users_;
  std::unordered_map<std::string, size_t> by_name_;  // index into users_
  // Keyed by engine * users_.size() + the user's index.
  std::unordered_map<uint64_t, snmp::LocalizedKeys> localized_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_USM_KEY_CACHE_H_
