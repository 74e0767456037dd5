// Probes of every module through the runner and the engine, against
// recorded printers served on 127.0.0.120 to 127.0.0.124, 127.0.0.150 to
// 127.0.0.178 and 127.0.3.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connector/engine/async_snmp.h"
#include "connector/exporter/probe_runner.h"
#include "connector/exporter/status_metrics.h"
#include "connector/readout/readout.h"
#include "connector/snmpcollector/mib_data.h"
#include "connector/snmpcollector/startup.h"
#include "testing/exposition_check.h"
#include "testing/log_capture.h"
#include "testing/recording_agent/recording_agent.h"
#include "utils/clock.h"

namespace tallyjet::exporter {
namespace {

using testing::ParseExposition;
using testing::ParsedSample;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Printer(const std::string& name) {
  return std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/" + name +
         ".snmprec";
}

// The built-in definitions are registered once per process.
void StartupOnce() {
  static const bool started = (snmpcollector::Startup(), true);
  (void)started;
}

struct Answer {
  web::HttpAnswer http;
  std::map<std::string, std::string> samples;  // "name{labels}" -> value
};

// "name{labels}" -> value of every sample in `body`.
std::map<std::string, std::string> Samples(const std::string& body) {
  std::map<std::string, std::string> out;
  Result<std::vector<ParsedSample>> parsed = ParseExposition(body);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message();
  if (!parsed.ok()) return out;
  for (const ParsedSample& s : *parsed) {
    std::string key = s.name + "{";
    for (const auto& [n, v] : s.labels) key += n + "=" + v + ",";
    out[key + "}"] = s.value;
  }
  return out;
}

// Runs probes (or views) one after the other on one runner, each to its
// answer, on a loop of their own.
std::vector<Answer> RunProbes(const std::vector<std::string>& queries, bool view = false,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  StartupOnce();
  ExporterConfig config = DefaultConfig();
  for (auto& [name, m] : config.modules) {
    m.timeout = timeout;
    m.retries = 1;
  }
  config.auths["v1"] = {"public", snmp::VersionChoice::kV1};
  // A full module that also writes the counters that defaults alone made.
  config.modules["full_defaults"] = {.kind = ModuleKind::kFull,
                                     .timeout = timeout,
                                     .retries = 1,
                                     .default_counters = true};
  boost::asio::io_context io;
  engine::AsyncSnmp snmp(io, {});
  EXPECT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  LiveConfig live(config);
  ProbeRunner runner(io, live, snmp, *SystemClock(), stats);
  std::vector<Answer> out;
  // The engine's sockets keep the loop running: stop it with the last answer.
  std::function<void()> next = [&] {
    const std::string& query = queries[out.size()];
    const auto done = [&](web::HttpAnswer a) {
      out.emplace_back().http = std::move(a);
      if (out.size() == queries.size()) {
        snmp.Stop();
      } else {
        next();
      }
    };
    if (view) {
      runner.View(query, done);
    } else {
      runner.Probe(query, "", done);
    }
  };
  next();
  io.run();
  for (Answer& a : out) {
    if (!view && a.http.status == 200) a.samples = Samples(a.http.body);
  }
  return out;
}

Answer RunProbe(const std::string& query, bool view = false,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  return RunProbes({query}, view, timeout).at(0);
}

const char kBlack[] =
    "index=1,type=toner,class=other,colorant=black,"
    "description=Black Cartridge HP CF217A,}";

TEST(ReadoutProbe, FullModuleReadsTheHpM130nw) {
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.120", Printer("hp_laserjet-mfp-m130nw")}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  Answer a = RunProbe("target=127.0.0.120&module=full");
  ASSERT_EQ(a.http.status, 200) << a.http.body;
  const auto& s = a.samples;
  EXPECT_EQ(s.at("tallyjet_up{}"), "1");
  // Definition chosen by its probe; the items as the recording holds them.
  bool info = false;
  for (const auto& [key, value] : s) {
    if (key.rfind("tallyjet_device_info{definition=device_def_hpm277,", 0) == 0) {
      info = true;
      EXPECT_EQ(value, "1");
      EXPECT_THAT(key, HasSubstr("20201023")) << key;
    }
  }
  EXPECT_TRUE(info) << a.http.body;
  // ...4.1.2.5.0|2|15232
  EXPECT_EQ(s.at("tallyjet_pages_total{group=totalOutput,counter=total,}"), "15232");
  // Supply 1: 43.11.1.1.8.1.1|2|100, 43.11.1.1.9.1.1|2|28
  EXPECT_EQ(s.at(std::string("tallyjet_supply_level{") + kBlack), "28");
  EXPECT_EQ(s.at(std::string("tallyjet_supply_capacity{") + kBlack), "100");
  EXPECT_EQ(s.at(std::string("tallyjet_supply_level_ratio{") + kBlack), "0.28");
  EXPECT_THAT(a.http.body, HasSubstr("tallyjet_device_status{status=\"running\"} 1\n"));
  // Every request of the readout counted: status, probe, objects, walk.
  EXPECT_GE(std::stoi(s.at("tallyjet_probe_snmp_requests{}")), 4);
}

TEST(ReadoutProbe, SuppliesModuleReadsNoCounters) {
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.121", Printer("hp_laserjet-mfp-m130nw")}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  Answer a = RunProbe("target=127.0.0.121&module=supplies");
  ASSERT_EQ(a.http.status, 200) << a.http.body;
  EXPECT_EQ(a.samples.at("tallyjet_up{}"), "1");
  EXPECT_EQ(a.samples.at("tallyjet_device_info{definition=device_def_hpm277,"
                         "model=,firmware=,serial=,}"),
            "1");
  EXPECT_EQ(a.samples.at(std::string("tallyjet_supply_level_ratio{") + kBlack), "0.28");
  EXPECT_THAT(a.http.body, Not(HasSubstr("tallyjet_pages_total")));
  // The status objects and the supply walk in one GetBulk; the M277 probe.
  EXPECT_EQ(a.samples.at("tallyjet_probe_snmp_requests{}"), "2");
}

// A supplies probe sends the status objects with the supply walk, a full
// probe asks them apart: both say the same of every recorded printer.
TEST(ReadoutProbe, SuppliesAndFullAgreeOnEveryRecording) {
  const char* const printers[] = {
      "brother_hl-5370dw", "fujifilm_apeos-c7580", "hp_color-laserjet-pro-m252dw",
      "hp_laserjet-mfp-m130nw", "samsung_m4080fx", "sharp_mx-m266nv",
      "utax_p-4532dn", "xerox_altalink-c8045"};
  std::vector<testing::RecordingAgent::Served> served;
  for (size_t i = 0; i < std::size(printers); ++i) {
    served.push_back({fmt::format("127.0.0.{}", 150 + i), Printer(printers[i])});
  }
  auto agent = testing::RecordingAgent::Start(served);
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  const auto shared = [](const Answer& a) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : a.samples) {
      for (const char* prefix : {"tallyjet_supply_", "tallyjet_device_status{",
                                 "tallyjet_printer_status{", "tallyjet_printer_error{"}) {
        if (key.starts_with(prefix)) out.emplace(key, value);
      }
    }
    return out;
  };
  for (const auto& [address, recording] : served) {
    SCOPED_TRACE(recording);
    const Answer supplies = RunProbe("module=supplies&target=" + address);
    const Answer full = RunProbe("module=full&target=" + address);
    EXPECT_EQ(supplies.samples.at("tallyjet_up{}"), "1");
    EXPECT_EQ(full.samples.at("tallyjet_up{}"), "1");
    const std::map<std::string, std::string> mine = shared(supplies);
    EXPECT_TRUE(mine.contains("tallyjet_device_status{status=running,}"));
    EXPECT_TRUE(std::any_of(mine.begin(), mine.end(), [](const auto& kv) {
      return kv.first.starts_with("tallyjet_supply_level{");
    }));
    EXPECT_EQ(mine, shared(full));
  }
}

