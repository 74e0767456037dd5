// The keys and digests of SNMPv3's user-based security, as functions over
// bytes: the protocols' names, keys made from passwords and localized to an
// engine, and the HMAC that signs and checks every authenticated message.
// Every primitive comes from OpenSSL's libcrypto. Privacy, which takes the
// keys made here, is usm_privacy.h.
//
// A command generator that knows an agent's engine ID makes its key once,
// then signs each request and checks each answer:
//
//   Result<SecretBytes> ku = PasswordToKey(AuthProtocol::kSHA, password);
//   if (!ku.ok()) return ku.error();
//   const SecretBytes kul = LocalizeKey(AuthProtocol::kSHA, *ku, engine_id);
//
//   // `request` holds AuthParamLength(AuthProtocol::kSHA) zero bytes at
//   // `auth_offset`, where EncodeV3Message left room for the digest.
//   Sign(AuthProtocol::kSHA, kul, request, auth_offset);
//
//   // The answer's digest is the `length` bytes at `offset` of it.
//   if (!Verify(AuthProtocol::kSHA, kul, answer, offset, length)) {
//     return Error("not signed with our key");
//   }
//
// PasswordToKey hashes a megabyte (a few milliseconds), LocalizeKey and
// LocalizePrivKey hash a few dozen bytes (the Cisco key extension another
// megabyte), so a caller keeps Ku per password and the localized keys per
// engine; Sign and Verify are what every message costs.
//
// Threads: every function may be called from any number of threads at once.
// Each thread keeps one HMAC context per protocol it has used, which holds
// the state of the last key it was given until the thread ends (then it is
// wiped).
//
// Secrets: keys are held in SecretBytes, which wipes them when it is
// destroyed or overwritten. No error text holds a password or key bytes.
#ifndef TALLYJET_UTILS_SNMP_USM_KEYS_H_
#define TALLYJET_UTILS_SNMP_USM_KEYS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "utils/result.h"

namespace tallyjet::snmp {

// The digest of a user's messages: HMAC-MD5-96 and HMAC-SHA-96, or the SHA-2
// HMACs whose digests are truncated to 16, 24, 32 and 48 bytes.
enum class AuthProtocol : uint8_t {
  kNone,
  kMD5,
  kSHA,
  kSHA224,
  kSHA256,
  kSHA384,
  kSHA512
};

// The cipher of a user's scopedPDUs: DES-CBC, or AES in CFB128 mode with a
// key of 128, 192 or 256 bits. The 192 and 256 bit keys are made longer than
// the auth protocol's hash in one of two ways that agents disagree on: kAES192
// and kAES256 as net-snmp does it, kAES192C and kAES256C as Cisco does it.
enum class PrivProtocol : uint8_t {
  kNone,
  kDES,
  kAES,
  kAES192,
  kAES256,
  kAES192C,
  kAES256C
};

// The protocol a configuration word names, in any case: net-snmp's words
// ("MD5", "SHA", "SHA1", "SHA-1", "SHA-224" ... "SHA-512", and the same
// without the hyphen) and those of Prometheus' snmp_exporter ("SHA224" ...).
// nullopt for any other word.
std::optional<AuthProtocol> ParseAuthProtocol(std::string_view word);

// As ParseAuthProtocol, for "DES", "AES", "AES-128", "AES-192", "AES-256",
// "AES-192-C", "AES-256-C" and each of them without hyphens ("AES128",
// "AES192C", ...).
std::optional<PrivProtocol> ParsePrivProtocol(std::string_view word);

// "MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"; "none".
std::string_view Name(AuthProtocol p);
// "DES", "AES", "AES-192", "AES-256", "AES-192-C", "AES-256-C"; "none".
std::string_view Name(PrivProtocol p);

// The length of msgAuthenticationParameters: 12 for MD5 and SHA, 16, 24, 32
// and 48 for SHA-224, SHA-256, SHA-384 and SHA-512; 0 for kNone.
size_t AuthParamLength(AuthProtocol p);

// The length of the keys that LocalizePrivKey makes and Encrypt and Decrypt
// (usm_privacy.h) take: 16 for DES (its key, then the pre-IV) and AES, 24
// for kAES192 and kAES192C, 32 for kAES256 and kAES256C; 0 for kNone.
size_t PrivKeyLength(PrivProtocol p);

// Key bytes, at most kCapacity of them, kept inline (never on the heap) and
// wiped with OPENSSL_cleanse when the value is destroyed, overwritten or moved
// from. Copyable and movable; a moved-from value is empty.
class SecretBytes {
 public:
  // The longest key: a SHA-512 Ku or Kul.
  static constexpr size_t kCapacity = 64;

  SecretBytes() = default;
  // A copy of `bytes`. REQUIRES: bytes.size() <= kCapacity (the rest is
  // dropped).
  explicit SecretBytes(std::span<const uint8_t> bytes);
  // `size` zero bytes, to be written through mutable_view().
  static SecretBytes Zeros(size_t size);

  SecretBytes(const SecretBytes& other);
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::span<const uint8_t> view() const { return {bytes_.data(), size_}; }
  std::span<uint8_t> mutable_view() { return {bytes_.data(), size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void Wipe();

  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = 0;
};

// Ku: `password` repeated to a megabyte and hashed with `auth`'s hash (16,
// 20, 28, 32, 48 or 64 bytes). Fails, naming no secret, with
//   "password shorter than 8 characters"   (an empty one too; net-snmp
//                                           refuses them alike)
//   "no authentication protocol"           (kNone)
//   "<name> is not available from OpenSSL" (the hash could not be fetched)
Result<SecretBytes> PasswordToKey(AuthProtocol auth, std::string_view password);

// Kul: the hash of Ku, the engine ID and Ku again; the key that signs and
// checks messages to and from that engine. Empty for kNone or a hash
// OpenSSL cannot give. REQUIRES: `ku` is PasswordToKey(auth, ...).
SecretBytes LocalizeKey(AuthProtocol auth, const SecretBytes& ku,
                        std::span<const uint8_t> engine_id);

// The key that Encrypt and Decrypt take for `priv`: the privacy password's
// Ku localized as LocalizeKey does, with the auth protocol's hash, then cut
// to PrivKeyLength(priv) bytes. Where the hash is shorter,
// kAES192 and kAES256 extend the key by appending the hash of what is there
// until it is long enough (net-snmp and the AES drafts); kAES192C and
// kAES256C append the localized key made from what is there as if it were
// a password (Cisco's devices, and pysnmp's Cisco protocols). Empty for
// kNone on either side or a hash OpenSSL cannot give.
SecretBytes LocalizePrivKey(AuthProtocol auth, PrivProtocol priv,
                            const SecretBytes& ku_priv,
                            std::span<const uint8_t> engine_id);

// Signs `message`, whose msgAuthenticationParameters are AuthParamLength(auth)
// zero bytes at `auth_offset`: writes there the HMAC of the whole message
// under `kul`, truncated to that length. Does nothing for kNone, an empty
// key, or parameters that would not fit in the message.
void Sign(AuthProtocol auth, const SecretBytes& kul, std::span<uint8_t> message,
          size_t auth_offset);

// Whether the auth_length bytes at auth_offset are the digest that Sign would
// have written over the message with those bytes zero, compared in constant
// time. False for kNone, an empty key, a length other than
// AuthParamLength(auth) and parameters outside the message.
bool Verify(AuthProtocol auth, const SecretBytes& kul,
            std::span<const uint8_t> message, size_t auth_offset,
            size_t auth_length);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_USM_KEYS_H_
