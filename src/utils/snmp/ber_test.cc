/*
 * Checks the SNMP codec from both ends: datagrams captured from real agents and clients, or
 * assembled octet by octet, are decoded and compared with expected packets or exact error texts,
 * and packets are encoded and compared with expected octets or decoded again. Small builders nest
 * tags and lengths from the inside out, and matching ones make the packet such a datagram should
 * give, so the two sets must agree on version, community, request id and variable name. One table
 * of decode cases serves a test with a fresh packet per row and another that carries a single
 * packet through the rows. An allocation counter fed by a replaced global operator new lets the
 * reuse tests take the difference of two readings around one call.
 */
#include "utils/snmp/ber.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/hex.h"

#include "testing/snmp_print.h"

// Every allocation of this test binary is counted, so that a test can check
// that decoding or encoding into reused storage allocates nothing. The
// replacements pair malloc with free themselves; g++ cannot see that once
// they are inlined, and warns of a mismatch at every container.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Each thread counts for itself, so no atomics are needed and work on another thread cannot
// disturb a reading. The constant initializer matters: globals such as kSamsungSysDescr may
// allocate before main starts, and the counter must be usable by then.
thread_local size_t allocations = 0;
}  // namespace

// malloc(0) may return null, which would be taken for exhausted memory, so a request for 0 bytes
// asks for 1. The default array form of new forwards to this one and is counted too. The counter
// goes up before malloc is tried, so a failed attempt counts as well.
void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both the plain and the sized form of
// delete have to end in free. The compiler may call either one, and leaving one to the library
// would rest on how the library frees.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace tallyjet::snmp {

namespace {

// OneValue() spells this name out as the octets 2b 06 01 02 01 01 01 00, while WantOne() uses the
// text. Changing one without the other breaks every row built from that pair.
constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";
constexpr char kDeviceDescr[] = ".1.3.6.1.2.1.25.3.2.1.3.1";
constexpr char kDeviceStatus[] = ".1.3.6.1.2.1.25.3.2.1.5.1";
constexpr char kPrinterStatus[] = ".1.3.6.1.2.1.25.3.5.1.1.1";
constexpr char kErrorState[] = ".1.3.6.1.2.1.25.3.5.1.2.1";

// ----- Building datagrams by hand -----

using testing::Hex;

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The parts are joined without any length of their own. A caller wraps the result in Tlv(), so the
// enclosing length is computed from what was really put inside, even when an inner part lies about
// its own length.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Repeat(uint8_t octet, size_t n) { return Bytes(n, octet); }

// A tag, the shortest length form for `content`, and `content`.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  // The 4 spare octets are one for the tag and up to three for the length, the longest form
  // written here. Content must stay under 65536 octets, because the long form has just two octets
  // for the number. For 300 octets (0x012c) the length comes out as 82 01 2c, for 200 as 81 c8,
  // for 5 as 05.
  const size_t n = content.size();
  Bytes out(content.size() + 4);
  size_t at = 0;
  out[at++] = tag;
  if (n >= 0x100) {
    out[at++] = 0x82;
    out[at++] = static_cast<uint8_t>(n >> 8);
  } else if (n >= 0x80) {
    out[at++] = 0x81;
  }
  // This low octet ends the length in each of the three forms: it is the whole length below 128,
  // the octet after 81, or the second one after 82. For 300 the cast keeps 0x2c, the 01 having
  // been written above.
  out[at++] = static_cast<uint8_t>(n);
  std::copy(content.begin(), content.end(), out.begin() + at);
  // Drops the header octets that the shorter forms left over. With 3 octets of content the buffer
  // began at 7, `at` is 2 after tag and length, and 5 remain.
  out.resize(at + n);
  return out;
}

// A v2c message for community "public" around `pdu_content`.
Bytes Message(const Bytes& pdu_content, uint8_t pdu_tag = 0xa2) {
  // The version octet 01 stands for v2c on the wire. The PDU content is not looked at, so rows can
  // hand in a truncated header, and `pdu_tag` lets them use tags the decoder refuses, such as 0xa4
  // and 0xa9.
  return Tlv(0x30, Cat({Hex("02 01 01"), Tlv(0x04, Text("public")),
                        Tlv(pdu_tag, pdu_content)}));
}

// A GetResponse with request id 7 and the given bindings.
Bytes Response(const Bytes& bindings) {
  // The three integers are request id 7, error status 0 and error index 0. Packet() sets the same
  // id and leaves the two error fields at their initial values, so the pair has to change
  // together.
  return Message(Cat({Hex("02 01 07 02 01 00 02 01 00"), Tlv(0x30, bindings)}));
}

// A GetResponse with one binding: sysDescr and the value TLV `value`.
Bytes OneValue(const Bytes& value) {
  // The value goes in exactly as given while the lengths around it are computed. The value 40 04
  // c0 00 claims 4 octets but has 2; the binding around it is still a correct 14 octets (10 of
  // name, 4 of value), so decoding gets as far as the value and fails there.
  return Response(
      Tlv(0x30, Cat({Hex("06 08 2b 06 01 02 01 01 01 00"), value})));
}

SnmpPacket Packet(std::vector<SnmpPDU> vars) {
  SnmpPacket p;
  p.Version = SnmpVersion::kV2c;
  p.Community = "public";
  p.PDUType = PduType::kGetResponse;
  p.RequestID = 7;
  p.Variables = std::move(vars);
  return p;
}

// Expected counterpart of OneValue(). The default value suits the types that carry none, including
// kUnknown, which the decoder reports for a value whose tag or length has no form of its own while
// the message as a whole still succeeds.
SnmpPacket WantOne(Asn1BER type, SnmpValue value = NoValue{}) {
  return Packet({{kSysDescr, type, std::move(value)}});
}

