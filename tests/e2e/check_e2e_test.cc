// End-to-end runs of `tallyjet check` against printer recordings served by
// the recording agent: each case gives the exit status and the first output
// line, worked out from the recording (the reasoning stands beside each
// case), and the answer of a printer that does not answer.
//
// Each case serves its recording on an address of its own (127.0.0.130 and
// up; the status objects' cases 127.0.13.1 and up), so the cases run side
// by side.
//
// Facts shared by the recordings below: none holds hrPrinterStatus
// (25.3.5.1.1.1), so the printer status is "unknown"; a supply table without
// a class column (43.11.1.1.4) gives class "other", so every supply with a
// percent is a consumable and raises WARNING below --warning (20) and
// CRITICAL below --critical (10); percentages round half up.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/netsnmp_agent.h"
#include "testing/recording_agent/recording_agent.h"
#include "testing/v3_test_users.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

using nlohmann::json;
using testing::NetSnmpAgent;
using testing::RecordingAgent;

std::string Printers(const std::string& name) {
  return std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/" + name +
         ".snmprec";
}

// The performance data of a consumable at `percent` with thresholds
// `warning` and `critical`.
std::string Consumable(const std::string& label, int percent, int warning = 20,
                       int critical = 10) {
  return "'" + label + "'=" + std::to_string(percent) + "%;" +
         std::to_string(warning) + ":;" + std::to_string(critical) + ":;0;100";
}

// `values` joined by spaces.
std::string Perf(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : " ") + v;
  return out;
}

// samsung_m4080fx's seven supplies (43.11.1.1.6/.8/.9, lines 48-68), with
// thresholds `warning` and `critical`:
//   "Black Toner Cartridge S/N:CRUM-" 17600 / 20000 = 88 %
//   "Fuser S/N:"                      67066 / 90000 = 74.5 -> 75 %
//   "Transfer Roller"                127066 / 150000 = 84.7 -> 85 %
//   "ADF Roller"                      95643 / 100000 = 95.6 -> 96 %
//   "MP Roller"                       99959 / 100000 = 99.96 -> 100 %
//   "Tray 1 Roller"                  181069 / 200000 = 90.5 -> 91 %
//   "Tray 1 Retard Roller Life"      181069 / 200000 = 90.5 -> 91 %
// Labels: every run of characters outside letters, digits, '-' and '.'
// becomes one '_', a trailing '_' goes; all differ in their first 19.
std::string SamsungPerf(int warning = 20, int critical = 10) {
  return Perf({Consumable("Black_Toner_Cartridge_S_N_CRUM-", 88, warning,
                          critical),
               Consumable("Fuser_S_N", 75, warning, critical),
               Consumable("Transfer_Roller", 85, warning, critical),
               Consumable("ADF_Roller", 96, warning, critical),
               Consumable("MP_Roller", 100, warning, critical),
               Consumable("Tray_1_Roller", 91, warning, critical),
               Consumable("Tray_1_Retard_Roller_Life", 91, warning, critical)});
}

