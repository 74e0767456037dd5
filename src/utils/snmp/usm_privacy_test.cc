// Tests of the encryption and decryption of scopedPDUs.
#include "utils/snmp/usm_privacy.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/hex.h"

// A namespace of its own: the test binary compiles both test files as one.
namespace tallyjet::snmp::usm_privacy_test {
namespace {

using testing::Hex;
using testing::ToHex;

SecretBytes Key(std::string_view hex) { return SecretBytes(Hex(hex)); }

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The engine ID of the key examples in RFC 3414's appendix.
const Bytes kEngineId = Hex("000000000000000000000002");

constexpr PrivProtocol kPrivs[] = {
    PrivProtocol::kDES,    PrivProtocol::kAES,     PrivProtocol::kAES192,
    PrivProtocol::kAES256, PrivProtocol::kAES192C, PrivProtocol::kAES256C};

constexpr uint32_t kBoots = 5;
constexpr uint32_t kTime = 0x12345;
constexpr uint64_t kSalt = 0x0102030405060708;

// "public printer status" (21 bytes) under the privacy keys of "maplesyrup"
// at kEngineId with SHA (MD5 for DES; usm_keys_test.cc checks them against
// pysnmp's), at kBoots, kTime and kSalt. The ciphertexts
// were computed by `openssl enc -nopad` with the key and IV worked out by
// hand: des-cbc over the text with three zeros, aes-{128,192,256}-cfb.
struct CipherRow {
  PrivProtocol priv;
  std::string_view key;
  std::string_view params;
  std::string_view cipher;
};
const CipherRow kCipherRows[] = {
    {PrivProtocol::kDES, "526f5eed9fcce26f8964c2930787d82b", "0000000505060708",
     "0a74a2dda5699b3499ce004063d47caca41c964c14dfef79"},
    {PrivProtocol::kAES, "6695febc9288e36282235fc7151f1284", "0102030405060708",
     "cd90898da3e3af830f7a54c756ab34f67b44d7a789"},
    {PrivProtocol::kAES192, "6695febc9288e36282235fc7151f128497b38f3f505e07eb",
     "0102030405060708", "3cb515157eeb68ee9e0195c56d3403626e864217e2"},
    {PrivProtocol::kAES256,
     "6695febc9288e36282235fc7151f128497b38f3f505e07eb9af25568fa1f5dbe",
     "0102030405060708", "d9c1fd92da9bf99f042ae3ff18127b78385ea73b3d"},
    {PrivProtocol::kAES256C,
     "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78936ba6e7d19dfd9c",
     "0102030405060708", "87f8db4030ae62f62f94f8780f07716e3c84c03cd4"},
};
constexpr std::string_view kPlain = "public printer status";

TEST(UsmPrivacy, KnownAnswers) {
  for (const CipherRow& row : kCipherRows) {
    SCOPED_TRACE(Name(row.priv));
    Bytes params;
    Result<Bytes> sealed = Encrypt(row.priv, Key(row.key), kBoots, kTime, kSalt,
                                   Text(kPlain), params);
    ASSERT_TRUE(sealed.ok()) << sealed.error().message();
    EXPECT_EQ(ToHex(*sealed), row.cipher);
    EXPECT_EQ(ToHex(params), row.params);

    Result<Bytes> opened = Decrypt(row.priv, Key(row.key), kBoots, kTime,
                                   Hex(row.params), Hex(row.cipher));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    Bytes want = Text(kPlain);
    if (row.priv == PrivProtocol::kDES) want.resize(24);  // zero padding
    EXPECT_EQ(*opened, want);
  }
}

// Every protocol over lengths around its blocks gives back the text, DES
// with zeros up to a multiple of 8; AES keeps the length.
TEST(UsmPrivacy, RoundTrips) {
  const SecretBytes ku = Key("9fb5cc0381497b3793528939ff788d5d79145211");
  for (PrivProtocol priv : kPrivs) {
    const SecretBytes key =
        LocalizePrivKey(AuthProtocol::kSHA, priv, ku, kEngineId);
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 100, 1500}) {
      SCOPED_TRACE(fmt::format("{} {}", Name(priv), length));
      Bytes plain(length);
      for (size_t i = 0; i < length; ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
      Bytes params;
      Result<Bytes> sealed =
          Encrypt(priv, key, 3, 1000, 0xfedcba9876543210, plain, params);
      ASSERT_TRUE(sealed.ok()) << sealed.error().message();
      const size_t padded =
          priv == PrivProtocol::kDES ? (length + 7) / 8 * 8 : length;
      EXPECT_EQ(sealed->size(), padded);
      if (length >= 16) {
        EXPECT_NE(Bytes(sealed->begin(), sealed->begin() + 16),
                  Bytes(plain.begin(), plain.begin() + 16));
      }
      Result<Bytes> opened = Decrypt(priv, key, 3, 1000, params, *sealed);
      ASSERT_TRUE(opened.ok()) << opened.error().message();
      plain.resize(padded);
      EXPECT_EQ(*opened, plain);
    }
  }
}

// The IV takes the salt, and for AES the engine's boots and time: a change
// in any of them changes every byte stream.
TEST(UsmPrivacy, IvInputs) {
  const Bytes plain = Text(kPlain);
  for (const CipherRow& row : kCipherRows) {
    SCOPED_TRACE(Name(row.priv));
    Bytes params;
    const Bytes base =
        *Encrypt(row.priv, Key(row.key), kBoots, kTime, kSalt, plain, params);
    EXPECT_NE(*Encrypt(row.priv, Key(row.key), kBoots, kTime, kSalt + 1, plain,
                       params),
              base);
    EXPECT_NE(*Encrypt(row.priv, Key(row.key), kBoots + 1, kTime, kSalt, plain,
                       params),
              base);
    const Bytes later = *Encrypt(row.priv, Key(row.key), kBoots, kTime + 1,
                                 kSalt, plain, params);
    if (row.priv == PrivProtocol::kDES) {
      EXPECT_EQ(later, base);
    } else {
      EXPECT_NE(later, base);
    }
  }
}

TEST(UsmPrivacy, Errors) {
  const SecretBytes des_key = Key(kCipherRows[0].key);
  const SecretBytes aes_key = Key(kCipherRows[1].key);
  const Bytes params = Hex("0000000505060708");
  const struct {
    std::string_view name;
    Result<Bytes> got;
    std::string_view error;
  } rows[] = {
      {"no protocol",
       Decrypt(PrivProtocol::kNone, aes_key, 0, 0, params, Hex("00")),
       "no privacy protocol"},
      {"short parameters",
       Decrypt(PrivProtocol::kAES, aes_key, 0, 0, Hex("01020304050607"),
               Hex("00")),
       "privacy parameters of length 7"},
      {"long parameters",
       Decrypt(PrivProtocol::kDES, des_key, 0, 0, Hex("010203040506070809"),
               Hex("0000000000000000")),
       "privacy parameters of length 9"},
      {"empty parameters",
       Decrypt(PrivProtocol::kAES, aes_key, 0, 0, {}, Hex("00")),
       "privacy parameters of length 0"},
      {"DES ciphertext off a block",
       Decrypt(PrivProtocol::kDES, des_key, 0, 0, params,
               Hex("000000000000000000")),
       "ciphertext length 9 is not a multiple of 8"},
      {"AES-256 with an AES-128 key",
       Decrypt(PrivProtocol::kAES256, aes_key, 0, 0, params, Hex("00")),
       "AES-256 needs a key of 32 bytes, not 16"},
      {"no key",
       Decrypt(PrivProtocol::kDES, SecretBytes(), 0, 0, params, Hex("00")),
       "DES needs a key of 16 bytes, not 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.got.ok());
    EXPECT_EQ(row.got.error().message(), row.error);
  }
  Bytes out;
  Result<Bytes> sealed =
      Encrypt(PrivProtocol::kAES192C, aes_key, 0, 0, 1, Text(kPlain), out);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().message(),
            "AES-192-C needs a key of 24 bytes, not 16");
}

// Without the legacy provider there is no DES, and the error says why. Run
// in a fresh process (the provider is loaded once per process) that finds
// no provider modules.
TEST(UsmPrivacyDeathTest, NoLegacyProvider) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("OPENSSL_MODULES", "/nonexistent", 1);
        Bytes params;
        Result<Bytes> r = Encrypt(PrivProtocol::kDES, Key(kCipherRows[0].key),
                                  kBoots, kTime, kSalt, Text(kPlain), params);
        const bool said =
            !r.ok() &&
            r.error().message() ==
                "DES is not available: OpenSSL's legacy provider could not be "
                "loaded";
        // AES comes from the default provider, which is built in.
        Result<Bytes> aes = Encrypt(PrivProtocol::kAES, Key(kCipherRows[1].key),
                                    kBoots, kTime, kSalt, Text(kPlain), params);
        std::exit(said && aes.ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallyjet::snmp::usm_privacy_test
