#include "utils/snmp/v3_message.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/hex.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/snmp_print.h"
#include "utils/snmp/ber.h"
#include "utils/snmp/usm_crypto.h"

namespace tallyjet::snmp {
namespace {

constexpr int64_t kMaxInt = 2147483647;

using testing::Hex;
using testing::ToHex;

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A tag, the shortest length form for `content`, and `content`.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n >= 0x100) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8)});
  } else if (n >= 0x80) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A datagram captured from a real agent or client (testdata/datagrams/).
Bytes Captured(const std::string& file) {
  std::ifstream in(
      std::string(TALLYJET_SOURCE_DIR) + "/testdata/datagrams/" + file,
      std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read testdata/datagrams/" << file;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The engine ID of the capture agent: net-snmp's enterprise, text format,
// "tjtestagent".
const Bytes kAgentEngineId = Cat({Hex("80 00 1f 88 04"), Text("tjtestagent")});

// ----- What the captured datagrams hold -----
// net-snmp's snmpget -v3 -u x -l noAuthNoPriv against snmpd: first the
// discovery request, whose Report (usmStatsUnknownEngineIDs) names the
// engine; see testdata/datagrams/README.md.

V3Message DiscoveryRequest() {
  V3Message m;
  m.msg_id = 0x48dec113;
  m.max_size = 65507;
  m.flags = kFlagReportable;
  m.scoped.emplace();
  m.scoped->pdu.PDUType = PduType::kGetRequest;
  m.scoped->pdu.RequestID = 0x62f912c1;
  return m;
}

V3Message DiscoveryReport() {
  V3Message m = DiscoveryRequest();
  m.flags = 0;
  m.usm.engine_id = kAgentEngineId;
  m.usm.engine_boots = 1;
  m.usm.engine_time = 5;
  m.scoped->context_engine_id = kAgentEngineId;
  m.scoped->pdu.PDUType = PduType::kReport;
  // usmStatsUnknownEngineIDs.0, the third since the agent started.
  m.scoped->pdu.Variables = {
      {".1.3.6.1.6.3.15.1.1.4.0", Asn1BER::kCounter32, Uint{3}}};
  return m;
}

TEST(V3Decode, DiscoveryRequestAndReport) {
  size_t auth_offset = 0;
  Result<V3Message> request =
      DecodeV3Message(Captured("snmpd_v3_discovery.request.bin"), &auth_offset);
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(*request, DiscoveryRequest());
  EXPECT_EQ(auth_offset, 40u);  // after "04 00" at 38: empty

  Result<V3Message> report =
      DecodeV3Message(Captured("snmpd_v3_discovery.report.bin"), &auth_offset);
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_EQ(*report, DiscoveryReport());
  EXPECT_EQ(auth_offset, 56u);
}

TEST(V3Encode, DiscoveryRequestAndReportAsNetSnmpWritesThem) {
  size_t auth_offset = 0;
  Result<Bytes> request = EncodeV3Message(DiscoveryRequest(), &auth_offset);
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(ToHex(*request), ToHex(Captured("snmpd_v3_discovery.request.bin")));
  EXPECT_EQ(auth_offset, 40u);
  Result<Bytes> report = EncodeV3Message(DiscoveryReport(), &auth_offset);
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_EQ(ToHex(*report), ToHex(Captured("snmpd_v3_discovery.report.bin")));
  EXPECT_EQ(auth_offset, 56u);
}

// Every captured exchange decodes, and encodes back to net-snmp's bytes,
// with the authentication parameters where both sides say they are.
TEST(V3Encode, ReproducesCapturedDatagrams) {
  for (const char* file :
       {"snmpd_v3_discovery.request.bin", "snmpd_v3_discovery.report.bin",
        "snmpd_v3_unknown_user.request.bin", "snmpd_v3_unknown_user.report.bin",
        "snmpd_v3_authpriv_get.request.bin",
        "snmpd_v3_authpriv_get.response.bin",
        "snmpd_v3_noauth_bulk.request.bin",
        "snmpd_v3_noauth_bulk.response.bin"}) {
    SCOPED_TRACE(file);
    const Bytes captured = Captured(file);
    size_t decoded_at = 0;
    Result<V3Message> m = DecodeV3Message(captured, &decoded_at);
    ASSERT_TRUE(m.ok()) << m.error().message();
    size_t encoded_at = 0;
    Result<Bytes> encoded = EncodeV3Message(*m, &encoded_at);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    EXPECT_EQ(ToHex(*encoded), ToHex(captured));
    EXPECT_EQ(encoded_at, decoded_at);
    ASSERT_LE(decoded_at + m->usm.auth_params.size(), captured.size());
    EXPECT_TRUE(std::equal(m->usm.auth_params.begin(), m->usm.auth_params.end(),
                           captured.begin() + decoded_at));
  }
}

// An authenticated and encrypted request: the digest's 12 octets
// (HMAC-SHA-1-96) start at offset 63, behind "04 0c"; zeroed there, the message
// decodes with zero authentication parameters and nothing else changed, which
// is what the verifier computes its digest over.
TEST(V3Decode, AuthPrivRequest) {
  const Bytes captured = Captured("snmpd_v3_authpriv_get.request.bin");
  size_t auth_offset = 0;
  Result<V3Message> m = DecodeV3Message(captured, &auth_offset);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->flags, kFlagAuth | kFlagPriv | kFlagReportable);
  EXPECT_EQ(m->usm.engine_id, kAgentEngineId);
  EXPECT_EQ(m->usm.user_name, "tjuser");
  EXPECT_EQ(m->usm.auth_params.size(), 12u);
  EXPECT_EQ(m->usm.priv_params.size(), 8u);  // AES's salt
  EXPECT_FALSE(m->scoped.has_value());
  EXPECT_EQ(m->encrypted.size(), 0x34u);
  EXPECT_EQ(auth_offset, 63u);
  EXPECT_EQ(captured[auth_offset - 2], 0x04);
  EXPECT_EQ(captured[auth_offset - 1], 0x0c);

  Bytes zeroed = captured;
  std::fill_n(zeroed.begin() + static_cast<ptrdiff_t>(auth_offset), 12, 0);
  Result<V3Message> unsigned_message = DecodeV3Message(zeroed, nullptr);
  ASSERT_TRUE(unsigned_message.ok());
  V3Message want = *m;
  want.usm.auth_params.assign(12, 0);
  EXPECT_EQ(*unsigned_message, want);
}

// The signed and encrypted exchange, checked and opened with the capture
// agent's user (SHA and AES; see testdata/datagrams/README.md): the digest
// verifies at the decoder's offset and nowhere else, the encryptedPDU
// decrypts to a scopedPDU, and the message encoded again with zero
// authentication parameters and signed at the encoder's offset is
// net-snmp's message byte for byte.
TEST(V3Decode, AuthPrivExchangeVerifiesAndDecrypts) {
  Result<SecretBytes> ku = PasswordToKey(AuthProtocol::kSHA, "tjauthpass123");
  Result<SecretBytes> ku_priv =
      PasswordToKey(AuthProtocol::kSHA, "tjprivpass123");
  ASSERT_TRUE(ku.ok() && ku_priv.ok());
  const SecretBytes kul = LocalizeKey(AuthProtocol::kSHA, *ku, kAgentEngineId);
  const SecretBytes priv_key = LocalizePrivKey(
      AuthProtocol::kSHA, PrivProtocol::kAES, *ku_priv, kAgentEngineId);
  const std::vector<std::pair<const char*, SnmpPDU>> exchange = {
      {"snmpd_v3_authpriv_get.request.bin",
       {".1.3.6.1.2.1.1.1.0", Asn1BER::kNull, NoValue{}}},
      {"snmpd_v3_authpriv_get.response.bin",
       {".1.3.6.1.2.1.1.1.0", Asn1BER::kOctetString,
        Text("Tallyjet codec capture agent")}}};
  for (const auto& [file, binding] : exchange) {
    SCOPED_TRACE(file);
    const Bytes captured = Captured(file);
    size_t at = 0;
    Result<V3Message> m = DecodeV3Message(captured, &at);
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_TRUE(Verify(AuthProtocol::kSHA, kul, captured, at, 12));
    EXPECT_FALSE(Verify(AuthProtocol::kSHA, kul, captured, at + 1, 12));
    Bytes spoiled = captured;
    spoiled.back() ^= 1;
    EXPECT_FALSE(Verify(AuthProtocol::kSHA, kul, spoiled, at, 12));

    Result<Bytes> plain = Decrypt(PrivProtocol::kAES, priv_key,
                                  static_cast<uint32_t>(m->usm.engine_boots),
                                  static_cast<uint32_t>(m->usm.engine_time),
                                  m->usm.priv_params, m->encrypted);
    ASSERT_TRUE(plain.ok()) << plain.error().message();
    Result<ScopedPdu> scoped = DecodeScopedPdu(*plain);
    ASSERT_TRUE(scoped.ok()) << scoped.error().message();
    EXPECT_EQ(scoped->context_engine_id, kAgentEngineId);
    ASSERT_EQ(scoped->pdu.Variables.size(), 1u);
    EXPECT_EQ(scoped->pdu.Variables[0], binding);

    V3Message unsigned_message = *m;
    unsigned_message.usm.auth_params.assign(12, 0);
    size_t encoded_at = 0;
    Result<Bytes> encoded = EncodeV3Message(unsigned_message, &encoded_at);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    Sign(AuthProtocol::kSHA, kul, *encoded, encoded_at);
    EXPECT_EQ(ToHex(*encoded), ToHex(captured));
  }
}

// A response of 386 bytes: lengths in the two-octet long form.
TEST(V3Decode, LongResponse) {
  const Bytes captured = Captured("snmpd_v3_noauth_bulk.response.bin");
  ASSERT_EQ(captured.size(), 386u);
  EXPECT_EQ(ToHex(Bytes(captured.begin(), captured.begin() + 4)),
            "3082017e");
  Result<V3Message> m = DecodeV3Message(captured, nullptr);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->usm.user_name, "tjnoauth");
  ASSERT_TRUE(m->scoped.has_value());
  EXPECT_EQ(m->scoped->context_engine_id, kAgentEngineId);
  const SnmpPacket& pdu = m->scoped->pdu;
  EXPECT_EQ(pdu.PDUType, PduType::kGetResponse);
  EXPECT_EQ(pdu.Version, SnmpVersion::kV3);
  ASSERT_EQ(pdu.Variables.size(), 12u);
  EXPECT_EQ(pdu.Variables[0],
            (SnmpPDU{".1.3.6.1.2.1.1.1.0", Asn1BER::kOctetString,
                     Text("Tallyjet codec capture agent")}));
}

