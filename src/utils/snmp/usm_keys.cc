// SNMPv3 user-based security: protocol names, keys and message digests.
//
// Digests and the HMAC are fetched from OpenSSL once per process: the
// EVP_sha1() style getters look the algorithm up again at every use, and the
// digest of every message would pay for that.

#include "utils/snmp/usm_keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace tallyjet::snmp {
namespace {

constexpr size_t kProtocols = 7;  // each enum's kNone and six more

// net-snmp refuses shorter passwords, and so do we: a key made from one is
// easily guessed.
constexpr size_t kMinPasswordLength = 8;
// The password is hashed repeated to this length, in blocks of kBlock.
constexpr size_t kExpandedPassword = 1024 * 1024;
constexpr size_t kBlock = 64;

template <typename Protocol>
struct ProtocolWord {
  std::string_view text;
  Protocol protocol;
};

constexpr ProtocolWord<AuthProtocol> kAuthWords[] = {
    {"MD5", AuthProtocol::kMD5},        {"SHA", AuthProtocol::kSHA},
    {"SHA1", AuthProtocol::kSHA},       {"SHA-1", AuthProtocol::kSHA},
    {"SHA-224", AuthProtocol::kSHA224}, {"SHA224", AuthProtocol::kSHA224},
    {"SHA-256", AuthProtocol::kSHA256}, {"SHA256", AuthProtocol::kSHA256},
    {"SHA-384", AuthProtocol::kSHA384}, {"SHA384", AuthProtocol::kSHA384},
    {"SHA-512", AuthProtocol::kSHA512}, {"SHA512", AuthProtocol::kSHA512},
};
constexpr ProtocolWord<PrivProtocol> kPrivWords[] = {
    {"DES", PrivProtocol::kDES},           {"AES", PrivProtocol::kAES},
    {"AES-128", PrivProtocol::kAES},       {"AES128", PrivProtocol::kAES},
    {"AES-192", PrivProtocol::kAES192},    {"AES192", PrivProtocol::kAES192},
    {"AES-256", PrivProtocol::kAES256},    {"AES256", PrivProtocol::kAES256},
    {"AES-192-C", PrivProtocol::kAES192C}, {"AES192C", PrivProtocol::kAES192C},
    {"AES-256-C", PrivProtocol::kAES256C}, {"AES256C", PrivProtocol::kAES256C},
};

// Whether `word` is `upper`, a word in capitals, in any case.
bool SameWord(std::string_view upper, std::string_view word) {
  return std::equal(upper.begin(), upper.end(), word.begin(), word.end(),
                    [](char u, char c) {
                      return u == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                    });
}

template <typename Protocol>
std::optional<Protocol> LookupWord(
    std::span<const ProtocolWord<Protocol>> words, std::string_view word) {
  for (const ProtocolWord<Protocol>& w : words) {
    if (SameWord(w.text, word)) return w.protocol;
  }
  return std::nullopt;
}

size_t AuthIndex(AuthProtocol p) { return static_cast<size_t>(p); }

// The hash of `p`, fetched at first use; nullptr for kNone or a hash this
// OpenSSL does not give (MD5 under a FIPS-only configuration).
const EVP_MD* Digest(AuthProtocol p) {
  static const std::array<EVP_MD*, kProtocols> digests = [] {
    ERR_set_mark();  // a hash that cannot be fetched is no caller's error
    std::array<EVP_MD*, kProtocols> d{};
    constexpr const char* kNames[] = {"MD5",      "SHA1",     "SHA2-224",
                                      "SHA2-256", "SHA2-384", "SHA2-512"};
    for (size_t i = 1; i < kProtocols; ++i) {
      d[i] = EVP_MD_fetch(nullptr, kNames[i - 1], nullptr);
    }
    ERR_pop_to_mark();
    return d;
  }();
  return digests[AuthIndex(p)];
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext NewDigestContext() {
  return DigestContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
}

// The hash of `parts` one after the other; empty if OpenSSL fails.
SecretBytes HashParts(const EVP_MD* md,
                      std::initializer_list<std::span<const uint8_t>> parts) {
  DigestContext ctx = NewDigestContext();
  SecretBytes out = SecretBytes::Zeros(EVP_MD_get_size(md));
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr);
  for (std::span<const uint8_t> part : parts) {
    ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size());
  }
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.mutable_view().data(), nullptr);
  if (ok) return out;
  ERR_clear_error();
  return SecretBytes();
}