// The second supplies probe of a printer takes the definition the first
// chose (no probe Get), asks for the rows the first found and carries the
// objects the first's supply hook asked: one request.
TEST(ReadoutProbe, ASecondSuppliesProbeUsesWhatTheFirstLearnt) {
  struct Case {
    const char* printer;
    const char* first_requests;
    std::string supply;  // a ratio sample's labels
    const char* ratio;
  } cases[] = {
      // The status objects with the walk, then the M277 probe.
      {"hp_laserjet-mfp-m130nw", "2", kBlack, "0.28"},
      // The status objects with the walk, the HP probe, then the hook's
      // objects in one Get.
      {"hp_color-laserjet-pro-m252dw", "3",
       "index=1,type=toner,class=consumed,colorant=black,"
       "description=Black Cartridge HP CF400X,}",
       "0.63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    auto agent = testing::RecordingAgent::Start({{"127.0.0.158", Printer(c.printer)}});
    ASSERT_TRUE(agent.ok()) << agent.error().message();
    const std::vector<Answer> a =
        RunProbes({"target=127.0.0.158&module=supplies", "target=127.0.0.158&module=supplies"});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].samples.at("tallyjet_probe_snmp_requests{}"), c.first_requests);
    EXPECT_EQ(a[1].samples.at("tallyjet_probe_snmp_requests{}"), "1");
    std::map<std::string, std::string> first = a[0].samples, second = a[1].samples;
    for (auto* m : {&first, &second}) {
      m->erase("tallyjet_probe_snmp_requests{}");
      m->erase("tallyjet_probe_duration_seconds{}");
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(second.at("tallyjet_supply_level_ratio{" + c.supply), c.ratio);
  }
}

