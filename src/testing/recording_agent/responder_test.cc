/*
 * Checks Responder by sending it requests against small in-memory recordings. Request builds a
 * packet, Answer runs it through a new Responder and decodes the bytes that come out, and Bindings
 * reduces the result to strings that compare easily, so encoding is tested along with lookup. A
 * table of cases covers names, tags and error fields; the tests after it cover recorded values,
 * dropped requests, the size limit and the trimming of GetBulk.
 */
#include "testing/recording_agent/responder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

using snmp::Asn1BER;
using snmp::PduType;
using snmp::SnmpPacket;
using snmp::SnmpVersion;

// Long enough that a response holding it is over the 200-byte limit of the size tests, and short
// enough that one more small binding still fits in 400.
const std::string kLong(300, 'L');

// A few objects: a table column with two rows, a Counter64 (which v1 does
// not see), and a last value too long for a small response.
const Recording& Fixture() {
  // Built once, on first use, and shared by the tests. Each line is identifier, decimal tag and
  // value; the tags are 4 for an octet string, 65 for Counter32, 67 for TimeTicks and 70 for
  // Counter64. The lines stand in identifier order, so the successor of an object is the line
  // below it, which is how the GetNext and GetBulk expectations can be read off.
  static const Recording rec = Recording::Parse(
      "1.3.6.1.2.1.1.1.0|4|Printer\n"
      "1.3.6.1.2.1.1.3.0|67|100\n"
      "1.3.6.1.2.1.2.2.1.10.1|65|7\n"
      "1.3.6.1.2.1.2.2.1.10.2|65|8\n"
      "1.3.6.1.2.1.31.1.1.1.6.1|70|9\n"
      "1.3.6.1.2.1.43.5.1.1.17.1|4|SERIAL\n"
      "1.3.6.1.4.1.99.1.0|4|" + kLong + "\n",
      nullptr);
  return rec;
}

// These names have the leading dot that names in answers carry; the recording's text goes without
// it. Expected bindings are compared as strings, so the dot matters.
const std::string kDescr = ".1.3.6.1.2.1.1.1.0";
const std::string kUptime = ".1.3.6.1.2.1.1.3.0";
const std::string kIn1 = ".1.3.6.1.2.1.2.2.1.10.1";
const std::string kIn2 = ".1.3.6.1.2.1.2.2.1.10.2";
const std::string kHc1 = ".1.3.6.1.2.1.31.1.1.1.6.1";
const std::string kSerial = ".1.3.6.1.2.1.43.5.1.1.17.1";
const std::string kLast = ".1.3.6.1.4.1.99.1.0";

// The two counts go into ErrorStatus and ErrorIndex because that is where a GetBulk request
// carries them. The other PDU types leave both at 0.
SnmpPacket Request(SnmpVersion version, PduType type,
                   const std::vector<std::string>& names,
                   int64_t non_repeaters = 0, int64_t max_repetitions = 0) {
  SnmpPacket p;
  p.Version = version;
  p.Community = "public";
  p.PDUType = type;
  p.RequestID = 4242;
  p.ErrorStatus = non_repeaters;
  p.ErrorIndex = max_repetitions;
  for (const std::string& n : names) {
    // A request only names its variables, so their values are null. That is why variables echoed
    // by a v1 error show up with the kNull tag in the expectations.
    p.Variables.push_back({n, Asn1BER::kNull, snmp::NoValue{}});
  }
  return p;
}

// The decoded answer, or nothing when the request was dropped.
std::optional<SnmpPacket> Answer(const SnmpPacket& request,
                                 AgentOptions options = {},
                                 const Recording& rec = Fixture()) {
  // A new Responder for each call keeps scratch left by one request out of the next answer.
  Responder responder(std::move(options));
  snmp::Bytes out;
  if (!responder.Respond(rec, request, out)) return std::nullopt;
  Result<SnmpPacket> decoded = snmp::DecodeMessage(out);
  // Bytes that were sent but do not decode fail the test here, so they cannot pass for a dropped
  // request even though both return nothing. The message is evaluated only on failure, so error()
  // is not called on a good result.
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  return decoded.ok() ? std::optional<SnmpPacket>(*decoded) : std::nullopt;
}

// "name tag" for each binding, tag in decimal.
std::vector<std::string> Bindings(const SnmpPacket& p) {
  std::vector<std::string> out;
  for (const auto& v : p.Variables) {
    out.push_back(v.Name + " " + std::to_string(static_cast<int>(v.Type)));
  }
  return out;
}

