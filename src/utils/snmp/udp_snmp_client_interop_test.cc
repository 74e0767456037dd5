// Our client against snmpsimd serving a real printer's recording, checked
// against what net-snmp's snmpget and snmpwalk read from the same agent.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <charconv>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/snmp_print.h"
#include "testing/snmpsim_agent.h"
#include "testing/suite_agent.h"
#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet::snmp {

namespace {

using tallyjet::testing::SnmpsimAgent;
using tallyjet::testing::SuiteAgent;
using ::testing::ElementsAreArray;
using ::testing::SizeIs;

constexpr char kAgentIp[] = "127.0.0.7";
constexpr char kRecording[] = "samsung_m4080fx.snmprec";

// What net-snmp reports: the bindings, or the agent's error.
struct NetSnmpView {
  std::vector<SnmpPDU> vars;
  std::string error_reason;   // "noSuchName" from "Reason: (noSuchName) ..."
  std::string failed_object;  // from "Failed object: ..."
  // Lines and readings the parser did not recognise. The tests require this to be empty, so an
  // unknown output format fails the test with the tool's output shown.
  std::vector<std::string> unparsed;
};

// Runs a net-snmp tool with fixed arguments and returns stdout and stderr.
std::string RunTool(const std::string& command) {
  std::string out;
  // Standard error joins the same text because ParseNetSnmp also reads the tools' error lines. The
  // exit status is not looked at, so a failing tool shows only through what it printed.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // This text matches no known line, so it lands in `unparsed` and fails the test.
  if (pipe == nullptr) return "popen failed";
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe)) > 0;) {
    out.append(buf.data(), n);
  }
  ::pclose(pipe);
  return out;
}

// Succeeds only when the whole text is one number that fits the type of `out`. "12 x" is refused
// although from_chars reads the 12, and "-3" parses into an int64_t but not into a uint64_t.
bool ParseNumber(std::string_view text, auto* out) {
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// One "NAME = VALUE" reading of snmpget -On -Oe -Ox.
bool ParseValue(std::string_view value, SnmpPDU* v) {
  // On a match, leaves what follows the prefix in `rest`; otherwise `rest` keeps its old value, so
  // it may be read only after a true result.
  auto after = [&](std::string_view prefix, std::string_view* rest) {
    if (!value.starts_with(prefix)) return false;
    *rest = value.substr(prefix.size());
    return true;
  };
  std::string_view rest;
  if (after("Hex-STRING: ", &rest)) {
    Bytes bytes;
    // Octets are separated by spaces, or by the newlines that ParseNetSnmp puts between the lines
    // of one reading: "00 05" becomes {0x00, 0x05}.
    for (size_t i = 0; i + 1 < rest.size();) {
      if (rest[i] == ' ' || rest[i] == '\n') {
        ++i;
        continue;
      }
      uint8_t octet;
      const auto [end, ec] =
          std::from_chars(rest.data() + i, rest.data() + i + 2, octet, 16);
      // from_chars stops at the first character that is no hex digit, so the end check is what
      // insists on two digits per octet.
      if (ec != std::errc() || end != rest.data() + i + 2) return false;
      bytes.push_back(octet);
      i += 2;
    }
    *v = {v->Name, Asn1BER::kOctetString, bytes};
    return true;
  }
  // An empty octet string is printed as two bare quotes with no type name, so no prefix test can
  // catch it.
  if (value == "\"\"") {
    *v = {v->Name, Asn1BER::kOctetString, Bytes{}};
    return true;
  }
  // Signed for Integer and TimeTicks, unsigned for the counters and gauges. Comparing SnmpValues
  // also compares the alternative held, so a right number in the wrong form would still be a
  // mismatch.
  int64_t i = 0;
  uint64_t u = 0;
  if (after("INTEGER: ", &rest) && ParseNumber(rest, &i)) {
    *v = {v->Name, Asn1BER::kInteger, i};
    return true;
  }
  if (after("Counter32: ", &rest) && ParseNumber(rest, &u)) {
    *v = {v->Name, Asn1BER::kCounter32, Uint{u}};
    return true;
  }
  if (after("Gauge32: ", &rest) && ParseNumber(rest, &u)) {
    *v = {v->Name, Asn1BER::kGauge32, Uint{u}};
    return true;
  }
  if (after("Counter64: ", &rest) && ParseNumber(rest, &u)) {
    *v = {v->Name, Asn1BER::kCounter64, Uint64{u}};
    return true;
  }
  // "Timeticks: (3721980054) 430 days, 18:50:00.54"
  if (after("Timeticks: (", &rest) &&
      ParseNumber(rest.substr(0, rest.find(')')), &i)) {
    *v = {v->Name, Asn1BER::kTimeTicks, i};
    return true;
  }
  if (after("OID: ", &rest)) {
    *v = {v->Name, Asn1BER::kObjectIdentifier, std::string(rest)};
    return true;
  }
  if (after("IpAddress: ", &rest)) {
    *v = {v->Name, Asn1BER::kIPAddress, std::string(rest)};
    return true;
  }
  // These readings have no type prefix and no value. The whole text must match, and only Type then
  // tells them apart.
  const std::pair<std::string_view, Asn1BER> fixed[] = {
      {"NULL", Asn1BER::kNull},
      {"No Such Object available on this agent at this OID",
       Asn1BER::kNoSuchObject},
      {"No Such Instance currently exists at this OID",
       Asn1BER::kNoSuchInstance},
      {"No more variables left in this MIB View (It is past the end of the "
       "MIB tree)",
       Asn1BER::kEndOfMibView},
  };
  for (const auto& [text, type] : fixed) {
    if (value == text) {
      *v = {v->Name, type, NoValue{}};
      return true;
    }
  }
  return false;
}

// Reads snmpget/snmpwalk output. A reading starts with a line "NAME = ...";
// the lines of a long Hex-STRING continue it.
NetSnmpView ParseNetSnmp(const std::string& output) {
  // Works in two passes: lines are first gathered into readings, because a Hex-STRING may span
  // several lines, and only complete readings go to ParseValue.
  NetSnmpView view;
  std::vector<std::pair<std::string, std::string>> readings;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    // The last line may lack a newline. `pos` then ends up one past the size, which stops the
    // loop.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = line.find(" = ");
    if (line.starts_with(".") && eq != std::string::npos) {
      readings.emplace_back(line.substr(0, eq), line.substr(eq + 3));
    } else if (line.starts_with("Reason: (")) {
      // The prefix is 9 characters long. In "Reason: (noSuchName) ..." the closing bracket is at
      // 19, so 10 characters are taken.
      view.error_reason = line.substr(9, line.find(')') - 9);
    } else if (line.starts_with("Failed object: ")) {
      view.failed_object = line.substr(15);
    } else if (!readings.empty() &&
               readings.back().second.starts_with("Hex-STRING: ") &&
               !line.empty()) {
      readings.back().second += "\n" + line;
    } else if (!line.empty() && line != "Error in packet" &&
               line != "End of MIB") {
      view.unparsed.push_back(line);
    }
  }
  for (auto& [name, value] : readings) {
    // Trailing blanks must go before parsing: ParseNumber and the fixed texts accept only an exact
    // match.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\n')) {
      value.pop_back();
    }
    SnmpPDU v{name, Asn1BER::kUnknown, NoValue{}};
    if (!ParseValue(value, &v)) {
      view.unparsed.push_back(name + " = " + value);
      continue;
    }
    view.vars.push_back(v);
  }
  return view;
}

