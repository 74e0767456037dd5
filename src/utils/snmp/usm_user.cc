#include "utils/snmp/usm_user.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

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

// The length of the settings' digest and of its key (HMAC-SHA256).
constexpr size_t kDigestLength = 32;

// The key of every settings digest in this process: random bytes drawn at
// the first digest and never written anywhere. Empty if OpenSSL could not
// draw them.
const SecretBytes& DigestKey() {
  static const SecretBytes key = [] {
    SecretBytes k = SecretBytes::Zeros(kDigestLength);
    if (RAND_bytes(k.mutable_view().data(), static_cast<int>(k.size())) != 1) {
      ERR_clear_error();
      return SecretBytes();
    }
    return k;
  }();
  return key;
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// HMAC-SHA256 under DigestKey() of every field of `s`, in a fixed order,
// each as its length in eight bytes (big-endian) and then its bytes, so
// that no two different settings give the same input: a byte moved from
// one field to the next changes both lengths. The passwords go straight
// from the settings into the MAC, never through a buffer of ours. Empty if
// OpenSSL fails.
SecretBytes SettingsDigest(const UsmUserSettings& s) {
  static EVP_MAC* const hmac = [] {
    ERR_set_mark();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ERR_pop_to_mark();
    return mac;
  }();
  const SecretBytes& key = DigestKey();
  if (hmac == nullptr || key.empty()) return SecretBytes();
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(
      EVP_MAC_CTX_new(hmac), &EVP_MAC_CTX_free);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                       const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_end()};
  bool ok = ctx != nullptr &&
            EVP_MAC_init(ctx.get(), key.view().data(), key.size(), params);
  const auto put = [&](std::span<const uint8_t> field) {
    std::array<uint8_t, 8> length;
    uint64_t n = field.size();
    for (size_t i = length.size(); i-- > 0; n >>= 8) {
      length[i] = static_cast<uint8_t>(n & 0xff);
    }
    ok = ok && EVP_MAC_update(ctx.get(), length.data(), length.size());
    if (!field.empty()) {
      ok = ok && EVP_MAC_update(ctx.get(), field.data(), field.size());
    }
  };
  const auto put_enum = [&](auto value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    put(std::span(&byte, 1));
  };
  put(AsBytes(s.name));
  put_enum(s.level);
  put_enum(s.auth);
  put(AsBytes(s.auth_password));
  put_enum(s.priv);
  put(AsBytes(s.priv_password));
  put(AsBytes(s.context_name));
  put(s.context_engine_id);

  SecretBytes digest = SecretBytes::Zeros(kDigestLength);
  size_t written = 0;
  ok = ok &&
       EVP_MAC_final(ctx.get(), digest.mutable_view().data(), &written,
                     digest.size()) &&
       written == digest.size();
  if (ok) return digest;
  ERR_clear_error();
  return SecretBytes();
}

}  // namespace

std::optional<SecurityLevel> ParseSecurityLevel(std::string_view word) {
  for (SecurityLevel l :
       {SecurityLevel::kNoAuthNoPriv, SecurityLevel::kAuthNoPriv,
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
  if (s.name.size() > kMaxUserName)
    return Error("user name longer than 32 octets");
  std::shared_ptr<UsmUser> u(new UsmUser());
  u->settings_digest_ = SettingsDigest(s);
  u->name_ = s.name;
  u->level_ = s.level;
  u->context_name_ = s.context_name;
  u->context_engine_id_ = s.context_engine_id;
  if (s.level == SecurityLevel::kNoAuthNoPriv)
    return std::shared_ptr<const UsmUser>(u);

  if (s.auth == AuthProtocol::kNone) {
    return Error(std::string(Name(s.level)) +
                 " needs an authentication protocol");
  }
  if (s.auth_password.empty()) {
    return Error(std::string(Name(s.level)) +
                 " needs an authentication password");
  }
  Result<SecretBytes> auth_ku = PasswordToKey(s.auth, s.auth_password);
  if (!auth_ku.ok())
    return Error("authentication password: " + auth_ku.error().message());
  u->auth_ = s.auth;
  u->auth_ku_ = std::move(*auth_ku);
  if (s.level == SecurityLevel::kAuthNoPriv)
    return std::shared_ptr<const UsmUser>(u);

  if (s.priv == PrivProtocol::kNone)
    return Error("authPriv needs a privacy protocol");
  if (s.priv_password.empty())
    return Error("authPriv needs a privacy password");
  // The privacy key is made with the authentication protocol's hash.
  Result<SecretBytes> priv_ku = PasswordToKey(s.auth, s.priv_password);
  if (!priv_ku.ok())
    return Error("privacy password: " + priv_ku.error().message());
  u->priv_ = s.priv;
  u->priv_ku_ = std::move(*priv_ku);
  return std::shared_ptr<const UsmUser>(u);
}

std::shared_ptr<const UsmUser> UsmUser::AtMost(SecurityLevel level) const {
  std::shared_ptr<UsmUser> u(new UsmUser(*this));
  if (level < u->level_) {
    u->level_ = level;
    u->settings_digest_ = SecretBytes();
  }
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

bool UsmUser::MadeFrom(const UsmUserSettings& settings) const {
  if (settings_digest_.empty()) return false;
  const SecretBytes digest = SettingsDigest(settings);
  return digest.size() == settings_digest_.size() &&
         CRYPTO_memcmp(digest.view().data(), settings_digest_.view().data(),
                       digest.size()) == 0;
}

LocalizedKeys UsmUser::Localize(std::span<const uint8_t> engine_id) const {
  LocalizedKeys keys;
  if (auth_ != AuthProtocol::kNone)
    keys.auth = LocalizeKey(auth_, auth_ku_, engine_id);
  if (priv_ != PrivProtocol::kNone) {
    keys.priv = LocalizePrivKey(auth_, priv_, priv_ku_, engine_id);
  }
  return keys;
}

}  // namespace tallyjet::snmp
