/*
 * Tests the snapshot decoder end to end and its helpers one at a time. The end-to-end cases build
 * SNMP variables with small factories, feed them to getMibData through a fake client, and compare
 * both the decoded data and the exact log lines. The later tests call the swap test, the bit
 * decoder, the status words, equality and the JSON form directly, so a failure there points at one
 * step.
 */
#include "connector/snmpcollector/mib_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/fake_snmp_client.h"
#include "testing/log_capture.h"

namespace tallyjet::snmpcollector {
namespace {

using snmp::Asn1BER;
using snmp::Bytes;
using snmp::SnmpPDU;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tallyjet::testing::FakeSnmpClient;
using tallyjet::testing::LogCapture;
using tallyjet::testing::Response;

constexpr std::string_view kDevice = "10.0.0.9";

SnmpPDU Int(std::string_view oid, int64_t v) {
  return {std::string(oid), Asn1BER::kInteger, v};
}
// Carries the same signed form as Int under a different tag, which lets a case show that the
// decoder goes by the value's form and accepts TimeTicks as a status code.
SnmpPDU Ticks(std::string_view oid, int64_t v) {
  return {std::string(oid), Asn1BER::kTimeTicks, v};
}
// Uses the unsigned form, which the decoder rejects as a status code even when the number itself
// is in range.
SnmpPDU Gauge(std::string_view oid, uint64_t v) {
  return {std::string(oid), Asn1BER::kGauge32, snmp::Uint{v}};
}
SnmpPDU Octets(std::string_view oid, Bytes v) {
  return {std::string(oid), Asn1BER::kOctetString, std::move(v)};
}
SnmpPDU Text(std::string_view oid, std::string_view text) {
  return Octets(oid, Bytes(text.begin(), text.end()));
}
// The tag varies between cases while the value stays NoValue, the form in which the decoder sees a
// variable without a value.
SnmpPDU Missing(std::string_view oid, Asn1BER tag) {
  return {std::string(oid), tag, snmp::NoValue{}};
}

// Builds the expected snapshot; most cases expect no error names, hence the default.
MibData Data(std::string device, std::string printer,
             std::vector<std::string> errors = {}) {
  return MibData{std::move(device), std::move(printer), std::move(errors)};
}

struct SnapshotCase {
  std::string name;
  std::vector<SnmpPDU> variables;
  MibData want;
  std::vector<std::string> lines;  // log messages, without their position
};

// The two DEV lines a variable without a value gives, one from each pass.
std::vector<std::string> TwiceMissing(std::string_view oid) {
  // Must match the decoder's wording exactly, since whole messages are compared.
  const std::string line = fmt::format(
      "DEV: Failed to get the MIB value: device={}, OID={}", kDevice, oid);
  return {line, line};
}

// Covers the whole path from response to snapshot. An odd value must not fail the call: every case
// expects a successful result, with the trouble visible only in default fields and log lines.
TEST(GetMibData, DecodesResponses) {
  const SnmpPDU sys = Text(kOidSysDescr, "HP ETHERNET MULTI-ENVIRONMENT");
  const SnmpPDU descr = Text(kOidHrDeviceDescr, "HP LaserJet MFP M130nw");
  const SnmpPDU running = Int(kOidHrDeviceStatus, 2);
  const SnmpPDU idle = Int(kOidHrPrinterStatus, 3);
  const SnmpPDU no_errors = Octets(kOidHrPrinterDetectedErrorState, {0, 0});

  // Out-of-range codes give "unknown" silently, whereas a wrong length or form also logs an error.
  // Two octets {0x00, 0x05} read as 5, "down"; {0x01, 0x02} read as 258, which has no word. In the
  // late-description case, {0x00, 0x01} is swapped to 0x0100, bit 7, serviceRequested. In the last
  // case "Samsung" arrives as a string and not as octets, so no vendor is seen, no swap happens
  // and 0x80 stays lowPaper.
  const SnapshotCase cases[] = {
      {"typical", {sys, descr, running, idle, no_errors},
       Data("running", "idle"), {}},
      {"another order", {no_errors, idle, running, descr, sys},
       Data("running", "idle"), {}},
      {"no variables", {}, Data("unknown", "unknown"), {}},
      {"device code 7", {Int(kOidHrDeviceStatus, 7)},
       Data("unknown", "unknown"), {}},
      {"device code 0", {Int(kOidHrDeviceStatus, 0)},
       Data("unknown", "unknown"), {}},
      {"device code negative", {Int(kOidHrDeviceStatus, -3)},
       Data("unknown", "unknown"), {}},
      {"device code as two octets", {Octets(kOidHrDeviceStatus, {0x00, 0x05})},
       Data("down", "unknown"), {}},
      {"two octets are big-endian", {Octets(kOidHrDeviceStatus, {0x01, 0x02})},
       Data("unknown", "unknown"), {}},
      {"device code as one octet", {Octets(kOidHrDeviceStatus, {0x05})},
       Data("unknown", "unknown"),
       {"ERROR: Unexpected length of hrDeviceStatus: bytes{0x05}"}},
      {"printer code as no octets", {Octets(kOidHrPrinterStatus, {})},
       Data("unknown", "unknown"),
       {"ERROR: Unexpected length of hrPrinterStatus: bytes{}"}},
      {"printer code as Gauge32", {Gauge(kOidHrPrinterStatus, 3)},
       Data("unknown", "unknown"),
       {"ERROR: Unexpected type of hrPrinterStatus: type=uint val=uint(3)"}},
      {"printer code as TimeTicks", {Ticks(kOidHrPrinterStatus, 4)},
       Data("unknown", "printing"), {}},
      {"device code as text",
       {{std::string(kOidHrDeviceStatus), Asn1BER::kObjectIdentifier,
         std::string(".1.3")}},
       Data("unknown", "unknown"),
       {"ERROR: Unexpected type of hrDeviceStatus: type=string val=\".1.3\""}},
      {"error state as integer", {Int(kOidHrPrinterDetectedErrorState, 4)},
       Data("unknown", "unknown"),
       {"ERROR: Unexpected type of hrPrinterDetectedErrorState: type=int64 "
        "val=4"}},
      {"error state as no octets", {Octets(kOidHrPrinterDetectedErrorState, {})},
       Data("unknown", "unknown"), {}},
      {"error state NoSuchObject",
       {Missing(kOidHrPrinterDetectedErrorState, Asn1BER::kNoSuchObject)},
       Data("unknown", "unknown"),
       TwiceMissing(kOidHrPrinterDetectedErrorState)},
      {"error state NoSuchInstance",
       {Missing(kOidHrPrinterDetectedErrorState, Asn1BER::kNoSuchInstance)},
       Data("unknown", "unknown"),
       TwiceMissing(kOidHrPrinterDetectedErrorState)},
      {"error state Null",
       {Missing(kOidHrPrinterDetectedErrorState, Asn1BER::kNull)},
       Data("unknown", "unknown"),
       TwiceMissing(kOidHrPrinterDetectedErrorState)},
      {"printer status missing beside the others",
       {running, Missing(kOidHrPrinterStatus, Asn1BER::kNoSuchInstance),
        Octets(kOidHrPrinterDetectedErrorState, {0x80})},
       Data("running", "unknown", {"lowPaper"}),
       TwiceMissing(kOidHrPrinterStatus)},
      {"same object twice", {Int(kOidHrDeviceStatus, 2), Int(kOidHrDeviceStatus, 5)},
       Data("down", "unknown"), {}},
      {"malformed repeat keeps the earlier value",
       {Int(kOidHrDeviceStatus, 3), Octets(kOidHrDeviceStatus, {0x05})},
       Data("warning", "unknown"),
       {"ERROR: Unexpected length of hrDeviceStatus: bytes{0x05}"}},
      {"unrequested object is skipped",
       {Int(".1.3.6.1.2.1.25.3.2.1.5.2", 5)}, Data("unknown", "unknown"), {}},
      {"swap from sysDescr alone",
       {Text(kOidSysDescr, "SAMSUNG SCX-6x55X Series"),
        Octets(kOidHrPrinterDetectedErrorState, {0x80})},
       Data("unknown", "unknown", {"inputTrayMissing"}), {}},
      {"swap from vendor and model in the two descriptions",
       {Text(kOidSysDescr, "Samsung MFP"), Text(kOidHrDeviceDescr, "SCX-6x45"),
        Octets(kOidHrPrinterDetectedErrorState, {0x08, 0x00})},
       Data("unknown", "unknown", {"outputFull"}), {}},
      {"swap decided before the error state however late the descriptions",
       {Octets(kOidHrPrinterDetectedErrorState, {0x00, 0x01}),
        Text(kOidHrDeviceDescr, "SCX-6x45"), Text(kOidSysDescr, "Samsung")},
       Data("unknown", "unknown", {"serviceRequested"}), {}},
      {"description in another form adds nothing",
       {{std::string(kOidSysDescr), Asn1BER::kObjectIdentifier,
         std::string("Samsung")},
        Text(kOidHrDeviceDescr, "SCX-6x45"),
        Octets(kOidHrPrinterDetectedErrorState, {0x80})},
       Data("unknown", "unknown", {"lowPaper"}), {}},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures from DEV level up, because the lines for missing values are logged there. It is
    // created anew for each case, so one case's lines cannot count towards the next.
    LogCapture log(tjlog::Level::kDev);
    FakeSnmpClient client;
    client.Answer(Response(c.variables));
    Result<MibData> got = getMibData(client, kDevice);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    // An exact comparison, so a case with empty `lines` also proves that nothing was logged.
    EXPECT_EQ(log.Messages(), c.lines);
  }
}

TEST(GetMibData, AsksForTheFiveObjectsInOneGet) {
  FakeSnmpClient client;
  // An empty response is enough here: it decodes to the defaults and still counts as success.
  client.Answer(Response({}));
  ASSERT_TRUE(getMibData(client, kDevice).ok());
  // The outer matcher demands exactly one request and the inner one fixes its objects and their
  // order. The identifiers are spelled out instead of taken from the constants, so a changed
  // constant fails here.
  EXPECT_THAT(client.Requests(),
              ElementsAre(ElementsAre(
                  ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.25.3.2.1.3.1",
                  ".1.3.6.1.2.1.25.3.2.1.5.1", ".1.3.6.1.2.1.25.3.5.1.1.1",
                  ".1.3.6.1.2.1.25.3.5.1.2.1")));
}

// The error must come back word for word, since the caller is the one to report it; a log line
// here would be a second report.
TEST(GetMibData, FailedGetPassesItsErrorOnAndLogsNothing) {
  LogCapture log(tjlog::Level::kDev);
  FakeSnmpClient client;
  client.Fail("Request timeout (after 3 retries)");
  Result<MibData> got = getMibData(client, kDevice);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Request timeout (after 3 retries)");
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(IsRequiredByteSwap, VendorAndModelAnywhereInTheText) {
  // A match needs both the vendor and one of its models. "SCX-6555N" fails because the model text
  // "6x55x" is compared letter by letter, and "M4080FX" fails because the vendor alone is not
  // enough.
  const struct {
    std::string_view description;
    bool want;
  } cases[] = {
      {"SAMSUNG SCX-6x55X Series", true},
      {"Samsung SCX-6555N", false},  // "x" is a letter, not a wildcard
      {"Xerox SCX-6x45", false},     // model without its vendor
      {"Samsung MFPSCX-6x45", true},  // sysDescr and hrDeviceDescr joined
      {"samsung scx-5835_5935x", true},
      {"Samsung M4080FX", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRequiredByteSwap(c.description), c.want) << c.description;
  }
}

TEST(DecodePrinterErrorState, BitsAndSwap) {
  // The fifteen names in sorted order, as the decoder returns them, not in bit order.
  const std::vector<std::string> all = {
      "doorOpen",          "inputTrayEmpty",      "inputTrayMissing",
      "jammed",            "lowPaper",            "lowToner",
      "markerSupplyMissing", "noPaper",           "noToner",
      "offline",           "outputFull",          "outputNearFull",
      "outputTrayMissing", "overduePreventMaint", "serviceRequested"};
  // The same octets are tried with and without the swap: {0x00, 0x01} sets the unnamed bit 15, but
  // swapped it becomes 0x0100, bit 7, serviceRequested. {0xFF, 0xFE} and its swapped mirror {0xFE,
  // 0xFF} both set bits 0 to 14 and leave bit 15 clear. A lone octet is the first of the pair, and
  // the absent second one reads as zero.
  const struct {
    Bytes bytes;
    bool swap;
    std::vector<std::string> want;
  } cases[] = {
      {{0x80}, false, {"lowPaper"}},
      {{0x80}, true, {"inputTrayMissing"}},
      {{0x08, 0x00}, false, {"doorOpen"}},
      {{0x08, 0x00}, true, {"outputFull"}},
      {{0x00, 0x01}, false, {}},  // bit 15 has no name
      {{0x00, 0x01}, true, {"serviceRequested"}},
      {{0xFF, 0xFE}, false, all},
      {{0xFE, 0xFF}, true, all},
      {{0x40, 0x80}, false, {"inputTrayMissing", "noPaper"}},
      {{0x00, 0x00, 0xFF}, false, {}},  // further octets are ignored
      {{}, false, {}},
      {{}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(snmp::Literal(c.bytes) + (c.swap ? " swapped" : ""));
    EXPECT_EQ(decodePrinterErrorState(c.bytes, c.swap), c.want);
  }
}

TEST(DecodeStatus, WordsForEveryCode) {
  // Beyond the five valid codes, 0 and 6 sit at the edges of the range, and 65535 is the largest
  // code two octets can carry (255 * 256 + 255). The two columns differ for each valid code, so
  // mixing up the word tables would show.
  const struct {
    int64_t code;
    std::string device, printer;
  } cases[] = {
      {1, "unknown", "other"},   {2, "running", "unknown"},
      {3, "warning", "idle"},    {4, "testing", "printing"},
      {5, "down", "warmup"},     {0, "unknown", "unknown"},
      {6, "unknown", "unknown"}, {-1, "unknown", "unknown"},
      {65535, "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeDeviceStatus(c.code), c.device) << c.code;
    EXPECT_EQ(decodePrinterStatus(c.code), c.printer) << c.code;
  }
}

// The collector hands a snapshot over whenever it is not equal to the last
// one, so every field counts, and so does the order of the error names.
TEST(MibData, EqualOnlyWhenEveryFieldMatchesInOrder) {
  const MibData base = Data("running", "idle", {"lowPaper", "noToner"});
  EXPECT_EQ(base, Data("running", "idle", {"lowPaper", "noToner"}));
  // Each snapshot departs from `base` in one way: device word, printer word, order of the error
  // names, or number of names.
  for (const MibData& other : {
           Data("warning", "idle", {"lowPaper", "noToner"}),
           Data("running", "printing", {"lowPaper", "noToner"}),
           Data("running", "idle", {"noToner", "lowPaper"}),
           Data("running", "idle", {"lowPaper"}),
       }) {
    EXPECT_NE(base, other) << nlohmann::json(other).dump();
  }
}

TEST(MibDataJson, KeysAndAnArrayEvenWhenEmpty) {
  // The default nlohmann object type keeps its keys sorted, so printerErrorState comes before
  // printerStatus in the text although to_json lists it last.
  EXPECT_EQ(nlohmann::json(MibData{}).dump(),
            R"({"deviceStatus":"unknown","printerErrorState":[],)"
            R"("printerStatus":"unknown"})");
  // Keys are sorted but array elements are not: the names keep the order they have in the vector.
  EXPECT_EQ(nlohmann::json(Data("warning", "idle", {"lowPaper", "noToner"}))
                .dump(),
            R"({"deviceStatus":"warning","printerErrorState":)"
            R"(["lowPaper","noToner"],"printerStatus":"idle"})");
}

}  // namespace
}  // namespace tallyjet::snmpcollector
