// End-to-end runs of `tallyjet check` against printer recordings served by
// the recording agent: each case gives the exit status and the first output
// line, worked out from the recording (the reasoning stands beside each
// case), and the answer of a printer that does not answer.
//
// Each case serves its recording on an address of its own (127.0.0.130 and
// up), so the cases run side by side.
//
// Facts shared by the recordings below: none holds hrPrinterStatus
// (25.3.5.1.1.1), so the printer status is "unknown"; a supply table without
// a class column (43.11.1.1.4) gives class "other", so every supply with a
// percent is a consumable and raises WARNING below --warning (20) and
// CRITICAL below --critical (10); percentages round half up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/recording_agent/recording_agent.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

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
        // No hrDeviceStatus and no detected-error object: status "unknown"
        // raises nothing. Waste Toner Container 5 % < 10 is CRITICAL; Black
        // 20 % is not below 20. The default definition's total counter
        // (43.10.2.1.4.1.1) is missing: one reading failed.
        CheckCase{"XeroxCritical", "127.0.0.135", "xerox_altalink-c8045", {},
                  2,
                  "PRINTER CRITICAL - Waste Toner Container, PN "
                  "008R13061:SNunknown 5% (1 readings failed)|" +
                      XeroxPerf(20, 10)},
        // With --critical 5 the same 5 % is no longer below critical, but
        // still below warning.
        CheckCase{"XeroxCriticalAtTheLimit",
                  "127.0.0.136",
                  "xerox_altalink-c8045",
                  {"--critical", "5"},
                  1,
                  "PRINTER WARNING - Waste Toner Container, PN "
                  "008R13061:SNunknown 5% (1 readings failed)|" +
                      XeroxPerf(20, 5)},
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

}  // namespace
}  // namespace tallyjet::e2e