// Must build the same text as Bindings: T(kDescr, kOctets) gives ".1.3.6.1.2.1.1.1.0 4".
std::string T(const std::string& name, Asn1BER type) {
  return name + " " + std::to_string(static_cast<int>(type));
}

constexpr auto kV1 = SnmpVersion::kV1;
constexpr auto kV2c = SnmpVersion::kV2c;
constexpr auto kGet = PduType::kGetRequest;
constexpr auto kNext = PduType::kGetNextRequest;
constexpr auto kBulk = PduType::kGetBulkRequest;
constexpr auto kOctets = Asn1BER::kOctetString;
constexpr auto kNull = Asn1BER::kNull;

// One request and what its answer must hold; `what` labels the case in failure output, and
// bindings are listed in response order.
struct Case {
  std::string what;
  SnmpPacket request;
  int64_t status;
  int64_t index;
  std::vector<std::string> bindings;
};

TEST(Responder, AnswersGetGetNextAndGetBulkAsAnAgentWould) {
  // In the case with one non-repeater and three rounds, kUptime follows kDescr once. The rounds
  // then give kIn1 and kSerial, kIn2 and kLast, kHc1 and endOfMibView under kLast: 1 + 2 * 3 = 7
  // bindings. In the case that stops early, both columns reach kLast in round one and end in round
  // two, so ten allowed rounds give four bindings. Among the missing objects, 1.3.6.1.2.1.1.99 is
  // noSuchInstance because objects lie under 1.3.6.1.2.1.1, while nothing lies under
  // 1.3.6.1.2.1.1.2.
  const std::vector<Case> cases = {
      {"v2c get", Request(kV2c, kGet, {kDescr, kUptime}), 0, 0,
       {T(kDescr, kOctets), T(kUptime, Asn1BER::kTimeTicks)}},
      {"v2c get of a missing instance and a missing object",
       Request(kV2c, kGet,
               {kDescr + ".1", ".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.1.99",
                ".2.1"}),
       0, 0,
       {T(kDescr + ".1", Asn1BER::kNoSuchInstance),
        T(".1.3.6.1.2.1.1.2.0", Asn1BER::kNoSuchObject),
        T(".1.3.6.1.2.1.1.99", Asn1BER::kNoSuchInstance),
        T(".2.1", Asn1BER::kNoSuchObject)}},
      {"v2c get of a Counter64", Request(kV2c, kGet, {kHc1}), 0, 0,
       {T(kHc1, Asn1BER::kCounter64)}},
      {"v1 get names the first miss and echoes the request",
       Request(kV1, kGet, {kDescr, ".1.3.6.1.2.1.1.2.0", ".1.3.6.1.9"}), 2, 2,
       {T(kDescr, kNull), T(".1.3.6.1.2.1.1.2.0", kNull),
        T(".1.3.6.1.9", kNull)}},
      {"v1 get of a Counter64 misses", Request(kV1, kGet, {kIn1, kHc1}), 2, 2,
       {T(kIn1, kNull), T(kHc1, kNull)}},
      {"v2c getnext", Request(kV2c, kNext, {".1", kDescr, kIn2}), 0, 0,
       {T(kDescr, kOctets), T(kUptime, Asn1BER::kTimeTicks),
        T(kHc1, Asn1BER::kCounter64)}},
      {"v2c getnext past the end",
       Request(kV2c, kNext, {kSerial, kLast, ".2.1"}), 0, 0,
       {T(kLast, kOctets), T(kLast, Asn1BER::kEndOfMibView),
        T(".2.1", Asn1BER::kEndOfMibView)}},
      {"v1 getnext passes over a Counter64", Request(kV1, kNext, {kIn2}), 0,
       0, {T(kSerial, kOctets)}},
      {"v1 getnext past the end", Request(kV1, kNext, {kDescr, kLast}), 2, 2,
       {T(kDescr, kNull), T(kLast, kNull)}},
      {"getbulk: one non-repeater, two columns, three rounds",
       Request(kV2c, kBulk, {kDescr, ".1.3.6.1.2.1.2.2.1.10", ".1.3.6.1.2.1.43"},
               1, 3),
       0, 0,
       {T(kUptime, Asn1BER::kTimeTicks), T(kIn1, Asn1BER::kCounter32),
        T(kSerial, kOctets), T(kIn2, Asn1BER::kCounter32), T(kLast, kOctets),
        T(kHc1, Asn1BER::kCounter64), T(kLast, Asn1BER::kEndOfMibView)}},
      {"getbulk stops once every column has ended",
       Request(kV2c, kBulk, {kSerial, ".1.3.6.1.4.1"}, 0, 10), 0, 0,
       {T(kLast, kOctets), T(kLast, kOctets),
        T(kLast, Asn1BER::kEndOfMibView), T(kLast, Asn1BER::kEndOfMibView)}},
      {"getbulk: non-repeaters over the count are all of them",
       Request(kV2c, kBulk, {kDescr, kLast}, 5, 10), 0, 0,
       {T(kUptime, Asn1BER::kTimeTicks), T(kLast, Asn1BER::kEndOfMibView)}},
      {"getbulk: negative counts are zero",
       Request(kV2c, kBulk, {kDescr, kUptime}, -3, -1), 0, 0, {}},
      {"getbulk: no repetitions", Request(kV2c, kBulk, {kDescr}, 0, 0), 0, 0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<SnmpPacket> answer = Answer(c.request);
    // An assertion, since the lines below dereference the answer; it ends the whole test, while a
    // failed expectation lets the other cases run.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Version, c.request.Version);
    EXPECT_EQ(answer->Community, "public");
    EXPECT_EQ(answer->PDUType, PduType::kGetResponse);
    EXPECT_EQ(answer->RequestID, 4242);
    EXPECT_EQ(answer->ErrorStatus, c.status);
    EXPECT_EQ(answer->ErrorIndex, c.index);
    EXPECT_EQ(Bindings(*answer), c.bindings);
  }
}

TEST(Responder, AnswersWithTheRecordedValues) {
  std::optional<SnmpPacket> answer =
      Answer(Request(kV2c, kGet, {kDescr, kUptime, kIn1, kHc1, kLast}));
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->Variables.size(), 5u);
  EXPECT_EQ(answer->Variables[0], Fixture().objects()[0].binding);
  // A value is equal only when it holds the same alternative as well as the same number, so these
  // lines also fix the types: int64_t for TimeTicks, Uint for Counter32 and Uint64 for Counter64.
  EXPECT_EQ(answer->Variables[1].Value, snmp::SnmpValue(int64_t{100}));
  EXPECT_EQ(answer->Variables[2].Value, snmp::SnmpValue(snmp::Uint{7}));
  EXPECT_EQ(answer->Variables[3].Value, snmp::SnmpValue(snmp::Uint64{9}));
  EXPECT_EQ(answer->Variables[4].Value,
            snmp::SnmpValue(snmp::Bytes(kLong.begin(), kLong.end())));
}

