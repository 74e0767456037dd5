// Tests of the protocol names, the keys and the message digests.
#include "utils/snmp/usm_keys.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/hex.h"

// A namespace of its own: the test binary compiles both test files as one.
namespace tallyjet::snmp::usm_keys_test {
namespace {

using testing::Hex;
using testing::ToHex;

SecretBytes Key(std::string_view hex) { return SecretBytes(Hex(hex)); }

// The engine ID of the key examples in RFC 3414's appendix, whose password
// is "maplesyrup".
const Bytes kEngineId = Hex("000000000000000000000002");
constexpr std::string_view kPassword = "maplesyrup";

constexpr AuthProtocol kAuths[] = {
    AuthProtocol::kMD5,    AuthProtocol::kSHA,    AuthProtocol::kSHA224,
    AuthProtocol::kSHA256, AuthProtocol::kSHA384, AuthProtocol::kSHA512};
constexpr PrivProtocol kPrivs[] = {
    PrivProtocol::kDES,    PrivProtocol::kAES,     PrivProtocol::kAES192,
    PrivProtocol::kAES256, PrivProtocol::kAES192C, PrivProtocol::kAES256C};

// ----- Names -----

TEST(UsmNames, ParseAuthProtocol) {
  const struct {
    std::string_view word;
    std::optional<AuthProtocol> want;
  } rows[] = {
      {"MD5", AuthProtocol::kMD5},
      {"md5", AuthProtocol::kMD5},
      {"SHA", AuthProtocol::kSHA},
      {"sha1", AuthProtocol::kSHA},
      {"SHA-1", AuthProtocol::kSHA},
      {"SHA-224", AuthProtocol::kSHA224},
      {"SHA224", AuthProtocol::kSHA224},
      {"sha-256", AuthProtocol::kSHA256},
      {"SHA256", AuthProtocol::kSHA256},
      {"SHA-384", AuthProtocol::kSHA384},
      {"Sha384", AuthProtocol::kSHA384},
      {"SHA-512", AuthProtocol::kSHA512},
      {"SHA512", AuthProtocol::kSHA512},
      {"", std::nullopt},
      {"none", std::nullopt},
      {"SHA2", std::nullopt},
      {"SHA-", std::nullopt},
      {"SHA 256", std::nullopt},
      {"SHA256 ", std::nullopt},
      {"MD4", std::nullopt},
      {"SHA-5122", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(ParseAuthProtocol(row.word), row.want);
  }
}

TEST(UsmNames, ParsePrivProtocol) {
  const struct {
    std::string_view word;
    std::optional<PrivProtocol> want;
  } rows[] = {
      {"DES", PrivProtocol::kDES},
      {"des", PrivProtocol::kDES},
      {"AES", PrivProtocol::kAES},
      {"AES-128", PrivProtocol::kAES},
      {"aes128", PrivProtocol::kAES},
      {"AES-192", PrivProtocol::kAES192},
      {"AES192", PrivProtocol::kAES192},
      {"AES-256", PrivProtocol::kAES256},
      {"AES256", PrivProtocol::kAES256},
      {"AES-192-C", PrivProtocol::kAES192C},
      {"AES192C", PrivProtocol::kAES192C},
      {"aes-256-c", PrivProtocol::kAES256C},
      {"AES256C", PrivProtocol::kAES256C},
      {"", std::nullopt},
      {"none", std::nullopt},
      {"3DES", std::nullopt},
      {"AES-128-C", std::nullopt},
      {"AES-192C", std::nullopt},
      {"AES 256", std::nullopt},
      {"AES-512", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(ParsePrivProtocol(row.word), row.want);
  }
}

// Every name reads back as its protocol, so a configuration written from
// Name() means what it meant.
TEST(UsmNames, NamesParseBack) {
  for (AuthProtocol p : kAuths) EXPECT_EQ(ParseAuthProtocol(Name(p)), p);
  for (PrivProtocol p : kPrivs) EXPECT_EQ(ParsePrivProtocol(Name(p)), p);
  EXPECT_EQ(Name(AuthProtocol::kSHA224), "SHA-224");
  EXPECT_EQ(Name(PrivProtocol::kAES256C), "AES-256-C");
  EXPECT_EQ(Name(AuthProtocol::kNone), "none");
  EXPECT_EQ(Name(PrivProtocol::kNone), "none");
}

TEST(UsmNames, Lengths) {
  const size_t auth[] = {12, 12, 16, 24, 32, 48};
  for (size_t i = 0; i < std::size(kAuths); ++i) {
    EXPECT_EQ(AuthParamLength(kAuths[i]), auth[i]) << Name(kAuths[i]);
  }
  const size_t priv[] = {16, 16, 24, 32, 24, 32};
  for (size_t i = 0; i < std::size(kPrivs); ++i) {
    EXPECT_EQ(PrivKeyLength(kPrivs[i]), priv[i]) << Name(kPrivs[i]);
  }
  EXPECT_EQ(AuthParamLength(AuthProtocol::kNone), 0u);
  EXPECT_EQ(PrivKeyLength(PrivProtocol::kNone), 0u);
}

// ----- SecretBytes -----

TEST(SecretBytes, CopiesAndMoves) {
  const Bytes bytes = Hex("0102030405");
  SecretBytes a(bytes);
  SecretBytes b = a;
  EXPECT_EQ(ToHex(b.view()), "0102030405");
  SecretBytes c = std::move(a);
  EXPECT_EQ(ToHex(c.view()), "0102030405");
  EXPECT_TRUE(a.empty());  // NOLINT: moved from on purpose
  b = Key("aabb");
  EXPECT_EQ(ToHex(b.view()), "aabb");
  b = std::move(c);
  EXPECT_EQ(ToHex(b.view()), "0102030405");
  EXPECT_TRUE(c.empty());  // NOLINT: moved from on purpose
  EXPECT_EQ(ToHex(SecretBytes::Zeros(3).view()), "000000");
}

// ----- Keys -----

// Ku and Kul of "maplesyrup" at kEngineId. MD5 and SHA are RFC 3414's own
// examples; the SHA-2 rows, for which RFC 7860 gives none, were computed by
// pysnmp's localkey.hashPassphrase and localizeKey (Python's hashlib), the
// same algorithm written independently of ours.
struct KeyRow {
  AuthProtocol auth;
  std::string_view ku;
  std::string_view kul;
};
const KeyRow kKeyRows[] = {
    {AuthProtocol::kMD5, "9faf3283884e92834ebc9847d8edd963",
     "526f5eed9fcce26f8964c2930787d82b"},
    {AuthProtocol::kSHA, "9fb5cc0381497b3793528939ff788d5d79145211",
     "6695febc9288e36282235fc7151f128497b38f3f"},
    {AuthProtocol::kSHA224,
     "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
    {AuthProtocol::kSHA256,
     "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
    {AuthProtocol::kSHA384,
     "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f38"
     "3c86fb836857444654b287c93f51ff64",
     "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f045"
     "5a53689a3937eea07319a633d2ccba78"},
    {AuthProtocol::kSHA512,
     "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63"
     "dd3a73d04924d31a63f95a601f9385af6be4ed1b37f87d040f7c6ed6f8d38a91",
     "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099"
     "ad1ea87a8db096714d9788bd544047c9021e4229ce27e4c0a69250adfcffbb0b"},
};

TEST(UsmKeys, PasswordToKeyAndLocalizeKey) {
  for (const KeyRow& row : kKeyRows) {
    SCOPED_TRACE(Name(row.auth));
    Result<SecretBytes> ku = PasswordToKey(row.auth, kPassword);
    ASSERT_TRUE(ku.ok()) << ku.error().message();
    EXPECT_EQ(ToHex(ku->view()), row.ku);
    EXPECT_EQ(ToHex(LocalizeKey(row.auth, *ku, kEngineId).view()), row.kul);
  }
}

// The password is repeated to a megabyte whatever its length: one of 64
// bytes, the hash's block, and one longer than that give their own keys
// (values from pysnmp's localkey.hashPassphrase).
TEST(UsmKeys, PasswordLengths) {
  const struct {
    std::string password;
    std::string_view ku;
  } rows[] = {
      {"12345678", "e4e1dc69a9b5e174f87dd1ad8932ed86"},
      {std::string(64, 'p'), "ce237b8c1efe5870277835373a7863ad"},
      {std::string(100, 'q') + "r", "504269527490e1791d26dd3c7de006de"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.password);
    Result<SecretBytes> ku = PasswordToKey(AuthProtocol::kMD5, row.password);
    ASSERT_TRUE(ku.ok()) << ku.error().message();
    EXPECT_EQ(ToHex(ku->view()), row.ku);
  }
}

TEST(UsmKeys, PasswordToKeyErrors) {
  const struct {
    AuthProtocol auth;
    std::string_view password;
    std::string_view error;
  } rows[] = {
      {AuthProtocol::kSHA, "", "password shorter than 8 characters"},
      {AuthProtocol::kSHA, "seven77", "password shorter than 8 characters"},
      {AuthProtocol::kNone, kPassword, "no authentication protocol"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.password);
    Result<SecretBytes> ku = PasswordToKey(row.auth, row.password);
    ASSERT_FALSE(ku.ok());
    EXPECT_EQ(ku.error().message(), row.error);
  }
}

// Privacy keys from the Ku of "maplesyrup" at kEngineId, as pysnmp's privacy
// protocols localize them (localizeKey of rfc3414.priv.des.Des,
// rfc3826.priv.aes.Aes, and of eso.priv.aes192/aes256: AesBlumenthal192/256
// for kAES192/256, Aes192/Aes256, its Cisco ones, for kAES192C/256C).
TEST(UsmKeys, LocalizePrivKey) {
  const struct {
    AuthProtocol auth;
    PrivProtocol priv;
    std::string_view key;
  } rows[] = {
      // Cut to 16 bytes.
      {AuthProtocol::kMD5, PrivProtocol::kDES,
       "526f5eed9fcce26f8964c2930787d82b"},
      {AuthProtocol::kSHA, PrivProtocol::kDES,
       "6695febc9288e36282235fc7151f1284"},
      {AuthProtocol::kSHA512, PrivProtocol::kDES,
       "22a5a36cedfcc085807a128d7bc6c238"},
      {AuthProtocol::kSHA, PrivProtocol::kAES,
       "6695febc9288e36282235fc7151f1284"},
      {AuthProtocol::kSHA384, PrivProtocol::kAES,
       "3b298f16164a11184279d5432bf169e2"},
      // Extended by hashing what is there.
      {AuthProtocol::kMD5, PrivProtocol::kAES192,
       "526f5eed9fcce26f8964c2930787d82bfa24a92467426c2f"},
      {AuthProtocol::kSHA, PrivProtocol::kAES192,
       "6695febc9288e36282235fc7151f128497b38f3f505e07eb"},
      {AuthProtocol::kMD5, PrivProtocol::kAES256,
       "526f5eed9fcce26f8964c2930787d82bfa24a92467426c2f4b09192be10dfaec"},
      {AuthProtocol::kSHA, PrivProtocol::kAES256,
       "6695febc9288e36282235fc7151f128497b38f3f505e07eb9af25568fa1f5dbe"},
      {AuthProtocol::kSHA224, PrivProtocol::kAES256,
       "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674e82d9bf0"},
      // Long enough already: the two extensions agree.
      {AuthProtocol::kSHA256, PrivProtocol::kAES256,
       "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
      {AuthProtocol::kSHA256, PrivProtocol::kAES256C,
       "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
      // Extended by localizing what is there as a password.
      {AuthProtocol::kMD5, PrivProtocol::kAES192C,
       "526f5eed9fcce26f8964c2930787d82b79eff44a90650ee0"},
      {AuthProtocol::kSHA, PrivProtocol::kAES192C,
       "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78"},
      {AuthProtocol::kMD5, PrivProtocol::kAES256C,
       "526f5eed9fcce26f8964c2930787d82b79eff44a90650ee0a3a40abfac5acc12"},
      {AuthProtocol::kSHA, PrivProtocol::kAES256C,
       "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78936ba6e7d19dfd9c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", Name(row.auth), Name(row.priv)));
    Result<SecretBytes> ku = PasswordToKey(row.auth, kPassword);
    ASSERT_TRUE(ku.ok()) << ku.error().message();
    EXPECT_EQ(ToHex(LocalizePrivKey(row.auth, row.priv, *ku, kEngineId).view()),
              row.key);
  }
  const SecretBytes ku = Key("9faf3283884e92834ebc9847d8edd963");
  EXPECT_TRUE(
      LocalizePrivKey(AuthProtocol::kMD5, PrivProtocol::kNone, ku, kEngineId)
          .empty());
  EXPECT_TRUE(
      LocalizePrivKey(AuthProtocol::kNone, PrivProtocol::kAES, ku, kEngineId)
          .empty());
}

// The keys net-snmp 5.9.3's snmpd stored (its usmUser lines) for users made
// by `createUser NAME AUTH maplesyrup PRIV privsecret1` on an agent whose
// engineID was "tallyjetcrypto": the keys a real agent checks our messages
// with, every key extension included.
TEST(UsmKeys, NetSnmpAgentKeys) {
  const Bytes engine_id = Hex("80001f880474616c6c796a657463727970746f");
  const struct {
    AuthProtocol auth;
    PrivProtocol priv;
    std::string_view auth_key;
    std::string_view priv_key;
  } rows[] = {
      {AuthProtocol::kMD5, PrivProtocol::kDES,
       "396fd868a1410e9db4adddb9cce417fc", "8b7d58bfa318f8413983304079f38c6d"},
      {AuthProtocol::kMD5, PrivProtocol::kAES192,
       "396fd868a1410e9db4adddb9cce417fc",
       "8b7d58bfa318f8413983304079f38c6db2f8e1a9b22cd769"},
      {AuthProtocol::kMD5, PrivProtocol::kAES192C,
       "396fd868a1410e9db4adddb9cce417fc",
       "8b7d58bfa318f8413983304079f38c6d5ce1973bba295e1e"},
      {AuthProtocol::kSHA, PrivProtocol::kAES256,
       "4775db997791076ad81b979877105cd741b5db9b",
       "fda65cfaf8750c4c1a44f1998af41f28dc8c50afd7156876dde4f01baf2eb026"},
      {AuthProtocol::kSHA, PrivProtocol::kAES256C,
       "4775db997791076ad81b979877105cd741b5db9b",
       "fda65cfaf8750c4c1a44f1998af41f28dc8c50af7d9292f0050ef049b1e49722"},
      {AuthProtocol::kSHA224, PrivProtocol::kAES256,
       "da78e84e50064a39cf099252942b708b81b02985cb315e961ab9d125",
       "6d3fe510b76befae0abec5518a744ceb845b3c34e037a7f16d20222894e604b6"},
      {AuthProtocol::kSHA384, PrivProtocol::kAES256C,
       "8257c750433e682961dbdcc76afc45c42442862bdd1b7e4b816231ac38297284"
       "96cec0c14dcc006c99e5c007061bad5f",
       "3f797a732114639083a822cbaac9d836c09f8e991c4a85b5cb00559fe66ffd2c"},
      {AuthProtocol::kSHA512, PrivProtocol::kAES,
       "19195dc13530ba19c612440917d9ffad99fb1423e0aff2725f8305a92f4cc72f"
       "65ec582bba01be9044edbb5b6854052e4663620fd269e9e33f78391b0de291a1",
       "ca2a109cc2688ba5b29188786c271683"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", Name(row.auth), Name(row.priv)));
    Result<SecretBytes> ku = PasswordToKey(row.auth, kPassword);
    Result<SecretBytes> ku_priv = PasswordToKey(row.auth, "privsecret1");
    ASSERT_TRUE(ku.ok() && ku_priv.ok());
    EXPECT_EQ(ToHex(LocalizeKey(row.auth, *ku, engine_id).view()),
              row.auth_key);
    EXPECT_EQ(
        ToHex(LocalizePrivKey(row.auth, row.priv, *ku_priv, engine_id).view()),
        row.priv_key);
  }
}

// ----- Digests -----

// An 80-byte message, bytes 0 to 79, with its authentication parameters at
// kAuthOffset: zeros to sign, or the digest. The digests were computed by
// Python's hmac module over the message with zeros there, under the Kul of
// kKeyRows, truncated to AuthParamLength.
constexpr size_t kAuthOffset = 20;

Bytes Message(AuthProtocol auth) {
  Bytes m(80);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i);
  std::fill_n(m.begin() + kAuthOffset, AuthParamLength(auth), 0);
  return m;
}

const struct {
  AuthProtocol auth;
  std::string_view digest;
} kDigestRows[] = {
    {AuthProtocol::kMD5, "9ed2b9ed56a1d76c18f1a61c"},
    {AuthProtocol::kSHA, "201015094093f39a31e7a973"},
    {AuthProtocol::kSHA224, "df7327753a9865916d6c74b68365a65e"},
    {AuthProtocol::kSHA256, "5edf58a542c647c236a41f203ea77ae09943c62921689d02"},
    {AuthProtocol::kSHA384,
     "5e22b880aad63cddff6a87efafbf44a3e9a5691c7538127dc30e0179d797ddfe"},
    {AuthProtocol::kSHA512,
     "2a8dfc9abc38d4bd223cf0703f7b06f76af4b064fe582271f23129f84bd0bd7b"
     "55a12f07880c38fc16135d9c87ba7d31"},
};

SecretBytes Kul(AuthProtocol auth) {
  for (const KeyRow& row : kKeyRows) {
    if (row.auth == auth) return Key(row.kul);
  }
  return SecretBytes();
}

TEST(UsmDigest, SignWritesTheTruncatedHmac) {
  for (const auto& row : kDigestRows) {
    SCOPED_TRACE(Name(row.auth));
    Bytes m = Message(row.auth);
    Sign(row.auth, Kul(row.auth), m, kAuthOffset);
    const size_t n = AuthParamLength(row.auth);
    EXPECT_EQ(ToHex(std::span(m).subspan(kAuthOffset, n)), row.digest);
    // Nothing else changed.
    Bytes rest = m;
    std::fill_n(rest.begin() + kAuthOffset, n, 0);
    EXPECT_EQ(rest, Message(row.auth));
    EXPECT_TRUE(Verify(row.auth, Kul(row.auth), m, kAuthOffset, n));
  }
}

// A signed message of each protocol, then one fault at a time.
TEST(UsmDigest, VerifyRefuses) {
  for (const auto& row : kDigestRows) {
    SCOPED_TRACE(Name(row.auth));
    const size_t n = AuthParamLength(row.auth);
    Bytes signed_message = Message(row.auth);
    Sign(row.auth, Kul(row.auth), signed_message, kAuthOffset);
    for (size_t at : {size_t{0}, kAuthOffset, kAuthOffset + n - 1,
                      signed_message.size() - 1}) {
      Bytes m = signed_message;
      m[at] ^= 0x01;
      EXPECT_FALSE(Verify(row.auth, Kul(row.auth), m, kAuthOffset, n))
          << "bit flipped at " << at;
    }
    const SecretBytes kul = Kul(row.auth);
    Bytes wrong_key(kul.view().begin(), kul.view().end());
    wrong_key.back() ^= 0x80;
    EXPECT_FALSE(Verify(row.auth, SecretBytes(wrong_key), signed_message,
                        kAuthOffset, n));
    const AuthProtocol other = row.auth == AuthProtocol::kMD5
                                   ? AuthProtocol::kSHA
                                   : AuthProtocol::kMD5;
    EXPECT_FALSE(Verify(other, Kul(row.auth), signed_message, kAuthOffset, 12));
    EXPECT_FALSE(
        Verify(row.auth, Kul(row.auth), signed_message, kAuthOffset, n - 1));
    EXPECT_FALSE(
        Verify(row.auth, Kul(row.auth), signed_message, kAuthOffset, n + 1));
    EXPECT_FALSE(Verify(row.auth, Kul(row.auth), signed_message,
                        signed_message.size() - n + 1, n));
    EXPECT_FALSE(Verify(row.auth, Kul(row.auth), std::span(signed_message),
                        signed_message.size() + 1, n));
    EXPECT_FALSE(Verify(AuthProtocol::kNone, Kul(row.auth), signed_message,
                        kAuthOffset, 0));
  }
}

// Parameters that do not fit, and an empty key, leave the message as it was.
TEST(UsmDigest, SignWritesNothingItCannotSign) {
  Bytes m = Message(AuthProtocol::kSHA);
  const Bytes before = m;
  Sign(AuthProtocol::kSHA, Kul(AuthProtocol::kSHA), m, m.size() - 11);
  Sign(AuthProtocol::kSHA, Kul(AuthProtocol::kSHA), m, m.size() + 5);
  Sign(AuthProtocol::kNone, Kul(AuthProtocol::kSHA), m, kAuthOffset);
  Sign(AuthProtocol::kSHA, SecretBytes(), m, kAuthOffset);
  EXPECT_EQ(m, before);
}

// A key that was never made is no key: a message whose digest is the HMAC
// under the empty key (by Python's hmac module) does not pass with it.
TEST(UsmDigest, VerifyRefusesTheEmptyKey) {
  Bytes m = Message(AuthProtocol::kSHA);
  const Bytes digest = Hex("2d2f6c63956e5e6bac7cad75");
  std::copy(digest.begin(), digest.end(), m.begin() + kAuthOffset);
  EXPECT_FALSE(Verify(AuthProtocol::kSHA, SecretBytes(), m, kAuthOffset, 12));
}

// Each thread keeps HMAC contexts of its own: threads signing with every
// protocol at once get the digests one thread gets.
TEST(UsmDigest, ThreadsSignAlike) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int& count : wrong) {
    threads.emplace_back([&count] {
      for (int round = 0; round < 200; ++round) {
        for (const auto& row : kDigestRows) {
          Bytes m = Message(row.auth);
          Sign(row.auth, Kul(row.auth), m, kAuthOffset);
          if (ToHex(std::span(m).subspan(
                  kAuthOffset, AuthParamLength(row.auth))) != row.digest) {
            ++count;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tallyjet::snmp::usm_keys_test