// xerox_altalink-c8045's twelve supplies (lines 8-43), all "other":
//   1 "Black Toner, PN 006R01509;SN48178080E0000481" 1060 / 5300 = 20 %
//   2 Cyan 1980 / 3000 = 66 %, 3 Magenta 2160 / 3000 = 72 %,
//   4 Yellow 1830 / 3050 = 60 %, 5-8 Drum Cartridge R1-R4 50, 92, 93, 93 %,
//   9 Fuser 90 %, 10 "Waste Toner Container, PN 008R13061;SNunknown" 5 %,
//   11 Transfer Belt Cleaner 65 %, 12 Second Bias Transfer Roll 86 %.
// Labels: ", " and ";" each become one '_', "(R1)" becomes "_R1_" and the
// '_' before ", " merges with it: "Drum_Cartridge_R1_PN_...". The drums
// differ at character 16 ("R1" .. "R4"), inside the first 19. The supplies
// come in the agent's order, 1 to 12. In the status line a ";" of device
// text shows as ":", as monitoring engines show it.
std::string XeroxPerf(int warning, int critical) {
  return Perf({
      Consumable("Black_Toner_PN_006R01509_SN48178080E0000481", 20, warning,
                 critical),
      Consumable("Cyan_Toner_PN_006R01512_SN461E7A80E0000489", 66, warning,
                 critical),
      Consumable("Magenta_Toner_PN_006R01511_SN45304780E0000489", 72, warning,
                 critical),
      Consumable("Yellow_Toner_PN_006R01510_SN4E0B8980E000048A", 60, warning,
                 critical),
      Consumable("Drum_Cartridge_R1_PN_013R00662_SN5238EF80E000048E", 50,
                 warning, critical),
      Consumable("Drum_Cartridge_R2_PN_013R00662_SN52100780E000048E", 92,
                 warning, critical),
      Consumable("Drum_Cartridge_R3_PN_013R00662_SN52374F80E000048E", 93,
                 warning, critical),
      Consumable("Drum_Cartridge_R4_PN_013R00662_SN5234E480E000048E", 93,
                 warning, critical),
      Consumable("Fuser_PN_unknown_SNunknown", 90, warning, critical),
      Consumable("Waste_Toner_Container_PN_008R13061_SNunknown", 5, warning,
                 critical),
      Consumable("Transfer_Belt_Cleaner_PN_001R00613_SNunknown", 65, warning,
                 critical),
      Consumable("Second_Bias_Transfer_Roll_PN_008R13064_SNunknown", 86,
                 warning, critical),
  });
}

// The summary's words for a printer whose state cannot be told.
const std::string kNoStatus =
    "no printer status: neither hrDeviceStatus nor hrPrinterStatus answered";

struct CheckCase {
  std::string name;
  std::string address;
  std::string recording;
  std::vector<std::string> options;
  int exit_status;
  std::string first_line;
  size_t lines = 1;  // of the whole output
};