// The M252dw's supplies lack the serial numbers and install dates its hook
// looks up: the hook's failed lookups go to the log at DEV only, while a
// failed probe is still an ERROR line.
TEST(ReadoutProbe, HookDiagnosticsAreLoggedAtDev) {
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.159", Printer("hp_color-laserjet-pro-m252dw")}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  const auto count = [](const std::vector<std::string>& lines, const char* text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    });
  };
  {
    testing::LogCapture log(tjlog::Level::kSupport);
    EXPECT_EQ(RunProbe("target=127.0.0.159&module=supplies").samples.at("tallyjet_up{}"), "1");
    EXPECT_EQ(count(log.Lines(), "Fail to get"), 0);
    EXPECT_EQ(RunProbe("target=127.0.0.123&module=supplies", false,
                       std::chrono::milliseconds(200)).samples.at("tallyjet_up{}"), "0");
    EXPECT_EQ(count(log.Lines(), "ERROR: Probe failed: target=127.0.0.123"), 1);
  }
  testing::LogCapture log(tjlog::Level::kDev);
  RunProbe("target=127.0.0.159&module=supplies");
  const std::vector<std::string> lines = log.Lines();
  // Four supplies, each without a serial number.
  EXPECT_EQ(count(lines, "DEV: Fail to get the serial number"), 4);
  EXPECT_EQ(count(lines, "ERROR:"), 0);
}

// v1 only: the session's status Get falls back to v1 itself, and the walk
// then goes by GetNext.
TEST(ReadoutProbe, V1AuthReadsTheSameSupplies) {
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.122", Printer("hp_laserjet-mfp-m130nw")}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  Answer a = RunProbe("target=127.0.0.122&module=full&auth=v1");
  ASSERT_EQ(a.http.status, 200) << a.http.body;
  EXPECT_EQ(a.samples.at("tallyjet_pages_total{group=totalOutput,counter=total,}"), "15232");
  EXPECT_EQ(a.samples.at(std::string("tallyjet_supply_level_ratio{") + kBlack), "0.28");
}

TEST(ReadoutProbe, SilentAddressIsDown) {
  for (const char* module : {"supplies", "full"}) {
    SCOPED_TRACE(module);
    Answer a = RunProbe(std::string("target=127.0.0.123&module=") + module, false,
                        std::chrono::milliseconds(200));
    ASSERT_EQ(a.http.status, 200) << a.http.body;
    EXPECT_EQ(a.samples.at("tallyjet_up{}"), "0");
    EXPECT_THAT(a.http.body, Not(HasSubstr("tallyjet_device_info")));
    // v2c, then v1: two requests of two attempts each.
    EXPECT_EQ(a.samples.at("tallyjet_probe_snmp_requests{}"), "4");
  }
}

TEST(ReadoutProbe, ViewShowsTheReadoutAsHtml) {
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.124", Printer("hp_laserjet-mfp-m130nw")}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  Answer a = RunProbe("target=127.0.0.124&module=full", true);
  ASSERT_EQ(a.http.status, 200) << a.http.body;
  EXPECT_EQ(a.http.content_type, "text/html; charset=utf-8");
  EXPECT_THAT(a.http.body, HasSubstr("<td class=\"value\">15232</td>"));
  EXPECT_THAT(a.http.body, HasSubstr("Black Cartridge HP CF217A"));
  EXPECT_THAT(a.http.body, HasSubstr("style=\"width: 28%\""));
  Answer down = RunProbe("target=127.0.0.123&module=full", true,
                         std::chrono::milliseconds(200));
  EXPECT_THAT(down.http.body, HasSubstr("The device did not answer: no answer from 127.0.0.123"));
}