// A datagram captured from a real agent or client (testdata/datagrams/).
Bytes Captured(const std::string& file) {
  // Binary mode keeps the octets as they are on platforms that translate line ends.
  // TALLYJET_SOURCE_DIR must be defined by the build, which makes the path independent of the
  // directory the test is run from.
  std::ifstream in(
      std::string(TALLYJET_SOURCE_DIR) + "/testdata/datagrams/" + file,
      std::ios::binary);
  // ASSERT_ macros need a function returning void, so the failure is recorded here and the
  // function goes on. The caller then gets an empty datagram, and its row is likely to fail a
  // second time with a decoding error; this first message names the cause.
  if (!in) ADD_FAILURE() << "cannot read testdata/datagrams/" << file;
  // istreambuf_iterator reads raw characters. An istream_iterator would skip octets that happen to
  // be white space, such as 0x20 or 0x0a. The `{}` is the end-of-stream iterator.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each octet is followed by a space, the last one too, so the expected texts in IdentifierContent
// end in a space. Comparing text instead of Bytes makes a failed comparison readable octet by
// octet.
std::string ToHex(const Bytes& b) {
  std::string out;
  for (uint8_t x : b) out += fmt::format("{:02x} ", x);
  return out;
}

// ----- What the captured datagrams hold -----
// Each expectation is what net-snmp's snmpget printed for the same exchange.

SnmpPacket CapturedPacket(SnmpVersion version, PduType type, int32_t id,
                          std::vector<SnmpPDU> vars) {
  SnmpPacket p;
  p.Version = version;
  p.Community = "public";
  p.PDUType = type;
  p.RequestID = id;
  p.Variables = std::move(vars);
  return p;
}

// Takes the names by value so that each can be moved into its binding. Get requests carry a Null
// in the place of every value, and a v1 error response echoes those bindings.
std::vector<SnmpPDU> NullBindings(std::vector<std::string> names) {
  std::vector<SnmpPDU> out;
  for (std::string& n : names)
    out.push_back({std::move(n), Asn1BER::kNull, {}});
  return out;
}

const Bytes kSamsungSysDescr = Text(
    "Samsung M4080FX; V11.01.03.04_02-27-2017;Engine V1.00.06 "
    "01-19-2017_V1.00;NIC ;S/N");
const Bytes kSamsungDeviceDescr = Text("Samsung M408x Series");

// ----- Decoding -----

struct DecodeCase {
  std::string name;
  Bytes datagram;
  // The packet, or the whole error text.
  std::variant<SnmpPacket, std::string> want;
};

// The tests compare the whole message, so this prefix has to match the decoder's wording exactly.
// What follows it is the reason for the failure, such as "bad value".
std::string Malformed(const std::string& what) {
  return "malformed SNMP message: " + what;
}

// The order of the rows matters to TableIntoOneReusedPacket, where each row is decoded over what
// its neighbour left. A row added here therefore also tests two changes of packet state, one for
// each direction the table is run in.
std::vector<DecodeCase> DecodeCases() {
  const SnmpPacket samsung_v2c = CapturedPacket(
      SnmpVersion::kV2c, PduType::kGetResponse, 0x189cc811,
      {{kSysDescr, Asn1BER::kOctetString, kSamsungSysDescr},
       {kDeviceDescr, Asn1BER::kOctetString, kSamsungDeviceDescr},
       {kDeviceStatus, Asn1BER::kInteger, int64_t{3}},
       {kPrinterStatus, Asn1BER::kNoSuchInstance, NoValue{}},
       {kErrorState, Asn1BER::kOctetString, Hex("80 00")}});
  SnmpPacket samsung_v1_error =
      CapturedPacket(SnmpVersion::kV1, PduType::kGetResponse, 0x41315be4,
                     NullBindings({kSysDescr, kDeviceDescr, kDeviceStatus,
                                   kPrinterStatus, kErrorState}));
  samsung_v1_error.ErrorStatus = 2;  // noSuchName
  // The index counts from 1, so 4 is kPrinterStatus, the fourth name in the list above. The v2c
  // answer to the same five names marks that one variable as kNoSuchInstance and returns the other
  // values.
  samsung_v1_error.ErrorIndex = 4;   // hrPrinterStatus
  // A complete name element without a value. The layout rows wrap it alone, to get a binding that
  // ends too early, or together with a value whose length runs past the binding.
  const Bytes oid_value = Hex("06 08 2b 06 01 02 01 01 01 00");
  const Bytes ipv6 = Hex("20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01");

  // Identifier rows can be checked by hand, with 7 bits per octet. 88 37 is 8 * 128 + 55 = 1079,
  // and taking off 80 for a first arc of 2 leaves .2.999. 8f ff ff ff 7f is 4 + 4 * 7 = 32 one
  // bits, or 4294967295. The counters and gauges may take 9 octets when the first is zero, since a
  // 64-bit value with its top bit set needs that sign octet; TimeTicks gets no such allowance.
  // Lengths beyond this give kUnknown, whereas an Integer of 9 octets fails the message.
  return {
      // Captured from snmpsimd serving samsung_m4080fx.snmprec.
      {"snmpsimd v2c: the five status objects, one NoSuchInstance",
       Captured("snmpsim_samsung_v2c_get5.response.bin"), samsung_v2c},
      {"snmpsimd v1: noSuchName error with the request's bindings",
       Captured("snmpsim_samsung_v1_get5.response.bin"), samsung_v1_error},
      {"snmpsimd v1: four objects",
       Captured("snmpsim_samsung_v1_get4.response.bin"),
       CapturedPacket(
           SnmpVersion::kV1, PduType::kGetResponse, 0x2f800d7f,
           {{kSysDescr, Asn1BER::kOctetString, kSamsungSysDescr},
            {kDeviceDescr, Asn1BER::kOctetString, kSamsungDeviceDescr},
            {kDeviceStatus, Asn1BER::kInteger, int64_t{3}},
            {kErrorState, Asn1BER::kOctetString, Hex("80 00")}})},
      // Captured from net-snmp's snmpd.
      {"snmpd v2c: every value form",
       Captured("snmpd_v2c_get_types.response.bin"),
       CapturedPacket(
           SnmpVersion::kV2c, PduType::kGetResponse, 0x48667b72,
           {{kSysDescr, Asn1BER::kOctetString, Text("Tallyjet capture agent")},
            {".1.3.6.1.2.1.1.3.0", Asn1BER::kTimeTicks, int64_t{1672}},
            {".1.3.6.1.2.1.1.2.0", Asn1BER::kObjectIdentifier,
             std::string(".1.3.6.1.4.1.8072.3.2.10")},
            {".1.3.6.1.2.1.2.2.1.10.1", Asn1BER::kCounter32, Uint{12960}},
            {".1.3.6.1.2.1.2.2.1.5.1", Asn1BER::kGauge32, Uint{10000000}},
            {".1.3.6.1.2.1.31.1.1.1.6.1", Asn1BER::kCounter64, Uint64{12960}},
            {".1.3.6.1.2.1.4.20.1.1.127.0.0.1", Asn1BER::kIPAddress,
             std::string("127.0.0.1")},
            {".1.3.6.1.2.1.1.99.0", Asn1BER::kNoSuchObject, NoValue{}},
            {".1.3.6.1.2.1.1.1.5", Asn1BER::kNoSuchInstance, NoValue{}}})},
      {"snmpd v2c: GetNext past the end of the view",
       Captured("snmpd_v2c_getnext_end.response.bin"),
       CapturedPacket(
           SnmpVersion::kV2c, PduType::kGetResponse, 0x6a1a4b47,
           {{".1.3.6.1.6.3.99", Asn1BER::kEndOfMibView, NoValue{}}})},
      {"snmpd v1: GetNext answer", Captured("snmpd_v1_getnext.response.bin"),
       CapturedPacket(SnmpVersion::kV1, PduType::kGetResponse, 0x2d022726,
                      {{".1.3.6.1.2.1.1.2.0", Asn1BER::kObjectIdentifier,
                        std::string(".1.3.6.1.4.1.8072.3.2.10")}})},
      // Captured from net-snmp's snmpget and snmpgetnext.
      {"snmpget v2c GetRequest",
       Captured("snmpsim_samsung_v2c_get5.request.bin"),
       CapturedPacket(SnmpVersion::kV2c, PduType::kGetRequest, 0x189cc811,
                      NullBindings({kSysDescr, kDeviceDescr, kDeviceStatus,
                                    kPrinterStatus, kErrorState}))},
      {"snmpgetnext v1 GetNextRequest",
       Captured("snmpd_v1_getnext.request.bin"),
       CapturedPacket(SnmpVersion::kV1, PduType::kGetNextRequest, 0x2d022726,
                      NullBindings({".1.3.6.1.2.1.1.2"}))},
      {"bytes after the message are ignored",
       Cat({Captured("snmpsim_samsung_v2c_get5.response.bin"), Hex("00 00")}),
       samsung_v2c},

      // Value forms.
      {"Integer -1", OneValue(Hex("02 01 ff")),
       WantOne(Asn1BER::kInteger, int64_t{-1})},
      {"Integer of 8 octets, the most negative",
       OneValue(Hex("02 08 80 00 00 00 00 00 00 00")),
       WantOne(Asn1BER::kInteger, std::numeric_limits<int64_t>::min())},
      {"Integer of 9 octets fails the message",
       OneValue(Hex("02 09 00 7f ff ff ff ff ff ff ff")),
       Malformed("bad value")},
      {"OctetString empty", OneValue(Hex("04 00")),
       WantOne(Asn1BER::kOctetString, Bytes{})},
      {"OctetString of 300 octets (two length octets)",
       OneValue(Tlv(0x04, Repeat('x', 300))),
       WantOne(Asn1BER::kOctetString, Repeat('x', 300))},
      {"OctetString length in more octets than needed",
       OneValue(Hex("04 82 00 02 41 42")),
       WantOne(Asn1BER::kOctetString, Text("AB"))},
      {"Null", OneValue(Hex("05 00")), WantOne(Asn1BER::kNull)},
      {"ObjectIdentifier with a 32-bit sub-identifier",
       OneValue(Hex("06 0a 2b 06 01 04 01 8f ff ff ff 7f")),
       WantOne(Asn1BER::kObjectIdentifier,
               std::string(".1.3.6.1.4.1.4294967295"))},
      {"ObjectIdentifier under arc 2 with a second arc over 39",
       OneValue(Hex("06 02 88 37")),
       WantOne(Asn1BER::kObjectIdentifier, std::string(".2.999"))},
      {"ObjectIdentifier with a 64-bit sub-identifier",
       OneValue(Hex("06 0b 2b 81 ff ff ff ff ff ff ff ff 7f")),
       WantOne(Asn1BER::kObjectIdentifier,
               std::string(".1.3.18446744073709551615"))},
      {"ObjectIdentifier with a sub-identifier over 64 bits",
       OneValue(Hex("06 0b 2b 82 80 80 80 80 80 80 80 80 00")),
       Malformed("bad value")},
      {"ObjectIdentifier empty", OneValue(Hex("06 00")),
       Malformed("bad value")},
      {"ObjectIdentifier cut inside a sub-identifier",
       OneValue(Hex("06 03 2b 06 81")), Malformed("bad value")},
      {"IPAddress of 0 octets has no value", OneValue(Hex("40 00")),
       WantOne(Asn1BER::kIPAddress)},
      {"IPAddress of 4 octets", OneValue(Hex("40 04 c0 00 02 07")),
       WantOne(Asn1BER::kIPAddress, std::string("192.0.2.7"))},
      {"IPAddress of 16 octets", OneValue(Tlv(0x40, ipv6)),
       WantOne(Asn1BER::kIPAddress, std::string("2001:db8::1"))},
      {"IPAddress of 5 octets fails the message",
       OneValue(Hex("40 05 c0 00 02 07 01")), Malformed("bad value")},
      {"IPAddress content shorter than its length",
       OneValue(Hex("40 04 c0 00")), Malformed("bad value")},
      {"Counter32 with the top bit set is unsigned",
       OneValue(Hex("41 04 ff ff ff ff")),
       WantOne(Asn1BER::kCounter32, Uint{0xffffffff})},
      {"Counter32 of 9 octets led by zero",
       OneValue(Hex("41 09 00 ff ff ff ff ff ff ff ff")),
       WantOne(Asn1BER::kCounter32, Uint{UINT64_MAX})},
      {"Counter32 of 9 octets not led by zero",
       OneValue(Hex("41 09 01 00 00 00 00 00 00 00 00")),
       WantOne(Asn1BER::kUnknown)},
      {"Counter32 of 10 octets",
       OneValue(Hex("41 0a 00 00 ff ff ff ff ff ff ff ff")),
       WantOne(Asn1BER::kUnknown)},
      {"Gauge32 of 9 octets led by zero",
       OneValue(Hex("42 09 00 80 00 00 00 00 00 00 01")),
       WantOne(Asn1BER::kGauge32, Uint{0x8000000000000001})},
      {"Gauge32 of 9 octets not led by zero",
       OneValue(Hex("42 09 80 00 00 00 00 00 00 00 01")),
       WantOne(Asn1BER::kUnknown)},
      {"Counter64 of 9 octets led by zero",
       OneValue(Hex("46 09 00 ff ff ff ff ff ff ff ff")),
       WantOne(Asn1BER::kCounter64, Uint64{UINT64_MAX})},
      {"Counter64 of 9 octets not led by zero",
       OneValue(Hex("46 09 ff ff ff ff ff ff ff ff ff")),
       WantOne(Asn1BER::kUnknown)},
      {"Counter64 of 10 octets",
       OneValue(Hex("46 0a 00 00 00 00 00 00 00 00 00 01")),
       WantOne(Asn1BER::kUnknown)},
      {"TimeTicks with the top bit set is not negative",
       OneValue(Hex("43 04 ff ff ff ff")),
       WantOne(Asn1BER::kTimeTicks, int64_t{0xffffffff})},
      {"TimeTicks of 8 octets", OneValue(Hex("43 08 00 00 00 01 00 00 00 00")),
       WantOne(Asn1BER::kTimeTicks, int64_t{0x100000000})},
      {"TimeTicks of 9 octets, even led by zero",
       OneValue(Hex("43 09 00 00 00 00 00 00 00 00 01")),
       WantOne(Asn1BER::kUnknown)},
      {"Boolean has no value form", OneValue(Hex("01 01 ff")),
       WantOne(Asn1BER::kUnknown)},
      {"BitString has no value form", OneValue(Hex("03 02 00 80")),
       WantOne(Asn1BER::kUnknown)},
      {"ObjectDescription has no value form", OneValue(Hex("07 01 41")),
       WantOne(Asn1BER::kUnknown)},
      {"Opaque has no value form", OneValue(Hex("44 03 9f 78 00")),
       WantOne(Asn1BER::kUnknown)},
      {"NsapAddress has no value form", OneValue(Hex("45 01 00")),
       WantOne(Asn1BER::kUnknown)},
      {"Uinteger32 has no value form", OneValue(Hex("47 01 05")),
       WantOne(Asn1BER::kUnknown)},
      {"a constructed value has no value form", OneValue(Hex("30 03 02 01 01")),
       WantOne(Asn1BER::kUnknown)},
      {"NoSuchObject", OneValue(Hex("80 00")), WantOne(Asn1BER::kNoSuchObject)},
      {"NoSuchInstance", OneValue(Hex("81 00")),
       WantOne(Asn1BER::kNoSuchInstance)},
      {"EndOfMibView", OneValue(Hex("82 00")), WantOne(Asn1BER::kEndOfMibView)},

      // Message layout.
      {"a response without bindings", Response({}), Packet({})},
      {"empty datagram", {}, Malformed("no message sequence")},
      {"message longer than the datagram", Hex("30 05 02 01 01"),
       Malformed("no message sequence")},
      {"indefinite length", Hex("30 80 02 01 01 00 00"),
       Malformed("no message sequence")},
      {"length in 5 octets", Hex("30 85 00 00 00 00 03 02 01 01"),
       Malformed("no message sequence")},
      {"length octets cut off", Hex("30 82 01"),
       Malformed("no message sequence")},
      {"multi-octet tag", Hex("3f 01 00"), Malformed("no message sequence")},
      {"not a sequence", Hex("04 01 00"), Malformed("no message sequence")},
      {"SNMPv3 message",
       Tlv(0x30, Cat({Hex("02 01 03"), Tlv(0x04, Text("public")),
                      Tlv(0xa2, Hex("02 01 07 02 01 00 02 01 00 30 00"))})),
       Malformed("unsupported version")},
      {"version of 9 octets",
       Tlv(0x30, Hex("02 09 00 00 00 00 00 00 00 00 01")),
       Malformed("no version")},
      {"no community", Tlv(0x30, Hex("02 01 01 02 01 00")),
       Malformed("no community")},
      {"v1 trap", Message(Hex("06 01 2b"), 0xa4),
       Malformed("unsupported PDU type")},
      {"PDU tag out of range", Message(Hex("02 01 07"), 0xa9),
       Malformed("unsupported PDU type")},
      {"no PDU", Tlv(0x30, Cat({Hex("02 01 01"), Tlv(0x04, Text("public"))})),
       Malformed("no PDU")},
      {"request id over 32 bits",
       Message(Hex("02 05 01 00 00 00 00 02 01 00 02 01 00 30 00")),
       Malformed("bad request id")},
      {"request id -1 is kept",
       Message(Hex("02 01 ff 02 01 00 02 01 00 30 00")),
       [] {
         // A lambda called on the spot gives the row a packet that differs in one field. The octet
         // ff is -1 in two's complement and fits an id of 32 bits, unlike the row before, whose
         // five octets 01 00 00 00 00 make 2 to the 32nd.
         SnmpPacket p = Packet({});
         p.RequestID = -1;
         return p;
       }()},
      {"no error status", Message(Hex("02 01 07")),
       Malformed("bad error status")},
      {"no error index", Message(Hex("02 01 07 02 01 00")),
       Malformed("bad error index")},
      {"no binding list", Message(Hex("02 01 07 02 01 00 02 01 00")),
       Malformed("no variable list")},
      {"binding not a sequence", Response(Hex("04 00")),
       Malformed("bad variable")},
      {"binding without a value", Response(Tlv(0x30, oid_value)),
       Malformed("bad value")},
      {"binding name not an object identifier",
       Response(Tlv(0x30, Hex("04 01 2b 05 00"))),
       Malformed("bad variable name")},
      {"binding name cut inside a sub-identifier",
       Response(Tlv(0x30, Hex("06 02 2b 86 05 00"))),
       Malformed("bad variable name")},
      {"binding longer than its list",
       Response(Hex("30 10 06 08 2b 06 01 02 01 01 01 00 05 00")),
       Malformed("bad variable")},
      {"value length beyond its binding",
       Response(Tlv(0x30, Cat({oid_value, Hex("04 05 41 42")}))),
       Malformed("bad value")},
  };
}

TEST(BerDecode, Table) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    Result<SnmpPacket> got = DecodeMessage(c.datagram);
    // The alternative held by `want` decides what is expected: a packet means success, a string
    // means failure with that text. The ASSERT_ lines come before *got or got.error() is used, and
    // one that fails ends the test, so later rows do not run.
    if (const auto* want = std::get_if<SnmpPacket>(&c.want)) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *want);
    } else {
      // The streamed part is evaluated only when the assertion fails, that is when decoding
      // succeeded against expectation, so there is a packet to print.
      ASSERT_FALSE(got.ok()) << ::testing::PrintToString(*got);
      EXPECT_EQ(got.error().message(), std::get<std::string>(c.want));
    }
  }
}

