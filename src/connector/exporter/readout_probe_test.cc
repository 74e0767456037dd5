// Supplies and full probes through the runner and the engine, against
// recorded printers served on 127.0.0.120 to 127.0.0.124 and 127.0.0.150
// to 127.0.0.159.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "connector/exporter/exposition_check.h"
#include "connector/exporter/probe_runner.h"
#include "connector/snmpcollector/startup.h"
#include "testing/log_capture.h"
#include "testing/recording_agent/recording_agent.h"

namespace tallyjet::exporter {
namespace {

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
  HttpAnswer http;
  std::map<std::string, std::string> samples;  // "name{labels}" -> value
};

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
  config.auths["v1"] = {"public", AuthVersion::kV1};
  boost::asio::io_context io;
  AsyncSnmp snmp(io, {});
  EXPECT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  ProbeRunner runner(io, config, snmp, stats);
  std::vector<Answer> out;
  // The engine's sockets keep the loop running: stop it with the last answer.
  std::function<void()> next = [&] {
    const std::string& query = queries[out.size()];
    const auto done = [&](HttpAnswer a) {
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
    if (view || a.http.status != 200) continue;
    Result<std::vector<ParsedSample>> parsed = ParseExposition(a.http.body);
    EXPECT_TRUE(parsed.ok()) << parsed.error().message();
    if (!parsed.ok()) continue;
    for (const ParsedSample& s : *parsed) {
      std::string key = s.name + "{";
      for (const auto& [n, v] : s.labels) key += n + "=" + v + ",";
      a.samples[key + "}"] = s.value;
    }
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

}  // namespace
}  // namespace tallyjet::exporter