class CheckE2e : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckE2e, ExitStatusAndFirstLine) {
  const CheckCase& c = GetParam();
  auto agent = Started(
      RecordingAgent::Start({{c.address, Printers(c.recording)}}));
  ASSERT_NE(agent, nullptr);
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(c.address);
  ToolRun run = RunTool(args);
  const std::string first_line = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
  EXPECT_EQ(first_line, c.first_line);
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(static_cast<size_t>(
                std::count(run.out.begin(), run.out.end(), '\n')),
            c.lines)
      << run.out;
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CheckE2e,
    ::testing::Values(
        // hrDeviceStatus 2 "running" (line 31..), no detected error (4x|0000).
        // Only supply 1 "Black Toner" has a percent: 75 / 100 = 75 %; the
        // others have capacity -2. No reading fails.
        CheckCase{"SharpOk", "127.0.0.130", "sharp_mx-m266nv", {}, 0,
                  "PRINTER OK - running, unknown, 5 supplies|" +
                      Consumable("Black_Toner", 75)},
        // hrDeviceStatus 3 "warning"; detected errors 4x|8000: bit 0, the
        // most significant of the first octet, is lowPaper (a M4080FX is not
        // one of the byte-swapping models). Both are warnings; every supply
        // is at 75 % or more. Eleven readings fail: the definition's ten
        // vendor counters read the absent counter table without a default,
        // and the recording lacks hrMemorySize (25.2.2.0).
        CheckCase{"SamsungWarning", "127.0.0.131", "samsung_m4080fx", {}, 1,
                  "PRINTER WARNING - device warning, lowPaper (11 readings "
                  "failed)|" +
                      SamsungPerf()},
        // Ignoring lowPaper leaves the device status.
        CheckCase{"SamsungIgnoreError",
                  "127.0.0.132",
                  "samsung_m4080fx",
                  {"--ignore-error", "lowPaper"},
                  1,
                  "PRINTER WARNING - device warning (11 readings failed)|" +
                      SamsungPerf()},
        // With --warning 90 --critical 80: Fuser 75 % < 80 is CRITICAL and
        // named first; then the warnings in order: device, lowPaper, Black
        // Toner 88 % and Transfer Roller 85 % (< 90). 96, 100, 91, 91 stay
        // OK. The summary shows the descriptions as the device gave them.
        CheckCase{"SamsungThresholds",
                  "127.0.0.133",
                  "samsung_m4080fx",
                  {"--warning", "90", "--critical", "80"},
                  2,
                  "PRINTER CRITICAL - Fuser S/N: 75%, device warning, "
                  "lowPaper, Black Toner Cartridge S/N:CRUM- 88%, Transfer "
                  "Roller 85% (11 readings failed)|" +
                      SamsungPerf(90, 80)},
        // --verbose changes nothing in the first line and adds one line per
        // supply (7), per detected error (lowPaper) and per failed reading
        // (11): 1 + 7 + 1 + 11 lines.
        CheckCase{"SamsungVerbose", "127.0.0.134", "samsung_m4080fx",
                  {"--verbose"}, 1,
                  "PRINTER WARNING - device warning, lowPaper (11 readings "
                  "failed)|" +
                      SamsungPerf(),
                  20},
        // Neither hrDeviceStatus nor hrPrinterStatus, and no detected-error
        // object: the state cannot be told, which is said after the
        // findings, but Waste Toner Container 5 % < 10 is CRITICAL
        // whatever the status; Black 20 % is not below 20. The default
        // definition's total counter (43.10.2.1.4.1.1) is missing: one
        // reading failed.
        CheckCase{"XeroxCritical", "127.0.0.135", "xerox_altalink-c8045", {},
                  2,
                  "PRINTER CRITICAL - Waste Toner Container, PN "
                  "008R13061:SNunknown 5%, " +
                      kNoStatus + " (1 readings failed)|" + XeroxPerf(20, 10)},
        // With --critical 5 the same 5 % is no longer below critical, but
        // still below warning, which outranks the unknown status too.
        CheckCase{"XeroxCriticalAtTheLimit",
                  "127.0.0.136",
                  "xerox_altalink-c8045",
                  {"--critical", "5"},
                  1,
                  "PRINTER WARNING - Waste Toner Container, PN "
                  "008R13061:SNunknown 5%, " +
                      kNoStatus + " (1 readings failed)|" + XeroxPerf(20, 5)},
        // Running, no detected error; toner 28 %, drum 71 %. Four counters
        // of the M277 definition are missing from the recording (see the
        // readout test): OK, with the failed readings named.
        CheckCase{"HpOkWithFailedReadings", "127.0.0.137",
                  "hp_laserjet-mfp-m130nw", {}, 0,
                  "PRINTER OK - running, unknown, 2 supplies (4 readings "
                  "failed)|" +
                      Perf({Consumable("Black_Cartridge_HP_CF217A", 28),
                            Consumable("Imaging_Drum_HP_CF219A", 71)})},
        // Running, detected errors 4x|00. "PK-3010S" 5340 / 6000 = 89 %; the
        // waste box (-2 / -3) has no percent. --counters adds the default
        // definition's one counter, total = 427 (43.10.2.1.4.1.1|65|427).
        CheckCase{"UtaxCounters", "127.0.0.138", "utax_p-4532dn",
                  {"--counters"}, 0,
                  "PRINTER OK - running, unknown, 2 supplies|" +
                      Perf({Consumable("PK-3010S", 89),
                            "'totalOutput_total'=427c"})}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
      return info.param.name;
    });

// Nothing listens on 127.0.0.139: no answer within the time limit.
TEST(CheckE2eSilent, UnknownOrCriticalAsAsked) {
  const std::vector<std::string> base = {"check", "--timeout", "300ms",
                                         "--retries", "0"};
  struct Case {
    std::vector<std::string> extra;
    int exit_status;
    std::string prefix;
  };
  for (const Case& c :
       {Case{{}, 3, "PRINTER UNKNOWN - no answer from 127.0.0.139"},
        Case{{"--unreachable", "critical"}, 2,
             "PRINTER CRITICAL - no answer from 127.0.0.139"},
        // A definition it does not know is the command line's fault,
        // found before anything is sent: UNKNOWN however unreachable counts.
        Case{{"--unreachable", "critical", "--definition", "nosuch"}, 3,
             "PRINTER UNKNOWN - unknown definition \"nosuch\""}}) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("127.0.0.139");
    ToolRun run = RunTool(args);
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(c.prefix, 0), 0u) << run.out;
    // One line, without performance data.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_EQ(run.out.find('|'), std::string::npos) << run.out;
  }
}

