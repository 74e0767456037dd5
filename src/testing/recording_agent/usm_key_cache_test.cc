/*
 * Checks the cache against three users of differing security: lookup by name, one localization per
 * engine and user, and the cost of many engines. Identity is tested by comparing the addresses of
 * returned references, and correctness by localizing the same user directly, outside the cache.
 */
#include "testing/recording_agent/usm_key_cache.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "testing/hex.h"

#include "testing/recording_agent/agent_user.h"

namespace tallyjet::testing {
namespace {

const snmp::Bytes kEngineA = {0x80, 0x00, 0x1f, 0x88, 0x05, 'a'};
const snmp::Bytes kEngineB = {0x80, 0x00, 0x1f, 0x88, 0x05, 'b'};

// The order fixes the indexes the tests rely on: watcher 0, ops 1, cisco 2. The dereference takes
// for granted that each text parses.
std::vector<std::shared_ptr<const snmp::UsmUser>> Users() {
  std::vector<std::shared_ptr<const snmp::UsmUser>> users;
  for (const char* text : {"watcher", "ops:SHA:sekrit-one",
                           "cisco:MD5:sekrit-one:AES-256-C:sekrit-two"}) {
    users.push_back(*ParseAgentUser(text));
  }
  return users;
}


TEST(UsmKeyCache, FindsUsersByName) {
  UsmKeyCache cache(Users());
  ASSERT_EQ(cache.Find("ops"), 1u);
  EXPECT_EQ(cache.user(1).name(), "ops");
  EXPECT_EQ(cache.Find("nobody"), std::nullopt);
  EXPECT_EQ(cache.Find(""), std::nullopt);
}

TEST(UsmKeyCache, LocalizesOncePerEngineAndUser) {
  UsmKeyCache cache(Users());
  const size_t cisco = *cache.Find("cisco");
  const snmp::LocalizedKeys& a = cache.Localized(cisco, 0, kEngineA);
  const snmp::LocalizedKeys want = cache.user(cisco).Localize(kEngineA);
  EXPECT_TRUE(Same(a.auth, want.auth));
  EXPECT_TRUE(Same(a.priv, want.priv));
  // MD5 yields 16 bytes, so 32 here means the key was extended for AES-256.
  EXPECT_EQ(a.priv.size(), 32u);
  EXPECT_EQ(&cache.Localized(cisco, 0, kEngineA), &a);
  EXPECT_EQ(cache.localized_count(), 1u);

  const snmp::LocalizedKeys& b = cache.Localized(cisco, 1, kEngineB);
  EXPECT_FALSE(Same(a.auth, b.auth));
  const snmp::LocalizedKeys& ops =
      cache.Localized(*cache.Find("ops"), 0, kEngineA);
  // The user ops has an authentication password but no privacy part, so only one of its keys is
  // filled.
  EXPECT_FALSE(ops.auth.empty());
  EXPECT_TRUE(ops.priv.empty());
  EXPECT_EQ(cache.localized_count(), 3u);
  EXPECT_EQ(&cache.Localized(cisco, 0, kEngineA), &a);  // kept across growth
}

TEST(UsmKeyCache, AFleetCostsAShortHashPerAddress) {
  // Were the password hashed again per engine (a megabyte each), 2,000
  // engines would take seconds; localizing takes microseconds each.
  UsmKeyCache cache(Users());
  const size_t ops = *cache.Find("ops");
  const auto start = std::chrono::steady_clock::now();
  snmp::Bytes id = kEngineA;
  // Two bytes are added to the six of kEngineA to hold the engine number, high byte first: engine
  // 1999 (0x07CF) ends in 0x07, 0xCF, so no two engines share an ID.
  id.resize(8);
  for (size_t engine = 0; engine < 2000; ++engine) {
    id[6] = static_cast<uint8_t>(engine >> 8);
    id[7] = static_cast<uint8_t>(engine);
    cache.Localized(ops, engine, id);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(cache.localized_count(), 2000u);
}

}  // namespace
}  // namespace tallyjet::testing
