// End-to-end runs of `tallyjet read` against printer recordings served by
// the recording agent. Every expected value is worked out from the
// recording and the definition's expression; the arithmetic stands beside
// each assertion, with the recording line it comes from.
//
// Each case serves its recording on an address of its own (127.0.0.80 and
// up), so the cases run side by side.
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/recording_agent/recording_agent.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

using nlohmann::json;
using testing::RecordingAgent;

std::string Printers(const std::string& name) {
  return std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/" + name +
         ".snmprec";
}

std::string Recordings(const std::string& name) {
  return std::string(TALLYJET_SOURCE_DIR) + "/testdata/recordings/" + name;
}

struct Read {
  ToolRun run;
  json out;  // the parsed standard output (null when it is not JSON)
};

// Serves `recording` on `address` and runs `tallyjet read --json` on it
// with `extra` options (and `before` the subcommand).
Read ReadJson(const std::string& address, const std::string& recording,
              std::vector<std::string> extra = {},
              std::vector<std::string> before = {}) {
  Read r;
  auto agent = Started(RecordingAgent::Start({{address, recording}}));
  if (agent == nullptr) return r;
  std::vector<std::string> args = std::move(before);
  args.insert(args.end(), {"read", "--json"});
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(address);
  r.run = RunTool(args);
  r.out = json::parse(r.run.out, nullptr, false);
  EXPECT_FALSE(r.out.is_discarded()) << "not JSON: " << r.run.out;
  return r;
}

// The value of counter group/name, or -1000000 (with a failure) when the
// readout has no such counter.
int64_t Counter(const json& out, const std::string& group,
                const std::string& name) {
  for (const json& c : out.value("counters", json::array())) {
    if (c.value("group", "") == group && c.value("name", "") == name) {
      return c.value("value", int64_t{0});
    }
  }
  ADD_FAILURE() << "no counter " << group << "/" << name << " in " << out;
  return -1000000;
}

bool HasCounter(const json& out, const std::string& group,
                const std::string& name) {
  for (const json& c : out.value("counters", json::array())) {
    if (c.value("group", "") == group && c.value("name", "") == name) {
      return true;
    }
  }
  return false;
}

// The "what" of every error, in order.
std::vector<std::string> ErrorWhats(const json& out) {
  std::vector<std::string> whats;
  for (const json& e : out.value("errors", json::array())) {
    whats.push_back(e.value("what", ""));
  }
  return whats;
}

std::string ErrorOf(const json& out, const std::string& what) {
  for (const json& e : out.value("errors", json::array())) {
    if (e.value("what", "") == what) return e.value("error", "");
  }
  return "<no error for " + what + ">";
}

// The supply of index `index`, or an empty object.
json Supply(const json& out, int index) {
  for (const json& s : out.value("supplies", json::array())) {
    if (s.value("index", -1) == index) return s;
  }
  ADD_FAILURE() << "no supply " << index << " in " << out;
  return json::object();
}

// One expected supply; percent -1 means "left out".
struct SupplyCase {
  int index;
  std::string type;
  std::string colorant;
  int64_t capacity;
  int64_t level;
  int percent;
};

void ExpectSupplies(const json& out, const std::vector<SupplyCase>& cases) {
  ASSERT_EQ(out.value("supplies", json::array()).size(), cases.size());
  for (const SupplyCase& c : cases) {
    SCOPED_TRACE("supply " + std::to_string(c.index));
    const json s = Supply(out, c.index);
    EXPECT_EQ(s.value("type", ""), c.type);
    EXPECT_EQ(s.value("colorant", "?"), c.colorant);
    EXPECT_EQ(s.value("capacity", int64_t{0}), c.capacity);
    EXPECT_EQ(s.value("level", int64_t{0}), c.level);
    if (c.percent < 0) {
      EXPECT_FALSE(s.contains("percent")) << s;
    } else {
      EXPECT_EQ(s.value("percent", -1), c.percent);
    }
  }
}

// Line numbers below are those of the recording file.

