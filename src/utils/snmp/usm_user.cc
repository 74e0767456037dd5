#include "utils/snmp/usm_user.h"

#include <algorithm>
#include <cctype>


namespace tallyjet::snmp {
namespace {

bool SameWord(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The longest user name the security parameters carry (RFC 3414 2.4).
constexpr size_t kMaxUserName = 32;

}  // namespace

std::optional<SecurityLevel> ParseSecurityLevel(std::string_view word) {
  for (SecurityLevel l : {SecurityLevel::kNoAuthNoPriv, SecurityLevel::kAuthNoPriv,
                          SecurityLevel::kAuthPriv}) {
    if (SameWord(word, Name(l))) return l;
  }
  return std::nullopt;
}

std::string_view Name(SecurityLevel level) {
  switch (level) {
    case SecurityLevel::kNoAuthNoPriv:
      return "noAuthNoPriv";
    case SecurityLevel::kAuthNoPriv:
      return "authNoPriv";
    case SecurityLevel::kAuthPriv:
      return "authPriv";
  }
  return "?";
}

Result<std::shared_ptr<const UsmUser>> UsmUser::Make(const UsmUserSettings& s) {
  if (s.name.empty()) return Error("user name missing");
  if (s.name.size() > kMaxUserName) return Error("user name longer than 32 octets");
  std::shared_ptr<UsmUser> u(new UsmUser());
  u->name_ = s.name;
  u->level_ = s.level;
  u->context_name_ = s.context_name;
  u->context_engine_id_ = s.context_engine_id;
  if (s.level == SecurityLevel::kNoAuthNoPriv) return std::shared_ptr<const UsmUser>(u);

  if (s.auth == AuthProtocol::kNone) {
    return Error(std::string(Name(s.level)) + " needs an authentication protocol");
  }
  if (s.auth_password.empty()) {
    return Error(std::string(Name(s.level)) + " needs an authentication password");
  }
  Result<SecretBytes> auth_ku = PasswordToKey(s.auth, s.auth_password);
  if (!auth_ku.ok()) return Error("authentication password: " + auth_ku.error().message());
  u->auth_ = s.auth;
  u->auth_ku_ = std::move(*auth_ku);
  if (s.level == SecurityLevel::kAuthNoPriv) return std::shared_ptr<const UsmUser>(u);

  if (s.priv == PrivProtocol::kNone) return Error("authPriv needs a privacy protocol");
  if (s.priv_password.empty()) return Error("authPriv needs a privacy password");
  // The privacy key is made with the authentication protocol's hash.
  Result<SecretBytes> priv_ku = PasswordToKey(s.auth, s.priv_password);
  if (!priv_ku.ok()) return Error("privacy password: " + priv_ku.error().message());
  u->priv_ = s.priv;
  u->priv_ku_ = std::move(*priv_ku);
  return std::shared_ptr<const UsmUser>(u);
}

std::shared_ptr<const UsmUser> UsmUser::AtMost(SecurityLevel level) const {
  std::shared_ptr<UsmUser> u(new UsmUser(*this));
  if (level < u->level_) u->level_ = level;
  if (u->level_ != SecurityLevel::kAuthPriv) {
    u->priv_ = PrivProtocol::kNone;
    u->priv_ku_ = SecretBytes();
  }
  if (u->level_ == SecurityLevel::kNoAuthNoPriv) {
    u->auth_ = AuthProtocol::kNone;
    u->auth_ku_ = SecretBytes();
  }
  return u;
}

LocalizedKeys UsmUser::Localize(std::span<const uint8_t> engine_id) const {
  LocalizedKeys keys;
  if (auth_ != AuthProtocol::kNone) keys.auth = LocalizeKey(auth_, auth_ku_, engine_id);
  if (priv_ != PrivProtocol::kNone) {
    keys.priv = LocalizePrivKey(auth_, priv_, priv_ku_, engine_id);
  }
  return keys;
}

}  // namespace tallyjet::snmp
