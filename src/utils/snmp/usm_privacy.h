// The privacy of SNMPv3's user-based security: a scopedPDU encrypted for an
// agent and decrypted from it, with DES-CBC or AES-CFB128, as functions over
// bytes. The keys come from usm_keys.h; every cipher from OpenSSL's
// libcrypto, DES from its legacy provider.
//
// A command generator that knows an agent's engine ID, boots and time makes
// its privacy key once, then seals each request's scopedPDU and opens each
// answer's:
//
//   Result<SecretBytes> ku = PasswordToKey(AuthProtocol::kSHA, priv_pw);
//   if (!ku.ok()) return ku.error();
//   const SecretBytes key = LocalizePrivKey(
//       AuthProtocol::kSHA, PrivProtocol::kAES, *ku, engine_id);
//
//   // `priv_params` becomes the request's msgPrivacyParameters, `*sealed`
//   // its encryptedPDU; `salt` is stepped for every message.
//   Bytes priv_params;
//   Result<Bytes> sealed = Encrypt(PrivProtocol::kAES, key, boots, time,
//                                  ++salt, scoped_pdu, priv_params);
//   if (!sealed.ok()) return sealed.error();
//
//   // The answer's, with the boots, time and msgPrivacyParameters it
//   // carries; a wrong key gives bytes that do not decode.
//   Result<Bytes> plain = Decrypt(PrivProtocol::kAES, key, its_boots,
//                                 its_time, its_priv_params, its_cipher);
//
// Encrypt and Decrypt are what every message of an authPriv user costs.
//
// Threads: every function may be called from any number of threads at once.
//
// Secrets: the key schedule lives in a cipher context of OpenSSL's that is
// wiped when freed, at the end of each call. No error text holds key bytes.
#ifndef TALLYJET_UTILS_SNMP_USM_PRIVACY_H_
#define TALLYJET_UTILS_SNMP_USM_PRIVACY_H_

#include <cstdint>
#include <span>

#include "utils/result.h"
#include "utils/snmp/snmp_value.h"
#include "utils/snmp/usm_keys.h"

namespace tallyjet::snmp {

// Encrypts `plain`, an encoded scopedPDU, for an agent at (boots, time) and
// sets `priv_params` to the 8 bytes of msgPrivacyParameters. `salt` is the
// sender's counter, which the caller steps for every message so that no two
// messages share an IV.
//   DES: the salt is `boots` and the low 32 bits of `salt`; the IV is the
//        pre-IV (the key's last 8 bytes) XOR that salt; `plain` is padded
//        with zeros to a multiple of 8 bytes. `time` is not used.
//   AES: the salt is `salt`, the IV is `boots`, `time` and the salt; the
//        ciphertext is as long as `plain`.
// `key` is LocalizePrivKey's for `priv`. Fails with
//   "no privacy protocol"
//   "<name> needs a key of N bytes, not M"
//   "DES is not available: OpenSSL's legacy provider could not be loaded"
//   "<name> is not available from OpenSSL"
//   "encryption failed"
Result<Bytes> Encrypt(PrivProtocol priv, const SecretBytes& key, uint32_t boots,
                      uint32_t time, uint64_t salt,
                      std::span<const uint8_t> plain, Bytes& priv_params);

// The inverse of Encrypt, given the agent's boots and time and the message's
// msgPrivacyParameters. DES gives back the padding with the scopedPDU (its
// BER length says where it ends). Neither cipher can tell a wrong key: the
// bytes then do not decode. Fails as Encrypt does, with "decryption failed"
// in place of "encryption failed", and with
//   "privacy parameters of length N"
//   "ciphertext length N is not a multiple of 8"   (DES)
Result<Bytes> Decrypt(PrivProtocol priv, const SecretBytes& key, uint32_t boots,
                      uint32_t time, std::span<const uint8_t> priv_params,
                      std::span<const uint8_t> cipher);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_USM_PRIVACY_H_