TEST(ReadoutE2e, HpM130nwWithTheM277DefinitionAndItsHook) {
  Read r = ReadJson("127.0.0.80", Printers("hp_laserjet-mfp-m130nw"));
  const json& o = r.out;
  EXPECT_EQ(o.value("definition", ""), "device_def_hpm277");
  EXPECT_EQ(o.value("snmpVersion", ""), "v2c");
  // Total = {...4.1.2.5.0} = 15232 (1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0|2|15232)
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 15232);
  // Grayscale = {...4.1.2.6.0} = 15232 (...4.1.2.6.0|2|15232)
  EXPECT_EQ(Counter(o, "totalOutput", "grayscale"), 15232);
  // Duplex = {...4.1.2.22.0} * 2 = 0 * 2 = 0 (...4.1.2.22.0|2|0)
  EXPECT_EQ(Counter(o, "totalOutput", "duplex"), 0);
  // Sheets = 5.0 - (22.0 * 2) + 22.0 = 15232 - 0 + 0 = 15232
  EXPECT_EQ(Counter(o, "totalOutput", "sheets"), 15232);
  // Errors, in the definition's order: Color reads ...4.1.2.7.0, which the
  // recording lacks; both copy vendor counters read ...5.1.44.0 and
  // ...5.1.19.0, lacking too; Scan Total subtracts ...5.1.19.0. None has a
  // default.
  EXPECT_EQ(ErrorWhats(o),
            (std::vector<std::string>{
                "counters.totalOutput.color", "counters.copy.vendor[0]",
                "counters.copy.vendor[1]", "counters.scan.total"}));
  EXPECT_EQ(ErrorOf(o, "counters.totalOutput.color")
                .rfind("missing {.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0}", 0),
            0u)
      << ErrorOf(o, "counters.totalOutput.color");
  EXPECT_FALSE(HasCounter(o, "totalOutput", "color"));
  EXPECT_FALSE(HasCounter(o, "scan", "total"));
  // memorySizeKb = hrMemorySize 262144 (1.3.6.1.2.1.25.2.2.0|2|262144),
  // written as a number.
  EXPECT_EQ(o.value("info", json::object()).value("memorySizeKb", int64_t{0}), 262144);
  // Firmware: ...1.1.3.5.0|4x|0115 3230323031303233 = 01 15 "20201023".
  EXPECT_NE(o.value("info", json::object()).value("firmware", "").find("20201023"),
            std::string::npos)
      << o.value("info", json::object());

  // Supply 1: type 3 toner, "Black Cartridge HP CF217A", 28 of 100
  // (43.11.1.1.8.1.1|2|100, 43.11.1.1.9.1.1|2|28) = 28 %; colorant from the
  // word "Black" (no colorant index column). Supply 5: type 9 opc, "Imaging
  // Drum HP CF219A", 71 / 100 = 71 %, no colour word.
  ExpectSupplies(o, {{1, "toner", "black", 100, 28, 28},
                     {5, "opc", "", 100, 71, 71}});
  // The hook: the part number is the description's last word; neither
  // supply has a colorant index (43.11.1.1.3 is absent), so the hook reads
  // no pages remaining and no serial for them.
  EXPECT_EQ(Supply(o, 1).value("partNo", ""), "CF217A");
  EXPECT_EQ(Supply(o, 5).value("partNo", ""), "CF219A");
  for (int index : {1, 5}) {
    EXPECT_FALSE(Supply(o, index).contains("pagesRemaining")) << index;
    EXPECT_FALSE(Supply(o, index).contains("serial")) << index;
  }
  EXPECT_EQ(Supply(o, 1).value("class", ""), "other");  // no class column
  EXPECT_EQ(r.run.exit_status, 3);
}

// The M252dw has no serial, manufacturer or install date for its four
// supplies: the HP hook's twelve failed lookups are one finding, whatever
// the log level; their raw lines go to standard error only at dev.
TEST(ReadoutE2e, AHooksFailedLookupsAreOneFindingAndRawLinesOnlyAtDev) {
  const std::string finding =
      "HP supply details not provided (serial number, manufacturer, install "
      "date): noSuchObject, 4 supplies";
  for (const char* level : {"support", "none", "dev"}) {
    SCOPED_TRACE(level);
    Read r = ReadJson("127.0.0.94", Printers("hp_color-laserjet-pro-m252dw"),
                      {}, {"--log-level", level});
    EXPECT_EQ(ErrorOf(r.out, "supplies"), finding);
    const size_t raw = r.run.err.find("Fail to get the serial number");
    if (std::string(level) == "dev") {
      EXPECT_NE(raw, std::string::npos) << r.run.err;
    } else {
      EXPECT_EQ(raw, std::string::npos) << r.run.err;
    }
  }
}