// The hash of `password` repeated to kExpandedPassword bytes. Every block
// is built in a buffer on the stack, wiped afterwards.
// REQUIRES: !password.empty()
SecretBytes HashExpanded(const EVP_MD* md, std::span<const uint8_t> password) {
  DigestContext ctx = NewDigestContext();
  SecretBytes out = SecretBytes::Zeros(EVP_MD_get_size(md));
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr);
  std::array<uint8_t, kBlock> block;
  size_t at = 0;
  for (size_t done = 0; ok && done < kExpandedPassword; done += kBlock) {
    for (uint8_t& b : block) {
      b = password[at];
      at = at + 1 == password.size() ? 0 : at + 1;
    }
    ok = EVP_DigestUpdate(ctx.get(), block.data(), block.size());
  }
  OPENSSL_cleanse(block.data(), block.size());
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.mutable_view().data(), nullptr);
  if (ok) return out;
  ERR_clear_error();
  return SecretBytes();
}

// One HMAC context per protocol for each thread, made at its first use and
// freed, which wipes it, when the thread ends. Setting a context's digest
// looks the digest up by name, which a context per message would repeat.
class MacContexts {
 public:
  MacContexts() = default;
  MacContexts(const MacContexts&) = delete;
  MacContexts& operator=(const MacContexts&) = delete;
  ~MacContexts() {
    for (EVP_MAC_CTX* ctx : contexts_) EVP_MAC_CTX_free(ctx);
  }

  // nullptr when OpenSSL gives no HMAC with that digest.
  EVP_MAC_CTX* For(AuthProtocol p) {
    EVP_MAC_CTX*& ctx = contexts_[AuthIndex(p)];
    if (ctx != nullptr || Digest(p) == nullptr) return ctx;
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (hmac == nullptr) return nullptr;
    ctx = EVP_MAC_CTX_new(hmac);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(
            OSSL_MAC_PARAM_DIGEST,
            const_cast<char*>(EVP_MD_get0_name(Digest(p))), 0),
        OSSL_PARAM_construct_end()};
    if (ctx != nullptr && !EVP_MAC_CTX_set_params(ctx, params)) {
      EVP_MAC_CTX_free(ctx);
      ctx = nullptr;
    }
    return ctx;
  }

 private:
  std::array<EVP_MAC_CTX*, kProtocols> contexts_{};
};

// The HMAC under `key` of `parts` one after the other, truncated to
// AuthParamLength(auth) bytes into `out`; false if OpenSSL fails, and for an
// empty key (a key that was never made), which anyone could sign with.
bool Mac(AuthProtocol auth, const SecretBytes& key,
         std::initializer_list<std::span<const uint8_t>> parts,
         std::span<uint8_t> out) {
  thread_local MacContexts contexts;
  EVP_MAC_CTX* ctx = contexts.For(auth);
  std::array<uint8_t, EVP_MAX_MD_SIZE> full;
  size_t length = 0;
  bool ok = ctx != nullptr && !key.empty() &&
            EVP_MAC_init(ctx, key.view().data(), key.size(), nullptr);
  for (std::span<const uint8_t> part : parts) {
    ok = ok && EVP_MAC_update(ctx, part.data(), part.size());
  }
  ok = ok && EVP_MAC_final(ctx, full.data(), &length, full.size()) &&
       length >= out.size();
  if (ok) std::memcpy(out.data(), full.data(), out.size());
  OPENSSL_cleanse(full.data(), full.size());
  if (!ok) ERR_clear_error();
  return ok;
}

// The bytes Verify puts in place of the digest it checks.
constexpr std::array<uint8_t, 48> kZeros{};

}  // namespace

std::optional<AuthProtocol> ParseAuthProtocol(std::string_view word) {
  return LookupWord<AuthProtocol>(kAuthWords, word);
}

std::optional<PrivProtocol> ParsePrivProtocol(std::string_view word) {
  return LookupWord<PrivProtocol>(kPrivWords, word);
}

