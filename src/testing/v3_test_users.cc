#include "testing/v3_test_users.h"

#include <utility>

#include <fmt/format.h>

namespace tallyjet::testing {
namespace {

// The user-name word of each protocol.
constexpr std::pair<snmp::AuthProtocol, const char*> kAuths[] = {
    {snmp::AuthProtocol::kMD5, "md5"},
    {snmp::AuthProtocol::kSHA, "sha"},
    {snmp::AuthProtocol::kSHA224, "sha224"},
    {snmp::AuthProtocol::kSHA256, "sha256"},
    {snmp::AuthProtocol::kSHA384, "sha384"},
    {snmp::AuthProtocol::kSHA512, "sha512"},
};
constexpr std::pair<snmp::PrivProtocol, const char*> kPrivs[] = {
    {snmp::PrivProtocol::kNone, "none"},
    {snmp::PrivProtocol::kDES, "des"},
    {snmp::PrivProtocol::kAES, "aes"},
    {snmp::PrivProtocol::kAES192, "aes192"},
    {snmp::PrivProtocol::kAES256, "aes256"},
    {snmp::PrivProtocol::kAES192C, "aes192c"},
    {snmp::PrivProtocol::kAES256C, "aes256c"},
};

}  // namespace

const std::vector<V3TestUser>& V3TestUsers() {
  static const std::vector<V3TestUser>* const kUsers = [] {
    auto* users = new std::vector<V3TestUser>{{"noauth"}};
    for (const auto& [auth, auth_word] : kAuths) {
      for (const auto& [priv, priv_word] : kPrivs) {
        users->push_back(
            {fmt::format("{}-{}", auth_word, priv_word), auth, priv});
      }
    }
    return users;
  }();
  return *kUsers;
}

std::string_view SecurityLevelName(const V3TestUser& user) {
  if (user.auth == snmp::AuthProtocol::kNone) return "noAuthNoPriv";
  return user.priv == snmp::PrivProtocol::kNone ? "authNoPriv" : "authPriv";
}

std::string NetSnmpSecurityArgs(const V3TestUser& user) {
  std::string args =
      fmt::format("-v3 -u {} -l {}", user.name, SecurityLevelName(user));
  if (user.auth != snmp::AuthProtocol::kNone) {
    args += fmt::format(" -a {} -A {}", snmp::Name(user.auth), kV3AuthPassword);
  }
  if (user.priv != snmp::PrivProtocol::kNone) {
    args += fmt::format(" -x {} -X {}", snmp::Name(user.priv), kV3PrivPassword);
  }
  return args;
}

}  // namespace tallyjet::testing