TEST(ReadoutE2e, HpInV1GivesTheSameCounters) {
  Read v2 = ReadJson("127.0.0.81", Printers("hp_laserjet-mfp-m130nw"),
                     {"--snmp-version", "v2c"});
  Read v1 = ReadJson("127.0.0.82", Printers("hp_laserjet-mfp-m130nw"),
                     {"--snmp-version", "v1"});
  EXPECT_EQ(v2.out.value("snmpVersion", ""), "v2c");
  EXPECT_EQ(v1.out.value("snmpVersion", ""), "v1");
  EXPECT_EQ(v1.out.value("definition", ""), "device_def_hpm277");
  // In v1 a missing object fails a whole Get with noSuchName; the present
  // ones must still be read, and the same four counters be missing.
  EXPECT_EQ(v1.out["counters"], v2.out["counters"]);
  EXPECT_EQ(ErrorWhats(v1.out), ErrorWhats(v2.out));
  EXPECT_EQ(v1.out["supplies"], v2.out["supplies"]);
  // Total = 15232 as in v2c (...4.1.2.5.0|2|15232).
  EXPECT_EQ(Counter(v1.out, "totalOutput", "total"), 15232);
  EXPECT_EQ(v1.run.exit_status, 3);
}

TEST(ReadoutE2e, SharpCountersFromItsCounterTable) {
  Read r = ReadJson("127.0.0.83", Printers("sharp_mx-m266nv"));
  const json& o = r.out;
  EXPECT_EQ(o.value("definition", ""), "device_def_sharp");
  // Rows by Name (2385.1.1.19.2.1.4.<suffix>) and Value (...2.1.3.<suffix>):
  //   5.4.61 Black & White Total Count 90474; 5.4.63 Full Color Total Count
  //   0; 5.4.64 Two Color Total Count 0; no Single Color Total Count row.
  // Total = 90474 + 0 + (no row | 0) + 0 = 90474
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 90474);
  // Color = [Full Color Total Count | 0] = 0 (...3.5.4.63|65|0)
  EXPECT_EQ(Counter(o, "totalOutput", "color"), 0);
  // Grayscale = [Black & White Total Count] = 90474 (...3.5.4.61|65|90474)
  EXPECT_EQ(Counter(o, "totalOutput", "grayscale"), 90474);
  // Duplex = [Name=Duplex] * 2 = 3752 * 2 = 7504 (...3.1.4.75|65|3752)
  EXPECT_EQ(Counter(o, "totalOutput", "duplex"), 7504);
  // Print Total = B&W Print 24677 (...3.1.4.61|65|24677) + (no Full Color
  // Print row | 0) = 24677
  EXPECT_EQ(Counter(o, "print", "total"), 24677);
  EXPECT_EQ(Counter(o, "print", "grayscale"), 24677);
  // Copy Total = B&W Copy 65787 (...3.4.4.61|65|65787) + 0 + 0 + 0 = 65787
  EXPECT_EQ(Counter(o, "copy", "total"), 65787);
  // Scan Total = (no Scan to HDD row | 0) + [Scan to E-mail\/FTP] 23746
  // (...4.8.4.50|4|Scan to E-mail/FTP, ...3.8.4.50|65|23746) = 23746
  EXPECT_EQ(Counter(o, "scan", "total"), 23746);
  // Scan Color = Full Color Scanner Count 16110 (...3.8.4.53|65|16110)
  EXPECT_EQ(Counter(o, "scan", "color"), 16110);
  // Scan Grayscale = B&W Scanner Count 7636 (...3.8.4.51|65|7636)
  EXPECT_EQ(Counter(o, "scan", "grayscale"), 7636);
  EXPECT_EQ(ErrorWhats(o), std::vector<std::string>{});
  // Supplies (43.11.1.1.5/.6/.8/.9):
  //   1 toner "Black Toner" 75 / 100 = 75 %;
  //   2 wasteToner (4) "Waste Toner" capacity -2 -> no percent, no colour;
  //   3 opc (9) "Black Photoconductive Drum" -2 / 9 -> no percent, "black";
  //   4 developer (10) "Black Developer" -2 / 9, "black";
  //   5 fuser (15) "Fusing Unit" -2 / -2.
  ExpectSupplies(o, {{1, "toner", "black", 100, 75, 75},
                     {2, "wasteToner", "", -2, 100, -1},
                     {3, "opc", "black", -2, 9, -1},
                     {4, "developer", "black", -2, 9, -1},
                     {5, "fuser", "", -2, -2, -1}});
  EXPECT_EQ(r.run.exit_status, 0);
}

