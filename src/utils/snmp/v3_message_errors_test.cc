// The v3 message codec's errors: every message the encoder refuses, and
// every malformed datagram and scopedPDU the decoder refuses, each with its
// text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/snmp/v3_message.h"
#include "utils/snmp/v3_message_test_support.h"

namespace tallyjet::snmp {
namespace {

using namespace v3_test;

// ----- Errors -----

TEST(V3Encode, Errors) {
  // Starts every row from a fresh Base() and applies one change to it. The encoder returns the
  // text of the first check that fails, so a row that spoiled two fields would test only the one
  // CheckMessage looks at first.
  const auto with = [](auto change) {
    V3Message m = Base();
    change(m);
    return m;
  };
  // The numbers and sizes sit just outside the bounds: 483 against a least msgMaxSize of 484,
  // engine IDs of 4 and 33 octets around the allowed 5 to 32, names of 33 octets against 32. The
  // kFlagPriv row has no encrypted octets either, but ValidFlags refuses privacy without
  // authentication before msgData matters.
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
         // ValidPduType has no case for this tag, so its switch falls through to false. The cast
         // is what lets the row hold such a value in a PduType field.
         m.scoped->pdu.PDUType = static_cast<PduType>(0xa3);  // Set
       }),
       "unsupported PDU type"},
  };
  for (const auto& [message, what] : cases) {
    SCOPED_TRACE(what);
    // A marker value: EncodeV3Message stores the offset only once the whole message is written, so
    // a refused message must leave the 99 in place.
    size_t at = 99;
    Result<Bytes> r = EncodeV3Message(message, &at);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "cannot encode SNMPv3 message: " + what);
    EXPECT_EQ(at, 99u);
  }
  // A PDU that cannot be encoded fails as a v1/v2c message would.
  V3Message bad_name = Base();
  // CheckMessage does not look at variable names, so this fault comes up only when PutPdu writes
  // the name. It returns through PduFault::ToError, which is why the text lacks the "cannot encode
  // SNMPv3 message" prefix.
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
  // Each part is a whole element: tag, length and contents. A case can therefore change the type
  // as well as the value, or clear the part to leave the element out.
  Bytes version = Hex("02 01 03");
  Bytes msg_id = Hex("02 01 05");
  // 65507. The leading 00 keeps it positive: ff e3 alone would read as -29.
  Bytes max_size = Hex("02 03 00 ff e3");
  // Only kFlagReportable is set, so the decoder expects msgData to be a scopedPDU in clear.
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
  // A GetRequest with request id 9, error status 0, error index 0 and an empty variable list.
  Bytes pdu = Tlv(0xa0, Hex("02 01 09 02 01 00 02 01 00 30 00"));
  // Set, these replace what the parts above make of them.
  std::optional<Bytes> global;
  std::optional<Bytes> params;
  // Set but empty is not the same as unset: value_or then gives the empty bytes and the element is
  // missing from the message, as in the "no msgData" case.
  std::optional<Bytes> data;

  // The enclosing elements are wrapped after the change, so their lengths fit the spoiled part and
  // the decoder gets as far as that part instead of failing on the outer sequence.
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

// The rows follow the order in which the decoder reads. It takes elements by position, so a
// missing one is reported under its own name when the next is met in its place: without the time,
// the user name's OCTET STRING stands where an INTEGER must be, giving "bad time".
std::vector<MalformedCase> MalformedCases() {
  const auto with = [](auto change) {
    Parts p;
    change(p);
    return p.Build();
  };
  // Used for damage to the outer header. Without its last byte, the outer length runs past the
  // input, so the very first Expect fails. For the indefinite length, begin() + 2 skips the tag
  // and a one-octet length, which is enough for contents under 128 octets.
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
         // The value would be 3, but nine octets are more than an int64_t holds, so the version
         // counts as unreadable rather than unsupported.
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
         // The sequence ends after the flags. ReadInRange gives the same false for a missing
         // number, a wrong type and a value out of range, so all three share one text.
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
         // The request id is 2^32, which does not fit in 32 bits; the rest of the PDU is well
         // formed.
         p.pdu = Tlv(0xa0, Hex("02 05 01 00 00 00 00 02 01 00 02 01 00 30 00"));
       }),
       "bad request id"},
      {"no variable list", with([](Parts& p) {
         p.pdu = Tlv(0xa0, Hex("02 01 09 02 01 00 02 01 00"));
       }),
       "no variable list"},
      {"a binding without a value", with([](Parts& p) {
         // The list holds one binding of three octets, the name 1.3 (06 01 2b) with nothing after
         // it, so the name is read and the value is what fails.
         p.pdu =
             Tlv(0xa0, Hex("02 01 09 02 01 00 02 01 00 30 05 30 03 06 01 2b"));
       }),
       "bad value"},
  };
}

TEST(V3Decode, Malformed) {
  // Shows that the unspoiled parts decode, so that a failure below comes from the row's own
  // change.
  ASSERT_TRUE(DecodeV3Message(Parts().Build(), nullptr).ok());
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    // The decoder knows where the authentication parameters start before it reads msgData, yet
    // stores the offset only at the end. The later rows, such as "no PDU", check that it does not
    // leak out early.
    size_t at = 99;
    Result<V3Message> r = DecodeV3Message(c.datagram, &at);
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.datagram);
    EXPECT_EQ(r.error().message(), "malformed SNMPv3 message: " + c.what);
    EXPECT_EQ(at, 99u);
  }
}

TEST(V3ScopedPdu, Malformed) {
  // Each row from the third on gets one step further: an empty sequence, then an empty context
  // engine ID (which is valid), then an empty context name, then a PDU. Tag a7 is refused by its
  // type, while a2, a response, is accepted and fails inside ReadPdu for want of contents.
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

}  // namespace
}  // namespace tallyjet::snmp