// Each row decodes into the packet the row before left behind, successful
// or not: names, forms and variable counts change from row to row, so any
// name, value, variable or field kept from an earlier message shows here.
// Run forwards and backwards, so that each change is seen both ways.
TEST(BerDecodeInto, TableIntoOneReusedPacket) {
  // A copy of its own, because the second pass reverses it in place.
  std::vector<DecodeCase> cases = DecodeCases();
  for (bool backwards : {false, true}) {
    if (backwards) std::reverse(cases.begin(), cases.end());
    // Declared outside the loop over the rows, so that names, values and variable counts carry
    // over from one to the next, and inside the loop over directions, so that each pass starts
    // from a fresh packet.
    SnmpPacket packet;
    for (const DecodeCase& c : cases) {
      SCOPED_TRACE(c.name + (backwards ? " (backwards)" : ""));
      Result<void> got = DecodeMessageInto(c.datagram, packet);
      if (const auto* want = std::get_if<SnmpPacket>(&c.want)) {
        ASSERT_TRUE(got.ok()) << got.error().message();
        EXPECT_EQ(packet, *want);
      } else {
        // After a failure the packet's contents are not compared, as decoding may have stopped
        // halfway. Whatever it holds then is the starting point for the next row.
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message(), std::get<std::string>(c.want));
      }
    }
  }
}