TEST(ReadoutE2e, SamsungWithoutItsCounterTable) {
  Read r = ReadJson("127.0.0.84", Printers("samsung_m4080fx"));
  const json& o = r.out;
  EXPECT_EQ(o.value("definition", ""), "device_def_samsung");
  // The recording has no 236.11.5.11.53.11.2.1 table: every reference of
  // Total has the default 0, so Total = 0+0+0+0+0+0 = 0.
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 0);
  // Supply 1: toner "Black Toner Cartridge S/N:CRUM-", 17600 / 20000 = 88 %.
  // Supply 2: fuser (15), 67066 / 90000 = 74.5 -> 75 %.
  // Supply 3: other (1) "Transfer Roller", 127066 / 150000 = 84.7 -> 85 %.
  const json s1 = Supply(o, 1);
  EXPECT_EQ(s1.value("type", ""), "toner");
  EXPECT_EQ(s1.value("colorant", ""), "black");
  EXPECT_EQ(s1.value("percent", -1), 88);
  EXPECT_EQ(Supply(o, 2).value("type", ""), "fuser");
  EXPECT_EQ(Supply(o, 2).value("percent", -1), 75);
  EXPECT_EQ(Supply(o, 3).value("type", ""), "other");
  EXPECT_EQ(Supply(o, 3).value("percent", -1), 85);
  EXPECT_EQ(o.value("supplies", json::array()).size(), 7u);  // 43.11.1.1.5.1.1 to .1.7
}

TEST(ReadoutE2e, XeroxWithoutItsTableFallsBackToTheDefault) {
  Read r = ReadJson("127.0.0.85", Printers("xerox_altalink-c8045"));
  const json& o = r.out;
  // The Xerox probe answers no: its table is absent from the recording.
  EXPECT_EQ(o.value("definition", ""), "device_def_default");
  // Neither hrDeviceStatus nor hrPrinterStatus: the state cannot be told,
  // said first. The default reads 43.10.2.1.4.1.1, which the recording
  // lacks.
  EXPECT_EQ(ErrorWhats(o),
            (std::vector<std::string>{"status", "counters.totalOutput.total"}));
  EXPECT_EQ(ErrorOf(o, "status"),
            "neither hrDeviceStatus nor hrPrinterStatus answered");
  EXPECT_EQ(ErrorOf(o, "counters.totalOutput.total")
                .rfind("missing {.1.3.6.1.2.1.43.10.2.1.4.1.1}", 0),
            0u);
  // No type column (43.11.1.1.5) -> "unknown"; colours from the words:
  //   1 "Black Toner, PN ..." 1060 / 5300 = 20 %;
  //   2 "Cyan Toner" 1980 / 3000 = 66 %;
  //   3 "Magenta Toner" 2160 / 3000 = 72 %;
  //   4 "Yellow Toner" 1830 / 3050 = 60 %;
  //   5 "Drum Cartridge (R1)" 50 / 100 = 50 %, no colour;
  //   10 "Waste Toner Container" 5 / 100 = 5 %.
  ExpectSupplies(o, {{1, "unknown", "black", 5300, 1060, 20},
                     {2, "unknown", "cyan", 3000, 1980, 66},
                     {3, "unknown", "magenta", 3000, 2160, 72},
                     {4, "unknown", "yellow", 3050, 1830, 60},
                     {5, "unknown", "", 100, 50, 50},
                     {6, "unknown", "", 100, 92, 92},
                     {7, "unknown", "", 100, 93, 93},
                     {8, "unknown", "", 100, 93, 93},
                     {9, "unknown", "", 100, 90, 90},
                     {10, "unknown", "", 100, 5, 5},
                     {11, "unknown", "", 100, 65, 65},
                     {12, "unknown", "", 100, 86, 86}});
  EXPECT_EQ(r.run.exit_status, 3);
}

