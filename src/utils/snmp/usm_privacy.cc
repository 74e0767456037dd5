// SNMPv3 user-based security: encrypting and decrypting scopedPDUs.
//
// DES-CBC lives in OpenSSL's legacy provider. It is loaded into a library
// context of our own, not the process's default one, so that the TLS of the
// exporter's web server never gets the legacy algorithms along with it.

#include "utils/snmp/usm_privacy.h"

#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace tallyjet::snmp {
namespace {

// msgPrivacyParameters, the salt, is 8 bytes for every cipher.
constexpr size_t kSaltLength = 8;
constexpr size_t kDesBlock = 8;

// DES-CBC from the legacy provider, loaded at first use into a library
// context kept for the life of the process; nullptr if it cannot be loaded.
const EVP_CIPHER* DesCbc() {
  struct Legacy {
    OSSL_LIB_CTX* libctx = OSSL_LIB_CTX_new();
    EVP_CIPHER* des = nullptr;
  };
  static const Legacy legacy = [] {
    ERR_set_mark();  // a provider missing is no caller's error
    Legacy l;
    if (l.libctx != nullptr &&
        OSSL_PROVIDER_load(l.libctx, "legacy") != nullptr) {
      l.des = EVP_CIPHER_fetch(l.libctx, "DES-CBC", nullptr);
    }
    ERR_pop_to_mark();
    return l;
  }();
  return legacy.des;
}

// AES in CFB128 mode with the key length `priv` takes; nullptr if OpenSSL
// gives none.
const EVP_CIPHER* AesCfb(PrivProtocol priv) {
  static const std::array<EVP_CIPHER*, 3> ciphers = [] {
    ERR_set_mark();  // a cipher that cannot be fetched is no caller's error
    std::array<EVP_CIPHER*, 3> c = {
        EVP_CIPHER_fetch(nullptr, "AES-128-CFB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-192-CFB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-256-CFB", nullptr)};
    ERR_pop_to_mark();
    return c;
  }();
  return ciphers[PrivKeyLength(priv) / 8 - 2];  // 16, 24, 32 bytes
}

// The cipher for `priv`, or why there is none.
Result<const EVP_CIPHER*> CipherFor(PrivProtocol priv, const SecretBytes& key) {
  if (priv == PrivProtocol::kNone) return Error("no privacy protocol");
  const size_t need = PrivKeyLength(priv);
  if (key.size() != need) {
    return Error(fmt::format("{} needs a key of {} bytes, not {}", Name(priv),
                             need, key.size()));
  }
  if (priv == PrivProtocol::kDES) {
    if (const EVP_CIPHER* des = DesCbc()) return des;
    return Error(
        "DES is not available: OpenSSL's legacy provider could not be loaded");
  }
  if (const EVP_CIPHER* aes = AesCfb(priv)) return aes;
  return Error(fmt::format("{} is not available from OpenSSL", Name(priv)));
}

void PutBigEndianBytes(uint64_t value, std::span<uint8_t> out) {
  for (size_t i = out.size(); i-- > 0; value >>= 8) {
    out[i] = static_cast<uint8_t>(value);
  }
}

// The IV: for DES the pre-IV, the key's last 8 bytes, XOR the salt; for AES
// the engine's boots and time, then the salt.
std::array<uint8_t, 16> MakeIv(PrivProtocol priv, const SecretBytes& key,
                               uint32_t boots, uint32_t time,
                               std::span<const uint8_t> salt) {
  std::array<uint8_t, 16> iv{};
  if (priv == PrivProtocol::kDES) {
    for (size_t i = 0; i < kSaltLength; ++i) {
      iv[i] = key.view()[kDesBlock + i] ^ salt[i];
    }
  } else {
    PutBigEndianBytes(boots, std::span(iv).first(4));
    PutBigEndianBytes(time, std::span(iv).subspan(4, 4));
    std::memcpy(iv.data() + 8, salt.data(), kSaltLength);
  }
  return iv;
}

using CipherContext =
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs `cipher` with padding off over `in` and then `zero_pad` zero bytes.
// The context, with the key schedule, is wiped when freed.
Result<Bytes> RunCipher(const EVP_CIPHER* cipher, bool encrypt,
                        const SecretBytes& key, std::span<const uint8_t> iv,
                        std::span<const uint8_t> in, size_t zero_pad) {
  // DES takes the first 8 bytes of its 16; AES all of them.
  const size_t key_length = EVP_CIPHER_get_key_length(cipher);
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  Bytes out(in.size() + zero_pad + EVP_CIPHER_get_block_size(cipher));
  constexpr std::array<uint8_t, kDesBlock> kZeros{};
  int n = 0;
  int total = 0;
  bool ok = ctx != nullptr && key.size() >= key_length &&
            EVP_CipherInit_ex2(ctx.get(), cipher, key.view().data(), iv.data(),
                               encrypt ? 1 : 0, nullptr) &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) &&
            EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(),
                             static_cast<int>(in.size()));
  total += n;
  ok = ok && (zero_pad == 0 ||
              EVP_CipherUpdate(ctx.get(), out.data() + total, &n, kZeros.data(),
                               static_cast<int>(zero_pad)));
  if (zero_pad != 0) total += n;
  ok = ok && EVP_CipherFinal_ex(ctx.get(), out.data() + total, &n);
  if (!ok) {
    ERR_clear_error();
    return Error(encrypt ? "encryption failed" : "decryption failed");
  }
  out.resize(total + n);
  return out;
}

}  // namespace

Result<Bytes> Encrypt(PrivProtocol priv, const SecretBytes& key, uint32_t boots,
                      uint32_t time, uint64_t salt,
                      std::span<const uint8_t> plain, Bytes& priv_params) {
  Result<const EVP_CIPHER*> cipher = CipherFor(priv, key);
  if (!cipher.ok()) return cipher.error();
  priv_params.resize(kSaltLength);
  if (priv == PrivProtocol::kDES) {
    PutBigEndianBytes(boots, std::span(priv_params).first(4));
    PutBigEndianBytes(salt & 0xffffffff, std::span(priv_params).subspan(4));
  } else {
    PutBigEndianBytes(salt, priv_params);
  }
  const std::array<uint8_t, 16> iv =
      MakeIv(priv, key, boots, time, priv_params);
  const size_t pad = priv == PrivProtocol::kDES
                         ? (kDesBlock - plain.size() % kDesBlock) % kDesBlock
                         : 0;
  return RunCipher(*cipher, true, key, iv, plain, pad);
}

Result<Bytes> Decrypt(PrivProtocol priv, const SecretBytes& key, uint32_t boots,
                      uint32_t time, std::span<const uint8_t> priv_params,
                      std::span<const uint8_t> cipher) {
  Result<const EVP_CIPHER*> algorithm = CipherFor(priv, key);
  if (!algorithm.ok()) return algorithm.error();
  if (priv_params.size() != kSaltLength) {
    return Error(
        fmt::format("privacy parameters of length {}", priv_params.size()));
  }
  if (priv == PrivProtocol::kDES && cipher.size() % kDesBlock != 0) {
    return Error(fmt::format("ciphertext length {} is not a multiple of 8",
                             cipher.size()));
  }
  const std::array<uint8_t, 16> iv =
      MakeIv(priv, key, boots, time, priv_params);
  return RunCipher(*algorithm, false, key, iv, cipher, 0);
}

}  // namespace tallyjet::snmp
