// The probe runner on a scripted engine in virtual time: its deadlines,
// its queue, its durations, its refusals and its v1 memory, asserted to the
// nanosecond of a FakeClock, with no network and no sleep. The printers are
// recordings answered in process, as the recording agent answers them.
#include "connector/exporter/probe_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/snmpcollector/startup.h"
#include "testing/exposition_check.h"
#include "testing/fake_clock.h"
#include "testing/fake_snmp_engine.h"
#include "testing/log_capture.h"
#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/responder.h"
#include "utils/snmp/ber.h"

namespace tallyjet::exporter {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::FakeSnmpEngine;
using ::testing::HasSubstr;

boost::asio::ip::address Ip(const char* text) {
  return boost::asio::ip::make_address(text);
}

double Seconds(nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// The value of the unlabelled sample `name` in an exposition; NaN when
// there is none.
double Sample(const std::string& body, const std::string& name) {
  Result<std::vector<testing::ParsedSample>> parsed = testing::ParseExposition(body);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message();
  if (parsed.ok()) {
    for (const testing::ParsedSample& s : *parsed) {
      if (s.name == name && s.labels.empty()) return std::stod(s.value);
    }
  }
  ADD_FAILURE() << "no sample " << name << " in\n" << body;
  return std::nan("");
}

// A printer answering as the recording agent serving testdata's `name`
// with `options` does, `latency` after each request.
FakeSnmpEngine::Script Recorded(const std::string& name,
                                testing::AgentOptions options = {},
                                nanoseconds latency = 0ns) {
  Result<testing::Recording> loaded = testing::Recording::Load(
      std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/" + name + ".snmprec",
      nullptr);
  EXPECT_TRUE(loaded.ok()) << loaded.error().message();
  auto recording = std::make_shared<const testing::Recording>(
      loaded.ok() ? std::move(*loaded) : testing::Recording::Parse("", nullptr));
  auto responder = std::make_shared<testing::Responder>(std::move(options));
  return [recording, responder, latency](const engine::SnmpTarget& target,
                                         const readout::SnmpRequest& q)
             -> std::optional<FakeSnmpEngine::Reply> {
    snmp::SnmpPacket request{.Version = target.version,
                             .Community = target.community,
                             .PDUType = q.type,
                             .RequestID = 1};
    if (q.type == snmp::PduType::kGetBulkRequest) {
      request.ErrorStatus = q.non_repeaters;
      request.ErrorIndex = q.max_repetitions;
    }
    for (const std::string& oid : q.oids) {
      request.Variables.push_back({oid, snmp::Asn1BER::kNull, snmp::NoValue{}});
    }
    snmp::Bytes out;
    if (!responder->Respond(*recording, request, out)) return std::nullopt;
    return FakeSnmpEngine::Reply{snmp::DecodeMessage(out), latency};
  };
}

class ProbeRunnerTest : public ::testing::Test {
 protected:
  struct Answered {
    web::HttpAnswer http;
    nanoseconds at;  // on the engine's clock
  };

  static void SetUpTestSuite() { snmpcollector::Startup(); }

  ProbeRunnerTest() {
    for (auto& [name, m] : config_.modules) {
      m.timeout = 2s;
      m.retries = 1;
    }
    config_.auths["v2c"] = {"public", snmp::VersionChoice::kV2c};
  }

  // Asks for a probe now; its answer lands in answers_ once the engine runs.
  void Probe(const std::string& query, const std::string& scrape_timeout = "") {
    if (!runner_) {
      live_.emplace(config_);
      runner_.emplace(io_, *live_, snmp_, clock_, stats_);
    }
    runner_->Probe(query, scrape_timeout, [this](web::HttpAnswer a) {
      answers_.push_back({std::move(a), snmp_.Elapsed()});
    });
  }

  // Runs one probe to its answer.
  Answered RunProbe(const std::string& query, const std::string& scrape_timeout = "") {
    const size_t before = answers_.size();
    Probe(query, scrape_timeout);
    snmp_.Run();
    EXPECT_EQ(answers_.size(), before + 1) << query;
    return answers_.size() == before + 1 ? answers_.back() : Answered{};
  }

  // The requests sent from the `from`th on.
  std::vector<FakeSnmpEngine::Sent> SentSince(size_t from) const {
    return {snmp_.sent().begin() + static_cast<std::ptrdiff_t>(from),
            snmp_.sent().end()};
  }

  testing::LogCapture log_{tjlog::Level::kError};
  boost::asio::io_context io_;
  testing::FakeClock clock_{std::chrono::system_clock::time_point{}};
  FakeSnmpEngine snmp_{io_, clock_};
  ExporterConfig config_ = DefaultConfig();
  std::optional<LiveConfig> live_;  // of config_, at the first probe
  ExporterStats stats_;
  std::optional<ProbeRunner> runner_;  // built at the first probe
  std::vector<Answered> answers_;
};

// A printer that never answers: the probe ends at the scrape's deadline
// less the margin, and no request is given more time than is left. The
// auth is auto, so a v2c request that timed out is asked again in v1.
TEST_F(ProbeRunnerTest, ScrapeTimeoutBoundsAProbeOfASilentPrinter) {
  for (auto& [name, m] : config_.modules) m.timeout = 6s;
  const struct {
    const char* scrape_timeout;
    nanoseconds ends;  // after the probe was asked
    std::vector<nanoseconds> request_timeouts;
    const char* reason;
  } rows[] = {
      // No header: the module's timeout bounds each request, v2c then v1.
      {"", 12s, {6s, 6s}, "Request timeout (after 1 retries)"},
      {"not a number", 12s, {6s, 6s}, "Request timeout (after 1 retries)"},
      // Less the margin of 0.5 s: the v1 request has what is left.
      {"10", 9500ms, {6s, 3500ms}, "Request timeout (after 1 retries)"},
      // Less a tenth, which is less than 0.5 s: the v2c request takes it
      // all, and nothing is left for v1.
      {"2", 1800ms, {1800ms}, "probe deadline exceeded"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scrape_timeout);
    const std::string target = "127.0.5." + std::to_string(++n);
    const nanoseconds asked = snmp_.Elapsed();
    const size_t sent_before = snmp_.sent().size();
    log_.Clear();
    const Answered a = RunProbe("target=" + target, row.scrape_timeout);
    EXPECT_EQ(a.at - asked, row.ends);
    EXPECT_THAT(a.http.body, HasSubstr("tallyjet_up 0\n"));
    EXPECT_DOUBLE_EQ(Sample(a.http.body, "tallyjet_probe_duration_seconds"),
                     Seconds(row.ends));
    std::vector<nanoseconds> timeouts;
    for (const FakeSnmpEngine::Sent& s : SentSince(sent_before)) {
      EXPECT_EQ(s.target.address, Ip(target.c_str()));
      timeouts.push_back(s.target.timeout);
    }
    EXPECT_EQ(timeouts, row.request_timeouts);
    // Each request timed out after its two attempts.
    EXPECT_EQ(Sample(a.http.body, "tallyjet_probe_snmp_requests"),
              2.0 * static_cast<double>(timeouts.size()));
    EXPECT_THAT(log_.Messages(),
                ::testing::ElementsAre(HasSubstr(
                    "Probe failed: target=" + target + " module=status: ")));
    EXPECT_THAT(log_.Messages(), ::testing::Each(HasSubstr(row.reason)));
  }
}

// Beyond max_concurrent_probes a probe waits for a place, in the order
// asked, and its duration counts the wait.
TEST_F(ProbeRunnerTest, ProbesBeyondTheLimitWaitTheirTurnInOrder) {
  config_.max_concurrent_probes = 2;
  const std::vector<std::string> targets = {"127.0.5.11", "127.0.5.12", "127.0.5.13",
                                            "127.0.5.14", "127.0.5.15"};
  for (const std::string& t : targets) {
    snmp_.Serve(Ip(t.c_str()), Recorded("brother_hl-5370dw", {}, 1s));
  }
  for (const std::string& t : targets) Probe("target=" + t + "&auth=v2c");
  EXPECT_EQ(stats_.probes_in_flight, 2);
  EXPECT_EQ(stats_.probes_waiting, 3);
  EXPECT_EQ(snmp_.sent().size(), 2u);
  snmp_.Run();

  // Each status probe is one Get of a second.
  const std::vector<nanoseconds> starts = {0s, 0s, 1s, 1s, 2s};
  ASSERT_EQ(snmp_.sent().size(), targets.size());
  ASSERT_EQ(answers_.size(), targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    EXPECT_EQ(snmp_.sent()[i].target.address, Ip(targets[i].c_str()));
    EXPECT_EQ(snmp_.sent()[i].at, starts[i]);
    EXPECT_EQ(answers_[i].at, starts[i] + 1s);
    EXPECT_THAT(answers_[i].http.body, HasSubstr("tallyjet_up 1\n"));
    EXPECT_DOUBLE_EQ(Sample(answers_[i].http.body, "tallyjet_probe_duration_seconds"),
                     Seconds(starts[i] + 1s));
  }
  EXPECT_EQ(stats_.probes_in_flight, 0);
  EXPECT_EQ(stats_.probes_waiting, 0);
}

// A probe's duration is the clock's time from its request to its answer:
// here the requests' own, a quarter of a second each.
TEST_F(ProbeRunnerTest, DurationIsTheTimeTheRequestsTook) {
  snmp_.Serve(Ip("127.0.5.16"), Recorded("brother_hl-5370dw", {}, 250ms));
  for (const char* module : {"status", "supplies", "full"}) {
    SCOPED_TRACE(module);
    const size_t sent_before = snmp_.sent().size();
    const Answered a = RunProbe(std::string("target=127.0.5.16&module=") + module);
    const size_t requests = snmp_.sent().size() - sent_before;
    EXPECT_THAT(a.http.body, HasSubstr("tallyjet_up 1\n"));
    EXPECT_DOUBLE_EQ(Sample(a.http.body, "tallyjet_probe_duration_seconds"),
                     0.25 * static_cast<double>(requests));
    EXPECT_EQ(Sample(a.http.body, "tallyjet_probe_snmp_requests"),
              static_cast<double>(requests));
  }
}

// Refused probes are answered at once, and nothing is sent: not to the
// printer of a bad query, not to an address outside the allowed networks,
// given or resolved.
TEST_F(ProbeRunnerTest, RefusalsSendNothing) {
  snmp_.Serve(Ip("127.0.5.21"), Recorded("brother_hl-5370dw"));
  snmp_.Serve(Ip("192.0.2.7"), Recorded("brother_hl-5370dw"));
  snmp_.AddName("printer.test", Ip("192.0.2.7"));
  const struct {
    const char* query;
    int status;
    const char* body;
  } rows[] = {
      {"target=127.0.5.21&module=nosuch", 400, "unknown module nosuch\n"},
      {"target=127.0.5.21&auth=nosuch", 400, "unknown auth nosuch\n"},
      {"target=192.0.2.7", 403, "target 192.0.2.7 is outside the allowed networks\n"},
      {"target=printer.test", 403,
       "target printer.test (192.0.2.7) is outside the allowed networks\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    const Answered a = RunProbe(row.query);
    EXPECT_EQ(a.http.status, row.status);
    EXPECT_EQ(a.http.body, row.body);
    EXPECT_EQ(a.at, 0ns);
  }
  EXPECT_TRUE(snmp_.sent().empty());
}

// A printer that answers only v1 is read in v1 once the auto auth's v2c
// Get timed out; from then on its probes, of any module, ask in v1 at
// once. The memory is the printer's own and serves auto auths alone.
TEST_F(ProbeRunnerTest, V1FallbackIsRememberedAcrossModules) {
  snmp_.Serve(Ip("127.0.5.31"), Recorded("brother_hl-5370dw", {.v1_only = true}));
  snmp_.Serve(Ip("127.0.5.32"), Recorded("brother_hl-5370dw"));
  const auto versions = [&](size_t from) {
    std::vector<snmp::SnmpVersion> out;
    for (const FakeSnmpEngine::Sent& s : SentSince(from)) out.push_back(s.target.version);
    return out;
  };
  constexpr snmp::SnmpVersion kV1 = snmp::SnmpVersion::kV1;
  constexpr snmp::SnmpVersion kV2c = snmp::SnmpVersion::kV2c;

  size_t from = snmp_.sent().size();
  nanoseconds asked = snmp_.Elapsed();
  Answered a = RunProbe("target=127.0.5.31&module=status");
  EXPECT_THAT(a.http.body, HasSubstr("tallyjet_up 1\n"));
  // The Get in v2c, then in v1 (again for the objects a v1 agent refused).
  const std::vector<snmp::SnmpVersion> first = versions(from);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], kV2c);
  EXPECT_THAT(std::vector(first.begin() + 1, first.end()), ::testing::Each(kV1));
  EXPECT_EQ(a.at - asked, 2s);  // the v2c Get's whole timeout

  for (const char* module : {"supplies", "full", "status"}) {
    SCOPED_TRACE(module);
    from = snmp_.sent().size();
    asked = snmp_.Elapsed();
    a = RunProbe(std::string("target=127.0.5.31&module=") + module);
    EXPECT_THAT(a.http.body, HasSubstr("tallyjet_up 1\n"));
    EXPECT_THAT(versions(from), ::testing::Each(kV1));
    EXPECT_FALSE(versions(from).empty());
    EXPECT_EQ(a.at - asked, 0s);
  }

  // Another printer, and an auth that names its version, ask v2c first.
  for (const char* query : {"target=127.0.5.32", "target=127.0.5.31&auth=v2c"}) {
    SCOPED_TRACE(query);
    from = snmp_.sent().size();
    (void)RunProbe(query);
    ASSERT_FALSE(versions(from).empty());
    EXPECT_EQ(versions(from).front(), kV2c);
  }
}

// A reload between a probe's arrival and its answer changes nothing of it:
// the running probe and the one waiting for a place both finish with the
// module and the auth they arrived with, though the new config has neither;
// a probe that arrives after the reload gets the new config.
TEST_F(ProbeRunnerTest, ProbesFinishWithTheConfigTheyArrivedWith) {
  config_.max_concurrent_probes = 1;
  config_.modules["slow"] = {.kind = ModuleKind::kSupplies,
                             .timeout = 3s,
                             .retries = 1,
                             .default_counters = false};
  snmp_.Serve(Ip("127.0.5.40"), Recorded("brother_hl-5370dw", {}, 1s));
  Probe("target=127.0.5.40&module=slow&auth=v2c");
  Probe("target=127.0.5.40&module=slow&auth=v2c");
  ASSERT_EQ(stats_.probes_waiting, 1);

  ExporterConfig next = DefaultConfig();
  next.auths = {{"other", {"private", snmp::VersionChoice::kV1}}};
  live_->Replace(std::move(next));
  Probe("target=127.0.5.40&module=slow&auth=v2c");
  snmp_.Run();

  ASSERT_EQ(answers_.size(), 3u);
  // The refusal is posted at once; the probes answer after their requests.
  EXPECT_EQ(answers_[0].http.status, 400);
  EXPECT_EQ(answers_[0].http.body, "unknown module slow\n");
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers_[i].http.status, 200);
    EXPECT_THAT(answers_[i].http.body, HasSubstr("tallyjet_up 1\n"));
    EXPECT_THAT(answers_[i].http.body, HasSubstr("tallyjet_supply_level{"));
  }
  ASSERT_GE(snmp_.sent().size(), 2u);
  for (const FakeSnmpEngine::Sent& s : snmp_.sent()) {
    EXPECT_EQ(s.target.community, "public");
    EXPECT_EQ(s.target.version, snmp::SnmpVersion::kV2c);
    EXPECT_EQ(s.target.timeout, 3s);
  }
}

}  // namespace
}  // namespace tallyjet::exporter