TEST(ReadoutE2e, UtaxIsNotTakenForKyocera) {
  Read r = ReadJson("127.0.0.86", Printers("utax_p-4532dn"));
  const json& o = r.out;
  // "TA_UTAX Printing System" / "P-4532DN" hold no "Kyocera".
  EXPECT_EQ(o.value("definition", ""), "device_def_default");
  // Total = {43.10.2.1.4.1.1} = 427 (1.3.6.1.2.1.43.10.2.1.4.1.1|65|427)
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 427);
  // 1 toner "PK-3010S": 5340 / 6000 = 89 %; the description ends in "S",
  //   not one of C M Y K, and its letter before last is "0": no colorant.
  // 2 wasteToner "Waste Toner Box": capacity -2, level -3: no percent.
  ExpectSupplies(o, {{1, "toner", "", 6000, 5340, 89},
                     {2, "wasteToner", "", -2, -3, -1}});
  EXPECT_EQ(ErrorWhats(o), std::vector<std::string>{});
  EXPECT_EQ(r.run.exit_status, 0);
}

TEST(ReadoutE2e, BrotherWithTheDefaultDefinitionAndItsLifeCount) {
  Read r = ReadJson("127.0.0.87", Printers("brother_hl-5370dw"));
  const json& o = r.out;
  EXPECT_EQ(o.value("definition", ""), "device_def_default");
  // Total = {43.10.2.1.4.1.1} = 7792 (1.3.6.1.2.1.43.10.2.1.4.1.1|65|7792)
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 7792);
  ASSERT_EQ(o.value("counters", json::array()).size(), 1u);  // the default has nothing else
  // 1 toner "Black Toner Cartridge": capacity -2, level 0: no percent;
  // 2 toner "Black Toner Cartridge": capacity -2, level -3: no percent;
  // 3 opc "Drum Unit": 17208 / 25000 = 68.8 -> 69 %.
  ExpectSupplies(o, {{1, "toner", "black", -2, 0, -1},
                     {2, "toner", "black", -2, -3, -1},
                     {3, "opc", "", 25000, 17208, 69}});
  EXPECT_EQ(ErrorWhats(o), std::vector<std::string>{});
  EXPECT_EQ(r.run.exit_status, 0);
}