std::string_view Name(AuthProtocol p) {
  constexpr std::string_view kNames[] = {
      "none", "MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};
  return kNames[static_cast<size_t>(p)];
}

std::string_view Name(PrivProtocol p) {
  constexpr std::string_view kNames[] = {
      "none", "DES", "AES", "AES-192", "AES-256", "AES-192-C", "AES-256-C"};
  return kNames[static_cast<size_t>(p)];
}

size_t AuthParamLength(AuthProtocol p) {
  constexpr size_t kLengths[] = {0, 12, 12, 16, 24, 32, 48};
  return kLengths[static_cast<size_t>(p)];
}

size_t PrivKeyLength(PrivProtocol p) {
  constexpr size_t kLengths[] = {0, 16, 16, 24, 32, 24, 32};
  return kLengths[static_cast<size_t>(p)];
}

SecretBytes::SecretBytes(std::span<const uint8_t> bytes)
    : size_(std::min(bytes.size(), kCapacity)) {
  std::memcpy(bytes_.data(), bytes.data(), size_);
}

SecretBytes SecretBytes::Zeros(size_t size) {
  SecretBytes s;
  s.size_ = std::min(size, kCapacity);
  return s;
}

SecretBytes::SecretBytes(const SecretBytes& other)
    : SecretBytes(other.view()) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    Wipe();
    size_ = other.size_;
    std::memcpy(bytes_.data(), other.bytes_.data(), size_);
  }
  return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : SecretBytes(other.view()) {
  other.Wipe();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    *this = other;
    other.Wipe();
  }
  return *this;
}

SecretBytes::~SecretBytes() { Wipe(); }

void SecretBytes::Wipe() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  size_ = 0;
}

Result<SecretBytes> PasswordToKey(AuthProtocol auth,
                                  std::string_view password) {
  if (auth == AuthProtocol::kNone) return Error("no authentication protocol");
  if (password.size() < kMinPasswordLength) {
    return Error("password shorter than 8 characters");
  }
  const EVP_MD* md = Digest(auth);
  SecretBytes ku;
  if (md != nullptr) {
    ku = HashExpanded(md, {reinterpret_cast<const uint8_t*>(password.data()),
                           password.size()});
  }
  if (ku.empty()) {
    return Error(fmt::format("{} is not available from OpenSSL", Name(auth)));
  }
  return ku;
}

SecretBytes LocalizeKey(AuthProtocol auth, const SecretBytes& ku,
                        std::span<const uint8_t> engine_id) {
  const EVP_MD* md = Digest(auth);
  if (md == nullptr) return SecretBytes();
  return HashParts(md, {ku.view(), engine_id, ku.view()});
}

SecretBytes LocalizePrivKey(AuthProtocol auth, PrivProtocol priv,
                            const SecretBytes& ku_priv,
                            std::span<const uint8_t> engine_id) {
  const size_t need = PrivKeyLength(priv);
  const EVP_MD* md = Digest(auth);
  if (need == 0 || md == nullptr) return SecretBytes();

  const SecretBytes kul = LocalizeKey(auth, ku_priv, engine_id);
  if (kul.empty()) return SecretBytes();
  SecretBytes key = SecretBytes::Zeros(need);
  std::span<uint8_t> out = key.mutable_view();
  size_t have = std::min(kul.size(), need);
  std::memcpy(out.data(), kul.view().data(), have);
  const bool cisco =
      priv == PrivProtocol::kAES192C || priv == PrivProtocol::kAES256C;
  while (have < need) {
    const std::span<const uint8_t> sofar = out.first(have);
    const SecretBytes more =
        cisco ? LocalizeKey(auth, HashExpanded(md, sofar), engine_id)
              : HashParts(md, {sofar});
    if (more.empty()) return SecretBytes();
    const size_t n = std::min(more.size(), need - have);
    std::memcpy(out.data() + have, more.view().data(), n);
    have += n;
  }
  return key;
}

void Sign(AuthProtocol auth, const SecretBytes& kul, std::span<uint8_t> message,
          size_t auth_offset) {
  const size_t length = AuthParamLength(auth);
  if (length == 0 || auth_offset > message.size() ||
      message.size() - auth_offset < length) {
    return;
  }
  std::array<uint8_t, kZeros.size()> digest;
  if (Mac(auth, kul, {message}, std::span(digest).first(length))) {
    std::memcpy(message.data() + auth_offset, digest.data(), length);
  }
}

bool Verify(AuthProtocol auth, const SecretBytes& kul,
            std::span<const uint8_t> message, size_t auth_offset,
            size_t auth_length) {
  const size_t length = AuthParamLength(auth);
  if (length == 0 || auth_length != length || auth_offset > message.size() ||
      message.size() - auth_offset < length) {
    return false;
  }
  // The digest was made over the message with zeros in its place: the HMAC
  // runs over the bytes before it, zeros, and the bytes after it.
  std::array<uint8_t, kZeros.size()> digest;
  const std::span<uint8_t> expected = std::span(digest).first(length);
  return Mac(auth, kul,
             {message.first(auth_offset), std::span(kZeros).first(length),
              message.subspan(auth_offset + length)},
             expected) &&
         CRYPTO_memcmp(expected.data(), message.data() + auth_offset, length) ==
             0;
}

}  // namespace tallyjet::snmp