// The status families of an answer.
std::map<std::string, std::string> StatusOf(const std::map<std::string, std::string>& samples) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : samples) {
    if (key.starts_with("tallyjet_device_status{") ||
        key.starts_with("tallyjet_printer_status{") ||
        key.starts_with("tallyjet_printer_error{")) {
      out.emplace(key, value);
    }
  }
  return out;
}

// A copy of `recording` in `dir` without the line of `oid` (an OID of
// mib_data.h; nothing left out when empty).
std::string RecordingWithout(const std::string& recording, std::string_view oid,
                             const std::string& dir, int n) {
  const std::string path = fmt::format("{}/{}.snmprec", dir, n);
  std::ifstream in(recording);
  std::ofstream out(path);
  const std::string prefix = oid.empty() ? "" : std::string(oid.substr(1)) + "|";
  for (std::string line; std::getline(in, line);) {
    if (prefix.empty() || !line.starts_with(prefix)) out << line << "\n";
  }
  return path;
}

// A printer reads the same in every module and in the blocking readout of
// `tallyjet read`, whichever status objects it lacks and whichever version
// it is asked in: a v1 agent refuses a Get that names an object it lacks
// (noSuchName), and every reader must ask again without it. The Samsung
// recording lacks hrPrinterStatus: "warning", lowPaper.
TEST(ReadoutProbe, EveryModuleAndTheReadoutAgreeOnTheStatus) {
  const std::vector<std::string_view> left_out = {
      "", snmpcollector::kOidSysDescr, snmpcollector::kOidHrDeviceDescr,
      snmpcollector::kOidHrDeviceStatus, snmpcollector::kOidHrPrinterDetectedErrorState};
  char dir_template[] = "/tmp/tallyjet-status-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  // Removed however the test ends, a failed assertion included.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> remove_dir(
      &dir, [](const std::string* d) {
        std::error_code ignored;
        std::filesystem::remove_all(*d, ignored);
      });
  std::vector<testing::RecordingAgent::Served> both, v1_only;
  for (size_t i = 0; i < left_out.size(); ++i) {
    const std::string path = RecordingWithout(Printer("samsung_m4080fx"), left_out[i], dir,
                                              static_cast<int>(i));
    both.push_back({fmt::format("127.0.0.{}", 160 + i), path});
    v1_only.push_back({fmt::format("127.0.0.{}", 170 + i), path});
  }
  auto agent = testing::RecordingAgent::Start(both);
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  auto v1_agent = testing::RecordingAgent::Start(v1_only, {.v1_only = true});
  ASSERT_TRUE(v1_agent.ok()) << v1_agent.error().message();
  StartupOnce();
  std::vector<readout::CompiledDefinition> defs;
  for (const readout::Definition& d : readout::BuiltinDefinitions()) {
    defs.push_back(*readout::Compile(d));
  }

  struct Case {
    std::string address;
    const char* auth;  // of RunProbes' config
    snmp::VersionChoice version;
    size_t left_out;
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < left_out.size(); ++i) {
    cases.push_back({both[i].address, "public_v2", snmp::VersionChoice::kAuto, i});
    cases.push_back({both[i].address, "v1", snmp::VersionChoice::kV1, i});
    cases.push_back({v1_only[i].address, "public_v2", snmp::VersionChoice::kAuto, i});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} auth {} without '{}'", c.address, c.auth,
                             left_out[c.left_out]));
    std::vector<std::string> queries;
    for (const char* module : {"status", "supplies", "full"}) {
      queries.push_back(fmt::format("target={}&module={}&auth={}", c.address, module, c.auth));
    }
    const std::vector<Answer> answers =
        RunProbes(queries, false, std::chrono::milliseconds(300));
    const std::map<std::string, std::string> status = StatusOf(answers[0].samples);
    for (size_t m = 0; m < answers.size(); ++m) {
      SCOPED_TRACE(queries[m]);
      ASSERT_EQ(answers[m].http.status, 200) << answers[m].http.body;
      EXPECT_EQ(answers[m].samples.at("tallyjet_up{}"), "1");
      EXPECT_EQ(StatusOf(answers[m].samples), status);
    }
    if (left_out[c.left_out] != snmpcollector::kOidHrDeviceStatus) {
      EXPECT_EQ(status.at("tallyjet_device_status{status=warning,}"), "1");
    }
    if (left_out[c.left_out] != snmpcollector::kOidHrPrinterDetectedErrorState) {
      EXPECT_EQ(status.at("tallyjet_printer_error{error=lowPaper,}"), "1");
    }

    readout::ReadOptions options;
    options.target = c.address;
    options.timeout = std::chrono::milliseconds(300);
    options.retries = 1;
    options.version = c.version;
    Result<readout::Readout> read = readout::ReadDevice(options, defs);
    ASSERT_TRUE(read.ok()) << read.error().message();
    Exposition out;
    WriteStatusMetrics(read->status, out);
    EXPECT_EQ(StatusOf(Samples(std::move(out).Take())), status);
  }
}