// ----- Round trips -----

struct RoundTripCase {
  std::string name;
  V3Message message;
};

V3Message Base() {
  V3Message m;
  m.msg_id = 12345;
  m.flags = kFlagAuth | kFlagReportable;
  m.usm.engine_id = kAgentEngineId;
  m.usm.engine_boots = 3;
  m.usm.engine_time = 1000;
  m.usm.user_name = "operator";
  m.usm.auth_params = Hex("a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac");
  m.scoped.emplace();
  m.scoped->context_engine_id = kAgentEngineId;
  m.scoped->pdu.PDUType = PduType::kGetResponse;
  m.scoped->pdu.RequestID = -7;
  m.scoped->pdu.Variables = {
      {".1.3.6.1.2.1.1.1.0", Asn1BER::kOctetString, Text("printer")},
      {".1.3.6.1.2.1.1.3.0", Asn1BER::kTimeTicks, int64_t{4242}}};
  return m;
}

// `m` with kFlagPriv: the scopedPDU replaced by `encrypted`.
V3Message Private(V3Message m, uint8_t flags, Bytes encrypted) {
  m.flags = flags;
  m.usm.priv_params = Hex("01 02 03 04 05 06 07 08");
  m.scoped.reset();
  m.encrypted = std::move(encrypted);
  return m;
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (uint8_t flags : {0, 1, 4, 5}) {
    V3Message m = Base();
    m.flags = flags;
    if (!(flags & kFlagAuth)) m.usm.auth_params.clear();
    cases.push_back({fmt::format("in clear, flags {}", flags), m});
  }
  for (uint8_t flags : {3, 7}) {
    cases.push_back({fmt::format("encrypted, flags {}", flags),
                     Private(Base(), flags, Bytes(48, 0xee))});
  }
  // The flag bits above the three are reserved; they are kept as they are.
  cases.push_back({"reserved flag bits", [] {
                     V3Message m = Base();
                     m.flags = 0xf8 | kFlagReportable;
                     return m;
                   }()});
  cases.push_back({"empty engine ids, boots and time zero", [] {
                     V3Message m = Base();
                     m.usm.engine_id.clear();
                     m.usm.engine_boots = 0;
                     m.usm.engine_time = 0;
                     m.scoped->context_engine_id.clear();
                     return m;
                   }()});
  cases.push_back({"engine ids of 5 and 32 octets, bounds at 2^31-1", [] {
                     V3Message m = Base();
                     m.msg_id = kMaxInt;
                     m.max_size = kMaxInt;
                     m.usm.engine_id = Bytes(5, 0x81);
                     m.usm.engine_boots = kMaxInt;
                     m.usm.engine_time = kMaxInt;
                     m.scoped->context_engine_id = Bytes(32, 0x82);
                     return m;
                   }()});
  cases.push_back({"lowest msgID and msgMaxSize", [] {
                     V3Message m = Base();
                     m.msg_id = 0;
                     m.max_size = 484;
                     return m;
                   }()});
  cases.push_back({"32-octet names", [] {
                     V3Message m = Base();
                     m.usm.user_name = std::string(32, 'u');
                     m.scoped->context_name = std::string(32, 'c');
                     return m;
                   }()});
  // Long forms: the scopedPDU passes 127 and the message 255 octets; then
  // the PDU alone passes 255, with SHA-512's 48-octet digest.
  for (size_t text : {100, 200, 600}) {
    V3Message m = Base();
    m.usm.auth_params = Bytes(48, 0xa5);
    m.scoped->pdu.Variables.push_back(
        {".1.3.6.1.2.1.1.5.0", Asn1BER::kOctetString, Bytes(text, 'x')});
    cases.push_back({fmt::format("a value of {} octets", text), m});
  }
  cases.push_back(
      {"an encryptedPDU of 300 octets", Private(Base(), 7, Bytes(300, 0x5a))});
  for (PduType type : {PduType::kGetRequest, PduType::kGetNextRequest,
                       PduType::kGetBulkRequest, PduType::kReport}) {
    V3Message m = Base();
    m.scoped->pdu.PDUType = type;
    m.scoped->pdu.ErrorStatus = 1;
    m.scoped->pdu.ErrorIndex = 10;
    cases.push_back({fmt::format("PDU 0x{:x}", static_cast<int>(type)), m});
  }
  return cases;
}