// Anything but kV1 gives -v2c, which suits the two versions these tests run.
std::string VersionFlag(SnmpVersion version) {
  return version == SnmpVersion::kV1 ? "-v1" : "-v2c";
}

// Puts a space before each identifier, the first included, because NetSnmp appends its arguments
// straight to the agent's address.
std::string Join(const std::vector<std::string>& oids) {
  std::string out;
  for (const std::string& oid : oids) out += " " + oid;
  return out;
}

// The status is the index into names spelt as net-snmp prints them: 2 gives "noSuchName". A status
// outside the table comes back as its number, so 6 gives "6".
std::string ErrorName(int64_t status) {
  static const char* const kNames[] = {"noError",  "tooBig",   "noSuchName",
                                       "badValue", "readOnly", "genErr"};
  return status >= 0 && status < 6 ? kNames[status] : fmt::format("{}", status);
}

// One agent serves the whole suite, while clients are made anew for each version under test, so no
// request state passes from v2c to v1.
class InteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_.Start(SnmpsimAgent::Start(
        kAgentIp,
        std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/" + kRecording));
  }
  static void TearDownTestSuite() { agent_.Stop(); }

  // A fatal failure in SetUp keeps the test body from running, so a missing agent is reported as
  // such and not as a string of timeouts.
  void SetUp() override { ASSERT_TRUE(agent_.running()) << agent_.error(); }

  static std::unique_ptr<UdpSnmpClient> Connect(SnmpVersion version) {
    // Three retries split the 8 seconds into four attempts of 2 seconds each.
    auto client = std::make_unique<UdpSnmpClient>(UdpSnmpClientSettings{
        .Target = kAgentIp,
        .Port = 161,
        .Community = "public",
        .Version = version,
        .Timeout = std::chrono::seconds(8),
        .Retries = 3,
    });
    // ASSERT_TRUE needs a function returning void, hence EXPECT_TRUE. After a failure the client
    // is still returned, and its requests then end in "not connected".
    Result<void> c = client->Connect();
    EXPECT_TRUE(c.ok()) << c.error().message();
    return client;
  }

  // -LE 3: only the tools' errors go to standard error, not their
  // informational lines (on a fresh machine the first run says "Created
  // directory: /var/lib/snmp/cert_indexes"), which would read as unparsed.
  static std::string NetSnmp(const std::string& tool, SnmpVersion version,
                             const std::string& args) {
    // The output flags fix the shapes ParseValue knows: -On prints numeric names, -Oe bare numbers
    // for enumerations, -Ox strings as hex, and the empty -m loads no MIB files. With v1, snmpget
    // would by default drop the refused object and ask again; -Cf turns that off, so the agent's
    // error stays visible.
    return RunTool(fmt::format(
        "{} -m '' -LE 3 {} -c public -On -Oe -Ox -t 8 -r 1 {} {}", tool,
        VersionFlag(version),
        tool == "snmpget" && version == SnmpVersion::kV1 ? "-Cf" : "",
        kAgentIp + args));
  }

  static SuiteAgent<SnmpsimAgent> agent_;
};

