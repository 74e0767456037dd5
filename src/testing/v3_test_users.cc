/*
 * Builds the table of test users by crossing two word lists, and turns a user into net-snmp
 * command-line options. The path for a correct request runs from a V3TestUser through its security
 * level and protocol names to NetSnmpAskArgs, which tests also call directly to compose wrong
 * requests.
 */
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
// The kNone entry yields the "<auth>-none" users. The list above has no such entry, so no user
// gets privacy without authentication.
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

// Built once, on the first call, and never deleted, so the reference stays valid until the program
// ends.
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

// Authentication is looked at first: a user with privacy alone would count as noAuthNoPriv.
std::string_view SecurityLevelName(const V3TestUser& user) {
  if (user.auth == snmp::AuthProtocol::kNone) return "noAuthNoPriv";
  return user.priv == snmp::PrivProtocol::kNone ? "authNoPriv" : "authPriv";
}

// Does not check that level and protocols fit together, which the refusal tests rely on. An empty
// protocol leaves out its password option as well.
std::string NetSnmpAskArgs(const std::string& name, const std::string& level,
                           const std::string& auth, const std::string& priv,
                           const std::string& auth_password,
                           const std::string& priv_password) {
  std::string args = fmt::format("-v3 -u {} -l {}", name, level);
  if (!auth.empty()) args += fmt::format(" -a {} -A {}", auth, auth_password);
  if (!priv.empty()) args += fmt::format(" -x {} -X {}", priv, priv_password);
  return args;
}

std::string NetSnmpSecurityArgs(const V3TestUser& user) {
  return NetSnmpAskArgs(user.name, std::string(SecurityLevelName(user)),
                        user.auth == snmp::AuthProtocol::kNone
                            ? ""
                            : std::string(snmp::Name(user.auth)),
                        user.priv == snmp::PrivProtocol::kNone
                            ? ""
                            : std::string(snmp::Name(user.priv)));
}

}  // namespace tallyjet::testing