TEST(V3RoundTrip, Table) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    size_t encoded_at = 0;
    Result<Bytes> encoded = EncodeV3Message(c.message, &encoded_at);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    size_t decoded_at = 0;
    Result<V3Message> decoded = DecodeV3Message(*encoded, &decoded_at);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(*decoded, c.message);
    EXPECT_EQ(decoded_at, encoded_at);
    const Bytes& auth = c.message.usm.auth_params;
    ASSERT_LE(encoded_at + auth.size(), encoded->size());
    EXPECT_TRUE(
        std::equal(auth.begin(), auth.end(), encoded->begin() + encoded_at));
    EXPECT_EQ(PeekVersion(*encoded), std::optional<int64_t>(3));
  }
}

// The signer writes the digest at the offset the encoder gave, in a message
// longer than 255 octets; the verifier finds it at the offset the decoder
// gives.
TEST(V3RoundTrip, DigestWrittenAtTheOffset) {
  V3Message m = Base();
  m.usm.auth_params.assign(12, 0);
  m.scoped->pdu.Variables.push_back(
      {".1.3.6.1.2.1.1.5.0", Asn1BER::kOctetString, Bytes(300, 'x')});
  size_t at = 0;
  Result<Bytes> encoded = EncodeV3Message(m, &at);
  ASSERT_TRUE(encoded.ok());
  const Bytes digest = Hex("11 22 33 44 55 66 77 88 99 aa bb cc");
  std::copy(digest.begin(), digest.end(), encoded->begin() + at);
  Result<V3Message> decoded = DecodeV3Message(*encoded, nullptr);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(decoded->usm.auth_params, digest);
  m.usm.auth_params = digest;
  EXPECT_EQ(*decoded, m);
}