// notation.snmprec read with notation.json: one counter per form of the
// notation. Table Ctr rows (Name | Value): 1 PrintBlack 100, 2 PrintColor
// 40, 3 "Copy Black" 7, 4 A4/Letter 11, 5 PrintBlack 5.
TEST(ReadoutE2e, EveryFormOfTheNotation) {
  Read r = ReadJson("127.0.0.88", Recordings("notation.snmprec"),
                    {"--definitions", Recordings("notation.json")});
  const json& o = r.out;
  EXPECT_EQ(o.value("definition", ""), "acme_notation");
  // Wildcard: 100 + 40 + 7 + 11 + 5 = 163
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 163);
  // matches(Print.*): rows 1, 2, 5 = 100 + 40 + 5 = 145
  EXPECT_EQ(Counter(o, "print", "total"), 145);
  // Name=PrintBlack matches rows 1 and 5, summed: 100 + 5 = 105
  EXPECT_EQ(Counter(o, "print", "grayscale"), 105);
  EXPECT_EQ(Counter(o, "print", "color"), 40);  // row 2
  // A literal with a space: row 3 = 7
  EXPECT_EQ(Counter(o, "copy", "total"), 7);
  // "A4\/Letter" stands for A4/Letter: row 4 = 11
  EXPECT_EQ(Counter(o, "copy", "large"), 11);
  // float(7) / 2 = 3.5, rounded half away from zero = 4
  EXPECT_EQ(Counter(o, "device", "Half"), 4);
  // 7 > 2 + 3: "+" binds tighter, 7 > 5 = 1
  EXPECT_EQ(Counter(o, "device", "Above"), 1);
  // 7 < 5 = 0
  EXPECT_EQ(Counter(o, "device", "Below"), 0);
  // 99999.9.0 is absent: its default 42
  EXPECT_EQ(Counter(o, "device", "WithDefault"), 42);
  // OctetString "1234" + 1 = 1235 (1.3.6.1.4.1.99999.4.0|4|1234)
  EXPECT_EQ(Counter(o, "device", "TextNumber"), 1235);
  // No Fax row -> 0, plus matches(Copy.*) row 3 = 0 + 7 = 7
  EXPECT_EQ(Counter(o, "device", "NoRow"), 7);
  // Vendor counters [4] WithoutDefault and [5] ByZero (7 / 0) fail, after
  // the status: the recording holds no status object.
  EXPECT_EQ(ErrorWhats(o),
            (std::vector<std::string>{"status", "counters.vendor[4]",
                                      "counters.vendor[5]"}));
  EXPECT_EQ(ErrorOf(o, "counters.vendor[4]")
                .rfind("missing {.1.3.6.1.4.1.99999.9.0}", 0),
            0u)
      << ErrorOf(o, "counters.vendor[4]");
  EXPECT_EQ(ErrorOf(o, "counters.vendor[5]"), "division by zero");
  EXPECT_FALSE(HasCounter(o, "device", "ByZero"));
  // Only WithDefault was made by its default alone; NoRow read a row beside
  // its defaulted one.
  std::vector<std::string> from_defaults;
  for (const json& c : o.value("counters", json::array())) {
    if (c.contains("fromDefaults")) {
      EXPECT_EQ(c["fromDefaults"], true) << c;
      from_defaults.push_back(c.value("name", ""));
    }
  }
  EXPECT_EQ(from_defaults, std::vector<std::string>{"WithDefault"});
  EXPECT_EQ(r.run.exit_status, 3);
}

// The built-in definitions written as a definitions file and read back give
// the same readouts: the file form holds everything a readout uses (the
// probes and the supply hook included), for a table, objects and a hook.
TEST(ReadoutE2e, DefinitionsWrittenAsAFileGiveTheSameReadouts) {
  ToolRun list = RunTool({"definitions", "--json"});
  ASSERT_EQ(list.exit_status, 0) << list.err;
  char path[] = "/tmp/tallyjet-definitions-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, list.out.data(), list.out.size()),
            static_cast<ssize_t>(list.out.size()));
  close(fd);
  for (const char* printer :
       {"hp_color-laserjet-pro-m252dw", "sharp_mx-m266nv",
        "hp_laserjet-mfp-m130nw"}) {
    Read builtin = ReadJson("127.0.0.93", Printers(printer));
    Read from_file =
        ReadJson("127.0.0.93", Printers(printer), {"--definitions", path});
    EXPECT_EQ(from_file.run.exit_status, builtin.run.exit_status) << printer;
    for (const char* key :
         {"definition", "info", "counters", "supplies", "errors"}) {
      EXPECT_EQ(from_file.out[key], builtin.out[key]) << printer << " " << key;
    }
  }
  unlink(path);
}

// An agent that answers no more than 484 bytes (the least an SNMP agent
// must take) refuses the HP definition's Get of 19 objects with tooBig and
// cuts its bulk answers short: the readout asks in smaller pieces and ends
// with the same result as from an agent without a limit.
TEST(ReadoutE2e, SmallAnswersGiveTheSameReadout) {
  const std::string printer = Printers("hp_color-laserjet-pro-m252dw");
  Read whole = ReadJson("127.0.0.91", printer);
  Read small;
  {
    auto agent = Started(RecordingAgent::Start({{"127.0.0.92", printer}},
                                               {.max_response = 484}));
    ASSERT_NE(agent, nullptr);
    small.run = RunTool({"read", "--json", "127.0.0.92"});
    small.out = json::parse(small.run.out, nullptr, false);
    ASSERT_FALSE(small.out.is_discarded()) << small.run.out;
  }
  EXPECT_EQ(small.out.value("definition", ""), "device_def_hp");
  for (const char* key : {"counters", "supplies", "errors", "info"}) {
    EXPECT_EQ(small.out[key], whole.out[key]) << key;
  }
  EXPECT_EQ(small.run.exit_status, whole.run.exit_status);
}

