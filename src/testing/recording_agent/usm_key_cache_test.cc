#include <chrono>

#include <gtest/gtest.h>

#include "testing/recording_agent/usm_key_cache.h"

namespace tallyjet::testing {
namespace {

using snmp::AuthProtocol;
using snmp::PrivProtocol;

const snmp::Bytes kEngineA = {0x80, 0x00, 0x1f, 0x88, 0x05, 'a'};
const snmp::Bytes kEngineB = {0x80, 0x00, 0x1f, 0x88, 0x05, 'b'};

std::vector<AgentUser> Users() {
  std::vector<AgentUser> users;
  for (const char* text : {"watcher", "ops:SHA:sekrit-one",
                           "cisco:MD5:sekrit-one:AES-256-C:"
                           "sekrit-two"}) {
    users.push_back(*ParseAgentUser(text));
  }
  return users;
}

bool Same(const snmp::SecretBytes& a, const snmp::SecretBytes& b) {
  return std::equal(a.view().begin(), a.view().end(), b.view().begin(),
                    b.view().end());
}

TEST(UsmKeyCache, FindsUsersByName) {
  UsmKeyCache cache(Users());
  ASSERT_NE(cache.Find("ops"), nullptr);
  EXPECT_EQ(cache.Find("ops")->auth, AuthProtocol::kSHA);
  EXPECT_EQ(cache.Find("nobody"), nullptr);
  EXPECT_EQ(cache.Find(""), nullptr);
}

TEST(UsmKeyCache, LocalizesOncePerEngineAndUser) {
  UsmKeyCache cache(Users());
  const AgentUser& cisco = *cache.Find("cisco");
  const UsmKeyCache::Keys& a = cache.Localized(cisco, 0, kEngineA);
  EXPECT_TRUE(Same(
      a.auth, snmp::LocalizeKey(AuthProtocol::kMD5, cisco.auth_ku, kEngineA)));
  EXPECT_TRUE(Same(
      a.priv, snmp::LocalizePrivKey(AuthProtocol::kMD5, PrivProtocol::kAES256C,
                                    cisco.priv_ku, kEngineA)));
  EXPECT_EQ(&cache.Localized(cisco, 0, kEngineA), &a);
  EXPECT_EQ(cache.localized_count(), 1u);

  const UsmKeyCache::Keys& b = cache.Localized(cisco, 1, kEngineB);
  EXPECT_FALSE(Same(a.auth, b.auth));
  const UsmKeyCache::Keys& ops =
      cache.Localized(*cache.Find("ops"), 0, kEngineA);
  EXPECT_FALSE(ops.auth.empty());
  EXPECT_TRUE(ops.priv.empty());
  EXPECT_EQ(cache.localized_count(), 3u);
  EXPECT_EQ(&cache.Localized(cisco, 0, kEngineA), &a);  // kept across growth
}

TEST(UsmKeyCache, AFleetCostsAShortHashPerAddress) {
  // Were the password hashed again per engine (a megabyte each), 2,000
  // engines would take seconds; localizing takes microseconds each.
  UsmKeyCache cache(Users());
  const AgentUser& ops = *cache.Find("ops");
  const auto start = std::chrono::steady_clock::now();
  snmp::Bytes id = kEngineA;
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