TEST(V3ScopedPdu, RoundTripAndPadding) {
  const ScopedPdu scoped = *Base().scoped;
  Result<Bytes> encoded = EncodeScopedPdu(scoped);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message();
  // What DES decryption gives back: the scopedPDU and up to 7 pad octets.
  Bytes padded = *encoded;
  padded.insert(padded.end(), 7, 0x07);
  for (const Bytes& bytes : {*encoded, padded}) {
    Result<ScopedPdu> decoded = DecodeScopedPdu(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(*decoded, scoped);
  }
}

// The PDU is the one a v1/v2c message carries: its bytes are the same.
TEST(V3ScopedPdu, HoldsTheV2cPdu) {
  ScopedPdu scoped = *Base().scoped;
  Result<Bytes> v3 = EncodeScopedPdu(scoped);
  scoped.pdu.Version = SnmpVersion::kV2c;
  scoped.pdu.Community = "public";
  Result<Bytes> v2c = EncodeMessage(scoped.pdu);
  ASSERT_TRUE(v3.ok() && v2c.ok());
  const size_t pdu_size = v3->size() - 2 - 2 - kAgentEngineId.size() - 2;
  EXPECT_EQ(
      ToHex(Bytes(v3->end() - static_cast<ptrdiff_t>(pdu_size), v3->end())),
      ToHex(Bytes(v2c->end() - static_cast<ptrdiff_t>(pdu_size), v2c->end())));
}

// ----- Errors -----

TEST(V3Encode, Errors) {
  const auto with = [](auto change) {
    V3Message m = Base();
    change(m);
    return m;
  };
  const std::vector<std::pair<V3Message, std::string>> cases = {
      {with([](V3Message& m) { m.msg_id = -1; }), "bad msgID"},
      {with([](V3Message& m) { m.msg_id = kMaxInt + 1; }), "bad msgID"},
      {with([](V3Message& m) { m.max_size = 483; }), "bad msgMaxSize"},
      {with([](V3Message& m) { m.flags = kFlagPriv; }), "bad flags"},
      {with([](V3Message& m) { m.security_model = 2; }),
       "unsupported security model"},
      {with([](V3Message& m) { m.usm.engine_id = Bytes(4, 1); }),
       "bad engine id"},
      {with([](V3Message& m) { m.usm.engine_id = Bytes(33, 1); }),
       "bad engine id"},
      {with([](V3Message& m) { m.usm.engine_boots = -1; }), "bad boots"},
      {with([](V3Message& m) { m.usm.engine_time = kMaxInt + 1; }), "bad time"},
      {with([](V3Message& m) { m.usm.user_name = std::string(33, 'u'); }),
       "bad user name"},
      {with([](V3Message& m) { m.scoped.reset(); }), "no scoped PDU"},
      {with([](V3Message& m) { m.scoped->context_engine_id = Bytes(1, 1); }),
       "bad context engine id"},
      {with(
           [](V3Message& m) { m.scoped->context_name = std::string(33, 'c'); }),
       "bad context name"},
      {with([](V3Message& m) {
         m.scoped->pdu.PDUType = static_cast<PduType>(0xa3);  // Set
       }),
       "unsupported PDU type"},
  };
  for (const auto& [message, what] : cases) {
    SCOPED_TRACE(what);
    size_t at = 99;
    Result<Bytes> r = EncodeV3Message(message, &at);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "cannot encode SNMPv3 message: " + what);
    EXPECT_EQ(at, 99u);
  }
  // A PDU that cannot be encoded fails as a v1/v2c message would.
  V3Message bad_name = Base();
  bad_name.scoped->pdu.Variables[0].Name = "1.3.x";
  Result<Bytes> r = EncodeV3Message(bad_name, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid object identifier \"1.3.x\"");
  Result<Bytes> scoped = EncodeScopedPdu(*bad_name.scoped);
  ASSERT_FALSE(scoped.ok());
  EXPECT_EQ(scoped.error().message(), "invalid object identifier \"1.3.x\"");
}