// Invalid UTF-8, a NUL, quotes, line feeds and an escape sequence in the
// device's texts (see hostile_text.snmprec).
TEST(ReadoutE2e, HostileDeviceText) {
  const std::string address = "127.0.0.89";
  auto agent = Started(
      RecordingAgent::Start({{address, Recordings("hostile_text.snmprec")}}));
  ASSERT_NE(agent, nullptr);
  ToolRun j = RunTool({"read", "--json", "--definition",
                       "device_def_default", address});
  json o = json::parse(j.out, nullptr, false);
  ASSERT_FALSE(o.is_discarded()) << j.out;
  // Incomplete for want of a status object, and for nothing else.
  EXPECT_EQ(ErrorWhats(o), std::vector<std::string>{"status"});
  EXPECT_EQ(j.exit_status, 3) << j.err;
  // Descriptions keep printable ASCII only: the FF byte, the NUL, the line
  // feed and the escape byte go, the quotes stay (escaped by the JSON).
  // 42 61 64 | ff 00 | 22 71 22 | 0a | 6c 69 6e 65 | 1b | 5b 32 4a
  EXPECT_EQ(o.value("sysDescr", ""), "Bad\"q\"line[2J");
  // Total = 5 (1.3.6.1.2.1.43.10.2.1.4.1.1|65|5)
  EXPECT_EQ(Counter(o, "totalOutput", "total"), 5);
  // Toner 50 / 100 = 50 %.
  EXPECT_EQ(Supply(o, 1).value("percent", -1), 50);
  const std::string description = Supply(o, 1).value("description", "");
  EXPECT_EQ(description.rfind("Ton", 0), 0u) << description;
  EXPECT_NE(description.find("er|x"), std::string::npos) << description;

  ToolRun t = RunTool({"read", "--definition", "device_def_default", address});
  EXPECT_EQ(t.exit_status, 3) << t.err;
  for (char c : t.out) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (u >= 0x20 && u < 0x7f))
        << "byte " << static_cast<int>(u) << " in:\n"
        << t.out;
  }
  // The supply row stays one line: its description and its percentage.
  bool row = false;
  size_t start = 0;
  while (start < t.out.size()) {
    size_t end = t.out.find('\n', start);
    if (end == std::string::npos) end = t.out.size();
    const std::string line = t.out.substr(start, end - start);
    if (line.find("Ton") != std::string::npos) {
      row = true;
      EXPECT_NE(line.find("er|x"), std::string::npos) << line;
      EXPECT_NE(line.find("50%"), std::string::npos) << line;
    }
    start = end + 1;
  }
  EXPECT_TRUE(row) << t.out;
}

TEST(ReadoutE2e, APrinterThatDoesNotAnswer) {
  // Nothing listens on 127.0.0.99.
  ToolRun r = RunTool(
      {"read", "--json", "--timeout", "300ms", "--retries", "0", "127.0.0.99"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  EXPECT_EQ(r.err.rfind("tallyjet: no answer from 127.0.0.99", 0), 0u)
      << r.err;
}

TEST(ReadoutE2e, UsageErrorsExitWithTwo) {
  // Checked before anything is sent, so no agent is needed.
  ToolRun bad = RunTool({"read", "--definitions",
                         Recordings("broken_definitions.json"), "127.0.0.98"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
  EXPECT_NE(bad.err.find("broken_definitions.json: definition \"acme_broken\" "
                         "(#1): counters.print.color: "),
            std::string::npos)
      << bad.err;

  auto agent = Started(RecordingAgent::Start(
      {{"127.0.0.90", Printers("brother_hl-5370dw")}}));
  ASSERT_NE(agent, nullptr);
  ToolRun nosuch =
      RunTool({"read", "--definition", "nosuch", "127.0.0.90"});
  EXPECT_EQ(nosuch.exit_status, 2);
  EXPECT_EQ(nosuch.out, "");
  EXPECT_EQ(nosuch.err, "tallyjet: unknown definition \"nosuch\"\n");
}

}  // namespace
}  // namespace tallyjet::e2e