TEST(Responder, DropsWhatARealAgentDrops) {
  SnmpPacket wrong_community = Request(kV2c, kGet, {kDescr});
  wrong_community.Community = "private";
  SnmpPacket set = Request(kV2c, kGet, {kDescr});
  // 0xa3 is the tag of a SetRequest and 0xa8, below, that of a Report; both end in the default
  // branch of Responder::Answer.
  set.PDUType = static_cast<PduType>(0xa3);
  SnmpPacket response = Request(kV2c, PduType::kGetResponse, {kDescr});
  SnmpPacket report = Request(kV2c, kGet, {kDescr});
  report.PDUType = static_cast<PduType>(0xa8);
  for (const SnmpPacket& p :
       {wrong_community, set, response, report,
        Request(kV1, kBulk, {kDescr}, 0, 5)}) {
    SCOPED_TRACE(static_cast<int>(p.PDUType));
    EXPECT_FALSE(Answer(p).has_value());
  }
  // The community is the configured one, and only that.
  SnmpPacket other = Request(kV2c, kGet, {kDescr});
  other.Community = "s3cret";
  EXPECT_TRUE(Answer(other, {.community = "s3cret"}).has_value());
  EXPECT_FALSE(Answer(Request(kV2c, kGet, {kDescr}), {.community = "s3cret"})
                   .has_value());
  // With v2c switched off, v2c requests go unanswered and v1 ones do not.
  EXPECT_FALSE(Answer(Request(kV2c, kGet, {kDescr}), {.v1_only = true}).has_value());
  // Dropped for its version in Respond, before the PDU type is looked at.
  EXPECT_FALSE(Answer(Request(kV2c, kBulk, {kDescr}, 0, 5), {.v1_only = true})
                   .has_value());
  EXPECT_TRUE(Answer(Request(kV1, kGet, {kDescr}), {.v1_only = true}).has_value());
}