// A message built from its parts, so that each case can spoil one.
struct Parts {
  Bytes version = Hex("02 01 03");
  Bytes msg_id = Hex("02 01 05");
  Bytes max_size = Hex("02 03 00 ff e3");
  Bytes flags = Hex("04 01 04");
  Bytes model = Hex("02 01 03");
  Bytes engine_id = Tlv(0x04, kAgentEngineId);
  Bytes boots = Hex("02 01 01");
  Bytes time = Hex("02 01 02");
  Bytes user = Tlv(0x04, Text("x"));
  Bytes auth = Hex("04 00");
  Bytes priv = Hex("04 00");
  Bytes context_engine_id = Hex("04 00");
  Bytes context_name = Hex("04 00");
  Bytes pdu = Tlv(0xa0, Hex("02 01 09 02 01 00 02 01 00 30 00"));
  // Set, these replace what the parts above make of them.
  std::optional<Bytes> global;
  std::optional<Bytes> params;
  std::optional<Bytes> data;

  Bytes Build() const {
    const Bytes usm =
        Tlv(0x30, Cat({engine_id, boots, time, user, auth, priv}));
    return Tlv(
        0x30,
        Cat({version,
             global.value_or(Tlv(0x30, Cat({msg_id, max_size, flags, model}))),
             params.value_or(Tlv(0x04, usm)),
             data.value_or(
                 Tlv(0x30, Cat({context_engine_id, context_name, pdu})))}));
  }
};

