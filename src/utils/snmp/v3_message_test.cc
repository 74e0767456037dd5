#include "utils/snmp/v3_message.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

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
#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_privacy.h"
#include "utils/snmp/v3_message_test_support.h"

namespace tallyjet::snmp {
namespace {

using namespace v3_test;
using testing::ToHex;

// A datagram captured from a real agent or client (testdata/datagrams/).
Bytes Captured(const std::string& file) {
  std::ifstream in(
      std::string(TALLYJET_SOURCE_DIR) + "/testdata/datagrams/" + file,
      std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read testdata/datagrams/" << file;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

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
  EXPECT_EQ(ToHex(Bytes(captured.begin(), captured.begin() + 4)), "3082017e");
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