// A printer that answered only v1 to an auto auth is asked in v1 at once
// at its next probe, of any module, without two v2c attempts first.
TEST(ReadoutProbe, APrinterThatAnsweredOnlyV1IsAskedInV1Next) {
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.178", Printer("samsung_m4080fx")}}, {.v1_only = true});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  const std::vector<Answer> answers = RunProbes(
      {"target=127.0.0.178&module=status", "target=127.0.0.178&module=status",
       "target=127.0.0.178&module=supplies", "target=127.0.0.178&module=supplies&auth=v1"},
      false, std::chrono::milliseconds(300));
  for (const Answer& a : answers) ASSERT_EQ(a.samples.at("tallyjet_up{}"), "1");
  // Two v2c attempts, then the v1 Get and, after its noSuchName for
  // hrPrinterStatus, the Get of the four objects the printer has.
  EXPECT_EQ(answers[0].samples.at("tallyjet_probe_snmp_requests{}"), "4");
  EXPECT_EQ(answers[1].samples.at("tallyjet_probe_snmp_requests{}"), "2");
  EXPECT_EQ(StatusOf(answers[1].samples), StatusOf(answers[0].samples));
  // The auto supplies probe is then the v1 auth's, datagram for datagram.
  EXPECT_EQ(answers[2].samples.at("tallyjet_probe_snmp_requests{}"),
            answers[3].samples.at("tallyjet_probe_snmp_requests{}"));
}

// An OKI printer read by the Toshiba definition answers none of its
// objects: every standard counter is missing, every vendor counter is its
// default 0. A full module writes no counter series for it; one that asks
// for default counters writes them all.
TEST(ReadoutProbe, CountersFromDefaultsOnlyWhereTheModuleAsks) {
  const std::string oki = std::string(TALLYJET_SOURCE_DIR) +
                          "/testdata/recordings/oki_without_vendor_objects.snmprec";
  auto agent = testing::RecordingAgent::Start({{"127.0.3.1", oki}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  const std::vector<Answer> answers = RunProbes(
      {"target=127.0.3.1&module=full", "target=127.0.3.1&module=full_defaults"});
  // The counter series of an answer, and how many of them are not 0.
  const auto counters = [](const Answer& a) {
    std::pair<int, int> n{0, 0};
    for (const auto& [key, value] : a.samples) {
      if (key.starts_with("tallyjet_pages_total{") ||
          key.starts_with("tallyjet_vendor_")) {
        ++n.first;
        if (value != "0") ++n.second;
      }
    }
    return n;
  };
  for (const Answer& a : answers) {
    ASSERT_EQ(a.http.status, 200) << a.http.body;
    EXPECT_EQ(a.samples.at("tallyjet_up{}"), "1");
    EXPECT_TRUE(a.samples.contains(
        "tallyjet_device_info{definition=device_def_toshiba,model=,firmware=,serial=,}"));
    EXPECT_TRUE(a.samples.contains(
        "tallyjet_supply_level_ratio{index=2,type=toner,class=consumed,"
        "colorant=cyan,description=Cyan Toner,}"));
  }
  EXPECT_EQ(counters(answers[0]), std::make_pair(0, 0));
  EXPECT_THAT(answers[0].http.body, Not(HasSubstr("tallyjet_vendor_")));
  // The definition's 55 vendor counters, each a distinct series of 0.
  EXPECT_EQ(counters(answers[1]), std::make_pair(55, 0));
  // The page shows them, each marked.
  Answer view = RunProbe("target=127.0.3.1&module=full", true);
  ASSERT_EQ(view.http.status, 200) << view.http.body;
  EXPECT_THAT(view.http.body, HasSubstr("<td class=\"value\">0 (from defaults only)</td>"));
}

}  // namespace
}  // namespace tallyjet::exporter