SuiteAgent<SnmpsimAgent> InteropTest::agent_;

// The order matters: the second request below leaves out index 3, the object the recording lacks.
const std::vector<std::string> kStatusObjects = {
    ".1.3.6.1.2.1.1.1.0",        ".1.3.6.1.2.1.25.3.2.1.3.1",
    ".1.3.6.1.2.1.25.3.2.1.5.1", ".1.3.6.1.2.1.25.3.5.1.1.1",
    ".1.3.6.1.2.1.25.3.5.1.2.1",
};

// Gets: the five status objects (the recording lacks hrPrinterStatus, so v1
// answers noSuchName), the four it has, and the other value forms it holds.
TEST_F(InteropTest, GetReadsWhatSnmpgetReads) {
  const std::vector<std::vector<std::string>> requests = {
      kStatusObjects,
      {kStatusObjects[0], kStatusObjects[1], kStatusObjects[2],
       kStatusObjects[4]},
      {".1.3.6.1.2.1.1.2.0",              // ObjectIdentifier
       ".1.3.6.1.2.1.1.3.0",              // TimeTicks with the top bit set
       ".1.3.6.1.2.1.43.10.2.1.4.1.1",    // Counter32
       ".1.3.6.1.2.1.43.10.2.1.11.1.1"},  // negative Integer
  };
  for (SnmpVersion version : {SnmpVersion::kV2c, SnmpVersion::kV1}) {
    auto client = Connect(version);
    for (const std::vector<std::string>& oids : requests) {
      SCOPED_TRACE(VersionFlag(version) + Join(oids));
      const std::string output = NetSnmp("snmpget", version, Join(oids));
      const NetSnmpView want = ParseNetSnmp(output);
      ASSERT_THAT(want.unparsed, SizeIs(0)) << output;
      // A tool that printed nothing also leaves `unparsed` empty, so this checks that there is
      // something to compare against.
      ASSERT_TRUE(!want.vars.empty() || !want.error_reason.empty()) << output;

      Result<SnmpPacket> got = client->Get(oids);
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->Version, version);
      if (!want.error_reason.empty()) {
        EXPECT_EQ(ErrorName(got->ErrorStatus), want.error_reason);
        // ErrorIndex counts from 1, so both bounds are checked before it is used as an index. A
        // refusal of the fourth object gives 4 and reads Variables[3].
        ASSERT_GE(got->ErrorIndex, 1);
        ASSERT_LE(got->ErrorIndex, static_cast<int64_t>(got->Variables.size()));
        EXPECT_EQ(got->Variables[got->ErrorIndex - 1].Name, want.failed_object);
        continue;
      }
      EXPECT_EQ(got->ErrorStatus, 0);
      // Compares name, type and value of every binding, in request order.
      EXPECT_THAT(got->Variables, ElementsAreArray(want.vars));
    }
  }
}

// A walk of the recording's last table column: v2c ends at endOfMibView,
// v1 at noSuchName.
TEST_F(InteropTest, WalkReadsWhatSnmpwalkReads) {
  const std::string root = ".1.3.6.1.2.1.43.11.1.1.9";
  for (SnmpVersion version : {SnmpVersion::kV2c, SnmpVersion::kV1}) {
    SCOPED_TRACE(VersionFlag(version));
    const std::string output = NetSnmp("snmpwalk", version, " " + root);
    NetSnmpView want = ParseNetSnmp(output);
    ASSERT_THAT(want.unparsed, SizeIs(0)) << output;
    // snmpwalk prints the end marker as a reading of its own, whereas WalkAll stops at it without
    // adding it to the result.
    std::erase_if(want.vars, [](const SnmpPDU& v) {
      return v.Type == Asn1BER::kEndOfMibView;
    });
    // Pins the length of the column, since two empty or equally shortened walks would otherwise
    // agree.
    ASSERT_THAT(want.vars, SizeIs(7)) << output;

    // The temporary client lives until the end of this statement, which is enough because the
    // result owns its variables.
    Result<std::vector<SnmpPDU>> got = Connect(version)->WalkAll(root);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_THAT(*got, ElementsAreArray(want.vars));
  }
}

}  // namespace
}  // namespace tallyjet::snmp