// Agents with and without each status object, hrDeviceStatus
// (25.3.2.1.5.1) and hrPrinterStatus (25.3.5.1.1.1): the Brother HL-5370DW
// cut down in testdata/status_objects/, its status objects changed. One
// object is enough to tell the printer's state; with neither, check is
// UNKNOWN with the reason and read says the reason first among what it
// could not read, and counts as incomplete. Everything else is the
// Brother's: three supplies, of which only the drum has a percent, 17208 /
// 25000 = 68.8 -> 69 %; the total counter 7792 is read.
struct StatusObjectsCase {
  std::string name;
  std::string address;
  std::string fixture;
  bool v1_only;
  int check_exit;
  std::string check_line;  // the whole of the check's one line
  int read_exit;
  json status;  // read --json's "status"
  json errors;  // read --json's "errors"
};

class StatusObjectsE2e : public ::testing::TestWithParam<StatusObjectsCase> {};

TEST_P(StatusObjectsE2e, CheckAndRead) {
  const StatusObjectsCase& c = GetParam();
  const std::string fixture = std::string(TALLYJET_SOURCE_DIR) +
                              "/testdata/status_objects/" + c.fixture +
                              ".snmprec";
  auto agent = Started(RecordingAgent::Start(
      {{c.address, fixture}}, testing::AgentOptions{.v1_only = c.v1_only}));
  ASSERT_NE(agent, nullptr);
  std::vector<std::string> version;
  if (c.v1_only) version = {"--snmp-version", "v1"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), version.begin(), version.end());
    args.push_back(c.address);
    return RunTool(args);
  };

  const ToolRun check = run({"check"});
  EXPECT_EQ(check.exit_status, c.check_exit) << check.out << check.err;
  EXPECT_EQ(check.out, c.check_line + "\n");

  const ToolRun read_json = run({"read", "--json"});
  EXPECT_EQ(read_json.exit_status, c.read_exit) << read_json.err;
  const json o = json::parse(read_json.out, nullptr, false);
  ASSERT_FALSE(o.is_discarded()) << read_json.out;
  EXPECT_EQ(o["status"], c.status);
  EXPECT_EQ(o["errors"], c.errors);
  EXPECT_EQ(o["counters"].size(), 1u) << o["counters"];
  EXPECT_EQ(o["supplies"].size(), 3u) << o["supplies"];

  // The text says the same, first under "Not read:".
  const ToolRun read = run({"read"});
  EXPECT_EQ(read.exit_status, c.read_exit) << read.err;
  const std::string status_line =
      "\nStatus        device " + c.status["deviceStatus"].get<std::string>() +
      ", printer " + c.status["printerStatus"].get<std::string>() + "\n";
  EXPECT_NE(read.out.find(status_line), std::string::npos) << read.out;
  std::string not_read;
  for (const json& e : c.errors) {
    not_read += "  " + e["what"].get<std::string>() + ": " +
                e["error"].get<std::string>() + "\n";
  }
  const size_t at = read.out.find("\nNot read:\n");
  if (not_read.empty()) {
    EXPECT_EQ(at, std::string::npos) << read.out;
  } else {
    ASSERT_NE(at, std::string::npos) << read.out;
    EXPECT_EQ(read.out.substr(at), "\nNot read:\n" + not_read);
  }
}

json Status(const std::string& device, const std::string& printer) {
  return {{"deviceStatus", device},
          {"printerStatus", printer},
          {"printerErrorState", json::array()}};
}

const json kNoErrors = json::array();
const json kNoStatusError = json::array(
    {{{"what", "status"},
      {"error", "neither hrDeviceStatus nor hrPrinterStatus answered"}}});