TEST(Responder, AResponseOverTheLimitIsTooBig) {
  for (SnmpVersion version : {kV1, kV2c}) {
    for (PduType type : {kGet, kNext}) {
      // Both choices bring the long value into the response: Get asks for kLast itself, and
      // GetNext asks for kSerial, whose successor is kLast.
      const std::string name = type == kGet ? kLast : kSerial;
      SCOPED_TRACE(static_cast<int>(version) * 1000 + static_cast<int>(type));
      std::optional<SnmpPacket> answer = Answer(
          Request(version, type, {kDescr, name}), {.max_response = 200});
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->ErrorStatus, 1);
      EXPECT_EQ(answer->ErrorIndex, 0);
      // v1 echoes the request's variables; v2c sends none.
      const std::vector<std::string> echoed =
          version == kV1
              ? std::vector<std::string>{T(kDescr, kNull), T(name, kNull)}
              : std::vector<std::string>{};
      EXPECT_EQ(Bindings(*answer), echoed);
      // The same request fits a larger limit.
      answer = Answer(Request(version, type, {kDescr, name}),
                      {.max_response = 400});
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->ErrorStatus, 0);
    }
  }
  // Not even the tooBig answer fits (v1 echoes the variables): no answer.
  EXPECT_FALSE(
      Answer(Request(kV1, kGet, {kDescr, kUptime}), {.max_response = 40})
          .has_value());
}

// The encoded size of the answer that carries the first `n` bindings of
// `full`.
size_t SizeWith(const SnmpPacket& full, size_t n) {
  // Starts from a copy of the whole answer, so that version, community and request identifier take
  // the same room as in the response being measured.
  SnmpPacket p = full;
  p.Variables.resize(n);
  return snmp::EncodeMessage(p)->size();
}

TEST(Responder, GetBulkDropsTrailingBindingsUntilTheAnswerFits) {
  // A recording of 200 short objects; a bulk walk of all of it at once.
  std::string text;
  // The bindings differ in size: values grow from 4 bytes (eth1) to 6 (eth200), and a last arc of
  // 128 or more takes two octets. The cut therefore cannot be computed from one fixed binding
  // size.
  for (int i = 1; i <= 200; ++i) {
    text += "1.3.6.1.2.1.2.2.1.2." + std::to_string(i) + "|4|eth" +
            std::to_string(i) + "\n";
  }
  const Recording rec = Recording::Parse(text, nullptr);
  // kUptime is not in this recording, and its successor is row 1. The non-repeater thus gives row
  // 1, the column gives rows 1 to 200, and round 201 adds endOfMibView and stops the walk well
  // before 1000.
  const SnmpPacket request =
      Request(kV2c, kBulk, {kUptime, ".1.3.6.1.2.1.2"}, 1, 1000);
  std::optional<SnmpPacket> full = Answer(request, {}, rec);
  ASSERT_TRUE(full.has_value());
  ASSERT_EQ(full->Variables.size(), 1u + 200u + 1u);  // and endOfMibView

  for (size_t limit : {484, 1000, 1500}) {
    SCOPED_TRACE(limit);
    // Called directly because Answer returns only the decoded packet, and the size of the encoded
    // bytes is needed here.
    Responder responder({.max_response = limit});
    snmp::Bytes out;
    ASSERT_TRUE(responder.Respond(rec, request, out));
    EXPECT_LE(out.size(), limit);
    Result<SnmpPacket> cut = snmp::DecodeMessage(out);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->ErrorStatus, 0);
    const size_t n = cut->Variables.size();
    ASSERT_GT(n, 1u);
    // Shows that something was cut, and keeps n + 1 within the full answer, so that SizeWith does
    // not pad it with an empty binding.
    ASSERT_LT(n, full->Variables.size());
    // A prefix of the full answer, and one binding more would not fit.
    EXPECT_EQ(cut->Variables,
              std::vector<snmp::SnmpPDU>(full->Variables.begin(),
                                         full->Variables.begin() + n));
    EXPECT_GT(SizeWith(*full, n + 1), limit);
  }
}

TEST(Responder, GetBulkThatFitsNoBindingIsTooBig) {
  // The successor of kSerial is the 300-byte value, so the first binding alone passes the limit
  // and AnswerGetBulk stops there. With one binding the search in EncodeFitting has nothing to
  // halve, lo stays 0, and the answer falls through to tooBig.
  std::optional<SnmpPacket> answer =
      Answer(Request(kV2c, kBulk, {kSerial}, 0, 3), {.max_response = 200});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ErrorStatus, 1);
  EXPECT_EQ(Bindings(*answer), std::vector<std::string>{});  // v2c: none
}

}  // namespace
}  // namespace tallyjet::testing