// The changes between two messages that reuse must get right, each on its
// own: the second decode must give what a fresh decode gives.
TEST(BerDecodeInto, SecondMessageOverTheFirst) {
  const Bytes five = Captured("snmpsim_samsung_v2c_get5.response.bin");
  const Bytes types = Captured("snmpd_v2c_get_types.response.bin");
  const Bytes one = Captured("snmpd_v1_getnext.response.bin");
  const Bytes text = OneValue(Hex("04 03 61 62 63"));
  struct Case {
    std::string name;
    Bytes first;  // decoded first, successfully or not
    Bytes second;
  };
  // In the row that fails after two variables, the third name is 2b 86: the high bit of 86
  // promises another octet and none follows, so the failure comes with earlier variables already
  // read. In the last row "public" and "secret" both have six letters, so a decoder that reused
  // the community after comparing lengths alone would be caught.
  const Case cases[] = {
      {"fewer variables: the stale ones go", five, one},
      {"more variables", one, five},
      {"the same message again", five, five},
      {"Bytes then Integer at the same place", text, OneValue(Hex("02 01 05"))},
      {"Integer then Bytes", OneValue(Hex("02 01 05")), text},
      {"Bytes then a shorter Bytes", OneValue(Tlv(0x04, Repeat('x', 300))),
       text},
      {"Bytes then Null", text, OneValue(Hex("05 00"))},
      {"Bytes then a tag without a value form", text,
       OneValue(Hex("44 03 9f 78 00"))},
      {"Counter32 then one too long for its form", OneValue(Hex("41 01 07")),
       OneValue(Hex("41 0a 00 00 ff ff ff ff ff ff ff ff"))},
      {"ObjectIdentifier then IPAddress, both text",
       OneValue(Hex("06 02 88 37")), OneValue(Hex("40 04 c0 00 02 07"))},
      {"IPAddress then an empty one", OneValue(Hex("40 04 c0 00 02 07")),
       OneValue(Hex("40 00"))},
      {"every form, then the five status objects", types, five},
      {"a failure after two variables, then one variable",
       Response(Cat({Tlv(0x30, Cat({Hex("06 08 2b 06 01 02 01 01 01 00"),
                                    Hex("04 01 41")})),
                     Tlv(0x30, Cat({Hex("06 08 2b 06 01 02 01 01 02 00"),
                                    Hex("02 01 09")})),
                     Tlv(0x30, Hex("06 02 2b 86 05 00"))})),
       one},
      {"a failure in the header, then a message", Hex("30 05 02 01 01"), five},
      {"another community of the same length", five,
       Tlv(0x30, Cat({Hex("02 01 01"), Tlv(0x04, Text("secret")),
                      Tlv(0xa2, Hex("02 01 07 02 01 00 02 01 00 30 00"))}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected packet is not written out but comes from a fresh decode, which the table test
    // checks separately. Every `second` must therefore be a message that decodes.
    Result<SnmpPacket> fresh = DecodeMessage(c.second);
    ASSERT_TRUE(fresh.ok()) << fresh.error().message();
    // New for each case, so that the one thing left over is what `first` put there. The result of
    // that first decode is dropped on purpose: in some cases it is meant to fail.
    SnmpPacket packet;
    (void)DecodeMessageInto(c.first, packet);
    Result<void> got = DecodeMessageInto(c.second, packet);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(packet, *fresh);
  }
}

// What the client does for every answer: the same shape of message again
// into the same packet allocates nothing.
TEST(BerDecodeInto, SameShapeAgainAllocatesNothing) {
  for (const char* file : {"snmpsim_samsung_v2c_get5.response.bin",
                           "snmpd_v2c_get_types.response.bin"}) {
    SCOPED_TRACE(file);
    const Bytes datagram = Captured(file);
    SnmpPacket packet;
    // The first decode may allocate, since it gives the packet's strings, values and variable list
    // the storage that the second one is to find again.
    ASSERT_TRUE(DecodeMessageInto(datagram, packet).ok());
    const size_t before = allocations;
    // Between the two readings nothing runs but the call, with its outcome kept in a plain bool.
    // The checks come afterwards because the test macros may allocate themselves.
    const bool ok = DecodeMessageInto(datagram, packet).ok();
    const size_t allocated = allocations - before;
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocated, 0u);
  }
}

// ----- Encoding -----

// Our encoding of what a captured datagram holds is byte for byte what
// net-snmp's client and the agents sent: minimal lengths (long form from 128
// on), minimal integers, a zero octet in front of an unsigned value whose top
// bit is set, and Null values in requests.
TEST(BerEncode, ReproducesCapturedDatagrams) {
  // Six exchanges with a request and a response each, so twelve files. A mistake made alike in
  // reading and in writing could cancel out in this comparison; the rows of DecodeCases() that
  // name the same files pin down what was read.
  for (const char* stem :
       {"snmpsim_samsung_v2c_get5", "snmpsim_samsung_v1_get5",
        "snmpsim_samsung_v1_get4", "snmpd_v2c_get_types",
        "snmpd_v2c_getnext_end", "snmpd_v1_getnext"}) {
    for (const char* kind : {".request.bin", ".response.bin"}) {
      const std::string file = std::string(stem) + kind;
      SCOPED_TRACE(file);
      const Bytes captured = Captured(file);
      // Getting the same octets back needs a capture in the shortest form. The decoder also
      // accepts 04 82 00 02 41 42 for "AB", for example, which would be written again as 04 02 41
      // 42.
      Result<SnmpPacket> packet = DecodeMessage(captured);
      ASSERT_TRUE(packet.ok()) << packet.error().message();
      Result<Bytes> encoded = EncodeMessage(*packet);
      ASSERT_TRUE(encoded.ok()) << encoded.error().message();
      EXPECT_EQ(ToHex(*encoded), ToHex(captured));
    }
  }
}

// What the encoder writes, the decoder reads back as the same value, for
// the value forms that no captured datagram holds.
TEST(BerEncode, RoundTrip) {
  // The values sit at the edges of the encodings. -129 is the first negative number too small for
  // one octet, and 70000 octets need a length of three octets. Counter64 0x80 is written as 00 80,
  // or its top bit would read as a sign. TimeTicks -1 goes out as eight octets ff with no zero in
  // front, as the decoder gives kUnknown for nine. The text 2001:db8::1 has 11 characters but 16
  // octets of content, so room for an address cannot be taken from the length of its text.
  const std::vector<SnmpPDU> vars = {
      {".1.3.6.1.2.1.1.1.0", Asn1BER::kInteger, int64_t{0}},
      {".1.3.6.1.2.1.1.1.1", Asn1BER::kInteger, int64_t{-129}},
      {".1.3.6.1.2.1.1.1.2", Asn1BER::kInteger,
       std::numeric_limits<int64_t>::min()},
      {".1.3.6.1.2.1.1.1.3", Asn1BER::kInteger,
       std::numeric_limits<int64_t>::max()},
      {".1.3.6.1.2.1.1.1.4", Asn1BER::kOctetString, Bytes{}},
      {".1.3.6.1.2.1.1.1.5", Asn1BER::kOctetString, Repeat(0xff, 70000)},
      {".1.3.6.1.2.1.1.1.6", Asn1BER::kObjectIdentifier,
       std::string(".2.999.18446744073709551615")},
      {".1.3.6.1.2.1.1.1.7", Asn1BER::kIPAddress, std::string("2001:db8::1")},
      {".1.3.6.1.2.1.1.1.8", Asn1BER::kIPAddress,
       std::string("::ffff:1.2.3.4")},
      {".1.3.6.1.2.1.1.1.9", Asn1BER::kCounter32, Uint{0}},
      {".1.3.6.1.2.1.1.1.10", Asn1BER::kGauge32, Uint{UINT64_MAX}},
      {".1.3.6.1.2.1.1.1.11", Asn1BER::kCounter64, Uint64{0x80}},
      {".1.3.6.1.2.1.1.1.12", Asn1BER::kTimeTicks, int64_t{0}},
      {".1.3.6.1.2.1.1.1.13", Asn1BER::kTimeTicks,
       std::numeric_limits<int64_t>::max()},
      {".1.3.6.1.2.1.1.1.14", Asn1BER::kTimeTicks, int64_t{-1}},
      {".1.3.6.1.2.1.1.1.15", Asn1BER::kEndOfMibView, NoValue{}},
      {".0.0", Asn1BER::kNull, NoValue{}},
  };
  for (const SnmpPDU& v : vars) {
    SCOPED_TRACE(::testing::PrintToString(v));
    for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
      // One variable per message, so a failure points at a single value form. Status 5 and index 1
      // differ from each other and from zero, which would expose swapped or dropped fields, and
      // the smallest 32-bit id tests the lower bound the decoder accepts.
      SnmpPacket p = Packet({v});
      p.Version = version;
      p.Community = "a community of some length";
      p.RequestID = std::numeric_limits<int32_t>::min();
      p.ErrorStatus = 5;
      p.ErrorIndex = 1;
      Result<Bytes> encoded = EncodeMessage(p);
      ASSERT_TRUE(encoded.ok()) << encoded.error().message();
      Result<SnmpPacket> decoded = DecodeMessage(*encoded);
      ASSERT_TRUE(decoded.ok()) << decoded.error().message();
      EXPECT_EQ(*decoded, p);
    }
  }
  // All of them in one message, with enough more that a fresh packet's list
  // is far longer than any room it starts with.
  std::vector<SnmpPDU> many = vars;
  // Counting to 299 crosses the point where one octet stops being enough, in the name as well as
  // in the value: sub-identifier 127 is 7f and 128 is 81 00, while the Integer 128 needs 00 80 to
  // stay positive. With the 17 above, the message has 317 variables.
  for (int64_t i = 0; i < 300; ++i) {
    many.push_back({".1.3.6.1.4.1." + std::to_string(i), Asn1BER::kInteger, i});
  }
  const SnmpPacket p = Packet(many);
  Result<Bytes> encoded = EncodeMessage(p);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message();
  Result<SnmpPacket> decoded = DecodeMessage(*encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(*decoded, p);
}

TEST(BerEncode, Errors) {
  struct Case {
    SnmpPDU var;
    std::string want;
  };
  // Each name stops at a different check. ".1" ends where a second arc is required, ".3.1" has a
  // first arc over 2, and ".1.40" a second arc over 39 under arc 1. 18446744073709551616 is one
  // more than 64 bits hold and is caught at its twentieth digit. The last two rows have a good
  // name and a bad value, so the fault is reported for the value and the text quotes the
  // variable's name instead.
  const Case cases[] = {
      {{"", Asn1BER::kNull, {}}, "invalid object identifier \"\""},
      {{".1", Asn1BER::kNull, {}}, "invalid object identifier \".1\""},
      {{".3.1", Asn1BER::kNull, {}}, "invalid object identifier \".3.1\""},
      {{".1.40", Asn1BER::kNull, {}}, "invalid object identifier \".1.40\""},
      {{".1.3.", Asn1BER::kNull, {}}, "invalid object identifier \".1.3.\""},
      {{".1..3", Asn1BER::kNull, {}}, "invalid object identifier \".1..3\""},
      {{".1.3.-6", Asn1BER::kNull, {}},
       "invalid object identifier \".1.3.-6\""},
      {{"1.3.6x", Asn1BER::kNull, {}}, "invalid object identifier \"1.3.6x\""},
      {{".1.3.18446744073709551616", Asn1BER::kNull, {}},
       "invalid object identifier \".1.3.18446744073709551616\""},
      {{kSysDescr, Asn1BER::kIPAddress, std::string("192.0.2.256")},
       "cannot encode the value of .1.3.6.1.2.1.1.1.0"},
      {{kSysDescr, Asn1BER::kObjectIdentifier, std::string("1.3 .6")},
       "cannot encode the value of .1.3.6.1.2.1.1.1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var.Name);
    Result<Bytes> got = EncodeMessage(Packet({c.var}));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// A buffer that held anything before ends up holding exactly the message:
// no old byte before it, in it or after it.
TEST(BerEncodeInto, ReplacesWhatTheBufferHeld) {
  const Bytes request = Captured("snmpsim_samsung_v2c_get5.request.bin");
  Result<SnmpPacket> packet = DecodeMessage(request);
  ASSERT_TRUE(packet.ok()) << packet.error().message();
  // EncodeMessageInto() enlarges a buffer that is smaller than the longest the message could be
  // and cuts it to the real length at the end. The short buffers test the enlarging, the one of
  // 4000 octets the path that only cuts. The filler 0xee makes a leftover octet easy to spot in
  // the hex text.
  const std::pair<std::string, Bytes> buffers[] = {
      {"empty", {}},
      {"shorter than the message", Repeat(0xee, 10)},
      {"as long as the message", Repeat(0xee, request.size())},
      {"longer than the longest message could be", Repeat(0xee, 4000)},
      {"another message", Captured("snmpd_v2c_get_types.response.bin")},
  };
  for (const auto& [name, before] : buffers) {
    SCOPED_TRACE(name);
    Bytes out = before;
    Result<void> got = EncodeMessageInto(*packet, out);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(ToHex(out), ToHex(request));
    // And again into what the first encoding left.
    ASSERT_TRUE(EncodeMessageInto(*packet, out).ok());
    EXPECT_EQ(ToHex(out), ToHex(request));
  }
}

TEST(BerEncodeInto, FailureLeavesTheBufferEmpty) {
  // The bad name is met after the version, community and PDU header are already written. Starting
  // from 100 octets shows that neither those nor the old contents stay behind for a caller to send
  // by mistake.
  Bytes out = Repeat(0xee, 100);
  Result<void> got =
      EncodeMessageInto(Packet({{".1.3.", Asn1BER::kNull, {}}}), out);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "invalid object identifier \".1.3.\"");
  EXPECT_TRUE(out.empty()) << ToHex(out);
}

TEST(BerEncodeInto, SameRequestAgainAllocatesNothing) {
  Result<SnmpPacket> packet =
      DecodeMessage(Captured("snmpsim_samsung_v2c_get5.request.bin"));
  ASSERT_TRUE(packet.ok()) << packet.error().message();
  Bytes out;
  // The first call grows the buffer to the room for the longest form of the message, then shortens
  // it. Shortening keeps the capacity, so the second call can grow to the same room again without
  // new memory.
  ASSERT_TRUE(EncodeMessageInto(*packet, out).ok());
  const size_t before = allocations;
  const bool ok = EncodeMessageInto(*packet, out).ok();
  const size_t allocated = allocations - before;
  EXPECT_TRUE(ok);
  EXPECT_EQ(allocated, 0u);
}

// The content octets of identifiers, around the shortcuts the encoder takes
// for the common prefixes (.1.3.6.1, and .2.1 or .4.1 under it) and for
// short sub-identifiers. An empty `want` means the text is refused.
TEST(BerEncode, IdentifierContent) {
  struct Case {
    std::string oid;
    std::string want;
  };
  const Case cases[] = {
      {".1.3.6.1.2.1.1.1.0", "2b 06 01 02 01 01 01 00 "},
      {"1.3.6.1.2.1.1.1.0", "2b 06 01 02 01 01 01 00 "},
      {".1.3.6.1.4.1.8072.3.2.10", "2b 06 01 04 01 bf 08 03 02 0a "},
      {".1.3.6.1.2.1", "2b 06 01 02 01 "},
      {".1.3.6.1.4.1.1", "2b 06 01 04 01 01 "},
      {".1.3.6.1.2.10.3", "2b 06 01 02 0a 03 "},
      {".1.3.6.1.2.1999", "2b 06 01 02 8f 4f "},
      {".1.3.6.1.3.1.7", "2b 06 01 03 01 07 "},
      {".1.3.6.1.21.1", "2b 06 01 15 01 "},
      {".1.3.6.1", "2b 06 01 "},
      {".1.3.6.10.5", "2b 06 0a 05 "},
      {".1.3.6.12", "2b 06 0c "},
      {".1.3.6.1.2.1.25.3.2.1.5.1", "2b 06 01 02 01 19 03 02 01 05 01 "},
      {".1.3.6.1.2.1.99.0.127.128.16384",
       "2b 06 01 02 01 63 00 7f 81 00 81 80 00 "},
      {".1.3.6.1.2.1.007", "2b 06 01 02 01 07 "},
      {".2.999.1", "88 37 01 "},
      {".0.0", "00 "},
      {".1.3.6.1.2.1.", ""},
      {".1.3.6.1.", ""},
      {".1.3.6.1.2.1.1x", ""},
      {".1.3.6.1.2.1.12x", ""},
      {".1.3.6.1.2.1.123x", ""},
      {".1.3.6.1.2.1..1", ""},
      {".1.3.6.1.2.1.1.", ""},
      {".1.3.6.1.4.1.-1", ""},
      {".1.3.6.1x2.1.1", ""},
      {std::string(".1.3.6.1.2.1.1\0.5", 16), ""},
      {std::string(".1.3.6.1.2.1.1\0", 15), ""},
      {std::string(".1.3.6.1.2.1.12\0", 16), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.oid));
    // Appended after what the buffer holds, which stays.
    Bytes out = Hex("ee");
    const bool ok = AppendOidContent(c.oid, out);
    EXPECT_EQ(ok, !c.want.empty());
    // Holds for refused names too: the buffer is cut back to its old size, so "ee " alone remains,
    // and `want` is empty in those rows.
    EXPECT_EQ(ToHex(out), "ee " + c.want);
  }
}

}  // namespace
}  // namespace tallyjet::snmp