struct MalformedCase {
  std::string name;
  Bytes datagram;
  std::string what;
};

std::vector<MalformedCase> MalformedCases() {
  const auto with = [](auto change) {
    Parts p;
    change(p);
    return p.Build();
  };
  const Bytes good = Parts().Build();
  return {
      {"empty", {}, "no message sequence"},
      {"an INTEGER", Hex("02 01 03"), "no message sequence"},
      {"cut off", Bytes(good.begin(), good.end() - 1), "no message sequence"},
      {"indefinite length",
       Cat({Hex("30 80"), Bytes(good.begin() + 2, good.end())}),
       "no message sequence"},
      {"length of five octets", Hex("30 85 00 00 00 00 01 00"),
       "no message sequence"},
      {"no version", Hex("30 00"), "no version"},
      {"version of 9 octets", with([](Parts& p) {
         p.version = Hex("02 09 00 00 00 00 00 00 00 00 03");
       }),
       "no version"},
      {"v2c", with([](Parts& p) { p.version = Hex("02 01 01"); }),
       "unsupported version"},
      {"version 2", with([](Parts& p) { p.version = Hex("02 01 02"); }),
       "unsupported version"},
      {"no global data", with([](Parts& p) { p.global = Hex("04 00"); }),
       "no global data"},
      {"msgID negative", with([](Parts& p) { p.msg_id = Hex("02 01 ff"); }),
       "bad msgID"},
      {"msgID 2^31",
       with([](Parts& p) { p.msg_id = Hex("02 05 00 80 00 00 00"); }),
       "bad msgID"},
      {"msgID an OCTET STRING",
       with([](Parts& p) { p.msg_id = Hex("04 01 05"); }), "bad msgID"},
      {"msgMaxSize 483",
       with([](Parts& p) { p.max_size = Hex("02 02 01 e3"); }),
       "bad msgMaxSize"},
      {"msgMaxSize missing",
       with([](Parts& p) { p.global = Tlv(0x30, p.msg_id); }),
       "bad msgMaxSize"},
      {"flags of two octets",
       with([](Parts& p) { p.flags = Hex("04 02 04 00"); }), "bad flags"},
      {"flags empty", with([](Parts& p) { p.flags = Hex("04 00"); }),
       "bad flags"},
      {"privacy without authentication",
       with([](Parts& p) { p.flags = Hex("04 01 06"); }), "bad flags"},
      {"flags an INTEGER", with([](Parts& p) { p.flags = Hex("02 01 04"); }),
       "bad flags"},
      {"community-based model",
       with([](Parts& p) { p.model = Hex("02 01 02"); }),
       "unsupported security model"},
      {"model missing", with([](Parts& p) {
         p.global = Tlv(0x30, Cat({p.msg_id, p.max_size, p.flags}));
       }),
       "unsupported security model"},
      {"parameters a SEQUENCE", with([](Parts& p) { p.params = Hex("30 00"); }),
       "no security parameters"},
      {"parameters empty", with([](Parts& p) { p.params = Hex("04 00"); }),
       "bad security parameters"},
      {"engine id of 4 octets",
       with([](Parts& p) { p.engine_id = Hex("04 04 80 00 1f 88"); }),
       "bad engine id"},
      {"engine id of 33 octets",
       with([](Parts& p) { p.engine_id = Tlv(0x04, Bytes(33, 1)); }),
       "bad engine id"},
      {"boots negative", with([](Parts& p) { p.boots = Hex("02 01 80"); }),
       "bad boots"},
      {"boots 2^31",
       with([](Parts& p) { p.boots = Hex("02 05 00 80 00 00 00"); }),
       "bad boots"},
      {"time negative",
       with([](Parts& p) { p.time = Hex("02 04 80 00 00 00"); }), "bad time"},
      {"time missing", with([](Parts& p) { p.time.clear(); }), "bad time"},
      {"user name of 33 octets",
       with([](Parts& p) { p.user = Tlv(0x04, Bytes(33, 'u')); }),
       "bad user name"},
      {"auth params an INTEGER",
       with([](Parts& p) { p.auth = Hex("02 01 00"); }), "bad auth params"},
      {"priv params missing", with([](Parts& p) { p.priv.clear(); }),
       "bad priv params"},
      {"no msgData", with([](Parts& p) { p.data = Bytes{}; }), "no scoped PDU"},
      {"encryptedPDU in clear",
       with([](Parts& p) { p.data = Hex("04 01 00"); }), "no scoped PDU"},
      {"scopedPDU with privacy",
       with([](Parts& p) { p.flags = Hex("04 01 07"); }), "no encrypted PDU"},
      {"context engine id of 2 octets",
       with([](Parts& p) { p.context_engine_id = Hex("04 02 80 00"); }),
       "bad context engine id"},
      {"context name missing", with([](Parts& p) { p.context_name.clear(); }),
       "bad context name"},
      {"context name of 33 octets",
       with([](Parts& p) { p.context_name = Tlv(0x04, Bytes(33, 'c')); }),
       "bad context name"},
      {"no PDU", with([](Parts& p) { p.pdu.clear(); }), "no PDU"},
      {"SetRequest", with([](Parts& p) { p.pdu[0] = 0xa3; }),
       "unsupported PDU type"},
      {"v1 trap", with([](Parts& p) { p.pdu[0] = 0xa4; }),
       "unsupported PDU type"},
      {"InformRequest", with([](Parts& p) { p.pdu[0] = 0xa6; }),
       "unsupported PDU type"},
      {"request id of 5 octets", with([](Parts& p) {
         p.pdu = Tlv(0xa0, Hex("02 05 01 00 00 00 00 02 01 00 02 01 00 30 00"));
       }),
       "bad request id"},
      {"no variable list", with([](Parts& p) {
         p.pdu = Tlv(0xa0, Hex("02 01 09 02 01 00 02 01 00"));
       }),
       "no variable list"},
      {"a binding without a value", with([](Parts& p) {
         p.pdu =
             Tlv(0xa0, Hex("02 01 09 02 01 00 02 01 00 30 05 30 03 06 01 2b"));
       }),
       "bad value"},
  };
}