const std::string kDrum = "|'Drum_Unit'=69%;20:;10:;0;100";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StatusObjectsE2e,
    ::testing::Values(
        // hrDeviceStatus 2 "running", hrPrinterStatus 3 "idle".
        StatusObjectsCase{"Both", "127.0.13.1", "both", false, 0,
                          "PRINTER OK - running, idle, 3 supplies" + kDrum, 0,
                          Status("running", "idle"), kNoErrors},
        // hrDeviceStatus 2 alone, as the Brother itself: as before.
        StatusObjectsCase{"DeviceOnly", "127.0.13.2", "device_only", false, 0,
                          "PRINTER OK - running, unknown, 3 supplies" + kDrum,
                          0, Status("running", "unknown"), kNoErrors},
        // hrPrinterStatus 4 "printing" alone.
        StatusObjectsCase{"PrinterOnly", "127.0.13.3", "printer_only", false, 0,
                          "PRINTER OK - unknown, printing, 3 supplies" + kDrum,
                          0, Status("unknown", "printing"), kNoErrors},
        // The drum's 69 % raises nothing, so the unknown state decides.
        StatusObjectsCase{"Neither", "127.0.13.4", "neither", false, 3,
                          "PRINTER UNKNOWN - " + kNoStatus + kDrum, 3,
                          Status("unknown", "unknown"), kNoStatusError},
        // In v1 an agent refuses a Get that names an object it lacks
        // (noSuchName): the same answers by another road.
        StatusObjectsCase{"PrinterOnlyV1", "127.0.13.5", "printer_only", true,
                          0,
                          "PRINTER OK - unknown, printing, 3 supplies" + kDrum,
                          0, Status("unknown", "printing"), kNoErrors},
        StatusObjectsCase{"NeitherV1", "127.0.13.6", "neither", true, 3,
                          "PRINTER UNKNOWN - " + kNoStatus + kDrum, 3,
                          Status("unknown", "unknown"), kNoStatusError}),
    [](const ::testing::TestParamInfo<StatusObjectsCase>& info) {
      return info.param.name;
    });

// An agent that is no printer: net-snmp's snmpd, asked over SNMPv3 as a new
// user would. It has no hrDeviceStatus or hrPrinterStatus of index 1 (its
// devices start at 768), so the check cannot tell a state, whatever else
// the readout lacks; read names the same reason first.
TEST(CheckE2eNoPrinter, NetSnmpOverV3IsUnknown) {
  const std::string address = "127.0.13.10";
  auto agent = Started(NetSnmpAgent::Start(address));
  ASSERT_NE(agent, nullptr);
  // The user at authPriv with SHA and AES.
  std::vector<std::string> as_user = {"--snmp-version", "v3", "-u", "sha-aes"};
  as_user.insert(as_user.end(), {"-l", "authPriv", "-a", "SHA"});
  as_user.insert(as_user.end(), {"-A", testing::kV3AuthPassword, "-x", "AES"});
  as_user.insert(as_user.end(), {"-X", testing::kV3PrivPassword});
  as_user.insert(as_user.end(), {"--timeout", "3s", address});

  std::vector<std::string> args = {"check"};
  args.insert(args.end(), as_user.begin(), as_user.end());
  const ToolRun check = RunTool(args);
  EXPECT_EQ(check.exit_status, 3) << check.out << check.err;
  EXPECT_EQ(check.out.rfind("PRINTER UNKNOWN - " + kNoStatus, 0), 0u)
      << check.out;
  EXPECT_EQ(check.out.find('\n'), check.out.size() - 1) << check.out;

  args = {"read", "--json"};
  args.insert(args.end(), as_user.begin(), as_user.end());
  const ToolRun read = RunTool(args);
  EXPECT_EQ(read.exit_status, 3) << read.err;
  const json o = json::parse(read.out, nullptr, false);
  ASSERT_FALSE(o.is_discarded()) << read.out;
  ASSERT_TRUE(o["errors"].is_array() && !o["errors"].empty()) << o;
  EXPECT_EQ(o["errors"][0], kNoStatusError[0]);
  EXPECT_EQ(o["status"], Status("unknown", "unknown"));
}

}  // namespace
}  // namespace tallyjet::e2e
