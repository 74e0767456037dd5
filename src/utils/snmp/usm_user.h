// UsmUser: one SNMPv3 user as the User-based Security Model asks in its
// name: the user name, the security level, the protocols, and the keys
// made from the passwords. Making the keys is the slow step (a megabyte
// hashed per password), so a user is made once, when the command line or
// the config is read, and shared by every request that speaks as it.
//
//   UsmUserSettings s{.name = "monitor", .level = SecurityLevel::kAuthPriv,
//                     .auth = AuthProtocol::kSHA, .auth_password = "...",
//                     .priv = PrivProtocol::kAES, .priv_password = "..."};
//   Result<std::shared_ptr<const UsmUser>> user = UsmUser::Make(s);
//
// The passwords are not kept: only their keys, which wipe themselves when
// the user goes. No error text holds a password or a key. A config read
// again asks a user it already has whether it is still the one the config
// names (MadeFrom), and keeps it if so: a new user would cost the hashing
// again and, being another object, lose what the engine knows of each
// agent it has spoken to as that user. Errors of Make:
//   "user name missing" / "user name longer than 32 octets"
//   "authNoPriv needs an authentication password" (likewise authPriv)
//   "authPriv needs a privacy password"
//   "authentication password: <why>" / "privacy password: <why>"
// A made user is immutable and safe to share between threads.
#ifndef TALLYJET_UTILS_SNMP_USM_USER_H_
#define TALLYJET_UTILS_SNMP_USM_USER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"
#include "utils/snmp/snmp_value.h"
#include "utils/snmp/usm_keys.h"

namespace tallyjet::snmp {

enum class SecurityLevel : uint8_t { kNoAuthNoPriv, kAuthNoPriv, kAuthPriv };

// "noAuthNoPriv", "authNoPriv" or "authPriv", in any case; nothing for any
// other word.
std::optional<SecurityLevel> ParseSecurityLevel(std::string_view word);
std::string_view Name(SecurityLevel level);

// What a user is given as: the command line's or the config's fields.
struct UsmUserSettings {
  std::string name;
  SecurityLevel level = SecurityLevel::kNoAuthNoPriv;
  // The defaults of net-snmp's tools and of the usual exporter configs,
  // used when the level needs a protocol and none is named.
  AuthProtocol auth = AuthProtocol::kMD5;
  std::string auth_password;  // secret
  PrivProtocol priv = PrivProtocol::kDES;
  std::string priv_password;  // secret
  std::string context_name;
  Bytes context_engine_id;  // empty: the agent's own engine
};

// A user's keys for one engine, localized from the user's keys.
struct LocalizedKeys {
  SecretBytes auth;  // empty below authNoPriv
  SecretBytes priv;  // empty below authPriv
};

class UsmUser {
 public:
  static Result<std::shared_ptr<const UsmUser>> Make(
      const UsmUserSettings& settings);

  const std::string& name() const { return name_; }
  SecurityLevel level() const { return level_; }
  // kNone below the level that uses them.
  AuthProtocol auth() const { return auth_; }
  PrivProtocol priv() const { return priv_; }
  const std::string& context_name() const { return context_name_; }
  const Bytes& context_engine_id() const { return context_engine_id_; }

  // The keys for the engine `engine_id` (cheap: two short hashes; the
  // caller keeps them with what it knows of that engine).
  LocalizedKeys Localize(std::span<const uint8_t> engine_id) const;

  // The same user at a level no higher than `level`, its keys shared: a
  // client asks at authNoPriv to tell a wrong privacy password from an
  // agent that is gone.
  std::shared_ptr<const UsmUser> AtMost(SecurityLevel level) const;

  // Whether Make was given exactly `settings` for this user: every field
  // the same, both passwords included, whether the level uses them or not.
  // Cheap (one HMAC-SHA256 over the settings; no key is made). The user
  // keeps only that digest of the settings it was made from, under a key
  // drawn at random once per process, which tells nothing of a password to
  // anyone without the key. False for a user of AtMost that lowered the
  // level (it was made from no settings), and false for everything if
  // OpenSSL could not make the digest.
  bool MadeFrom(const UsmUserSettings& settings) const;

 private:
  UsmUser() = default;

  std::string name_;
  SecurityLevel level_ = SecurityLevel::kNoAuthNoPriv;
  AuthProtocol auth_ = AuthProtocol::kNone;
  PrivProtocol priv_ = PrivProtocol::kNone;
  SecretBytes auth_ku_;
  SecretBytes priv_ku_;
  std::string context_name_;
  Bytes context_engine_id_;
  // The digest of the settings Make was given; empty if it could not be
  // made, or for a user of AtMost of a lower level.
  SecretBytes settings_digest_;
};

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_USM_USER_H_