TEST(V3Decode, Malformed) {
  ASSERT_TRUE(DecodeV3Message(Parts().Build(), nullptr).ok());
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    size_t at = 99;
    Result<V3Message> r = DecodeV3Message(c.datagram, &at);
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.datagram);
    EXPECT_EQ(r.error().message(), "malformed SNMPv3 message: " + c.what);
    EXPECT_EQ(at, 99u);
  }
}

TEST(V3ScopedPdu, Malformed) {
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{}, "no scoped PDU"},
      {Hex("04 00"), "no scoped PDU"},
      {Hex("30 00"), "bad context engine id"},
      {Hex("30 02 04 00"), "bad context name"},
      {Hex("30 04 04 00 04 00"), "no PDU"},
      {Hex("30 06 04 00 04 00 a7 00"), "unsupported PDU type"},
      {Hex("30 06 04 00 04 00 a2 00"), "bad request id"},
  };
  for (const auto& [bytes, what] : cases) {
    SCOPED_TRACE(what);
    Result<ScopedPdu> r = DecodeScopedPdu(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "malformed SNMPv3 message: " + what);
  }
}

// ----- Beside v1/v2c -----

TEST(V3Message, PeekVersion) {
  EXPECT_EQ(PeekVersion(Captured("snmpd_v1_getnext.request.bin")),
            std::optional<int64_t>(0));
  EXPECT_EQ(PeekVersion(Captured("snmpd_v2c_get_types.request.bin")),
            std::optional<int64_t>(1));
  EXPECT_EQ(PeekVersion(Captured("snmpd_v3_discovery.request.bin")),
            std::optional<int64_t>(3));
  // Only the version is read: what follows may be anything.
  EXPECT_EQ(PeekVersion(Hex("30 05 02 01 03 ff ff")),
            std::optional<int64_t>(3));
  for (const Bytes& unreadable :
       {Bytes{}, Hex("30"), Hex("30 03 02 01"), Hex("30 03 04 01 03"),
        Hex("02 01 03"), Hex("30 0b 02 09 00 00 00 00 00 00 00 00 03")}) {
    EXPECT_EQ(PeekVersion(unreadable), std::nullopt) << ToHex(unreadable);
  }
}

// The v1/v2c decoder refuses v3 messages as it always has; v1/v2c messages
// are no v3 messages.
TEST(V3Message, EachCodecRefusesTheOther) {
  Result<SnmpPacket> v1 =
      DecodeMessage(Captured("snmpd_v3_discovery.request.bin"));
  ASSERT_FALSE(v1.ok());
  EXPECT_EQ(v1.error().message(),
            "malformed SNMP message: unsupported version");
  Result<V3Message> v3 =
      DecodeV3Message(Captured("snmpd_v2c_get_types.request.bin"), nullptr);
  ASSERT_FALSE(v3.ok());
  EXPECT_EQ(v3.error().message(),
            "malformed SNMPv3 message: unsupported version");
}

}  // namespace
}  // namespace tallyjet::snmp
