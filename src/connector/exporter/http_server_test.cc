// The answers of the exporter's HTTP server to probes of scripted
// printers, and the probe runner's order of work, over real loopback.
#include "connector/web/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/exposition_check.h"
#include "testing/http_server_test_support.h"
#include "testing/log_capture.h"
#include "testing/promtool_check.h"

namespace tallyjet::exporter {
namespace {

using namespace http_test;  // NOLINT: the shared fixture of these tests
using testing::HavePromtool;
using testing::LogCapture;
using testing::ParseExposition;
using testing::ParsedSample;
using testing::PromtoolCheck;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The body is compared byte for byte up to the probe's cost, which pins the order of the families,
// the order of the words within each state set and the zeros for states that are not set. A state
// left out instead of written as 0 would fail here.
TEST(HttpServer, StatusProbeAnswersWithStateSetsAndErrors) {
  auto agent = StartAgent("127.0.0.70", Printer("HP LaserJet"));
  ASSERT_NE(agent, nullptr);
  Exporter exporter(TestConfig());
  Reply r = exporter.Get("/probe?target=127.0.0.70&module=status&auth=lab");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/plain; version=0.0.4; charset=utf-8");
  // The answer up to the probe's own cost, whose values vary.
  const std::string head = r.body.substr(0, r.body.find("# HELP tallyjet_probe_duration"));
  // Were the duration family missing, find would give npos and `head` would be the whole body, so
  // the request count that follows would make the comparison fail rather than pass by chance.
  EXPECT_EQ(head,
            "# HELP tallyjet_up 1 when the device answered the probe\n"
            "# TYPE tallyjet_up gauge\n"
            "tallyjet_up 1\n"
            "# HELP tallyjet_device_status Device status (hrDeviceStatus) as a "
            "state set: 1 for the current word\n"
            "# TYPE tallyjet_device_status gauge\n"
            "tallyjet_device_status{status=\"unknown\"} 0\n"
            "tallyjet_device_status{status=\"running\"} 1\n"
            "tallyjet_device_status{status=\"warning\"} 0\n"
            "tallyjet_device_status{status=\"testing\"} 0\n"
            "tallyjet_device_status{status=\"down\"} 0\n"
            "# HELP tallyjet_printer_status Printer status (hrPrinterStatus) as "
            "a state set: 1 for the current word\n"
            "# TYPE tallyjet_printer_status gauge\n"
            "tallyjet_printer_status{status=\"unknown\"} 0\n"
            "tallyjet_printer_status{status=\"other\"} 0\n"
            "tallyjet_printer_status{status=\"idle\"} 1\n"
            "tallyjet_printer_status{status=\"printing\"} 0\n"
            "tallyjet_printer_status{status=\"warmup\"} 0\n"
            "# HELP tallyjet_printer_error Detected error condition "
            "(hrPrinterDetectedErrorState): 1 when set\n"
            "# TYPE tallyjet_printer_error gauge\n"
            "tallyjet_printer_error{error=\"doorOpen\"} 1\n"
            "tallyjet_printer_error{error=\"inputTrayEmpty\"} 0\n"
            "tallyjet_printer_error{error=\"inputTrayMissing\"} 0\n"
            "tallyjet_printer_error{error=\"jammed\"} 0\n"
            "tallyjet_printer_error{error=\"lowPaper\"} 0\n"
            "tallyjet_printer_error{error=\"lowToner\"} 0\n"
            "tallyjet_printer_error{error=\"markerSupplyMissing\"} 0\n"
            "tallyjet_printer_error{error=\"noPaper\"} 1\n"
            "tallyjet_printer_error{error=\"noToner\"} 0\n"
            "tallyjet_printer_error{error=\"offline\"} 0\n"
            "tallyjet_printer_error{error=\"outputFull\"} 0\n"
            "tallyjet_printer_error{error=\"outputNearFull\"} 0\n"
            "tallyjet_printer_error{error=\"outputTrayMissing\"} 0\n"
            "tallyjet_printer_error{error=\"overduePreventMaint\"} 0\n"
            "tallyjet_printer_error{error=\"serviceRequested\"} 0\n");
  // The value counts datagrams sent, retries included, so 1 means that one request fetched all the
  // status objects. The leading newline ties the match to the start of a sample line.
  EXPECT_THAT(r.body, HasSubstr("\ntallyjet_probe_snmp_requests 1\n"));
  EXPECT_TRUE(ParseExposition(r.body).ok());
  // An ASSERT, because the next line indexes the first request.
  ASSERT_EQ(agent->Requests().size(), 1u);
  EXPECT_EQ(agent->Requests()[0].Community, kSecret);
}

// What a device sends must not be able to break the text format or fail the probe. The description
// holds a quote, a backslash, a newline and two bytes that are not UTF-8. A string in place of the
// device status and 99 as the printer status both come out as the word "unknown", while
// tallyjet_up stays 1.
TEST(HttpServer, HostileDeviceTextAndMalformedValuesStillGiveAValidAnswer) {
  auto agent = StartAgent("127.0.0.71", [](const snmp::SnmpPacket& req) {
    return std::vector<snmp::Bytes>{ScriptedAgent::Answer(
        req, {Text(sc::kOidSysDescr, "a\"b\\c\n} x=\"y\xFF\xFE"),
              Text(sc::kOidHrDeviceStatus, "\n\"\\"),  // wrong form
              Int(sc::kOidHrPrinterStatus, 99),
              Int(sc::kOidHrPrinterDetectedErrorState, -1)})};
  });
  ASSERT_NE(agent, nullptr);
  LogCapture log(tjlog::Level::kError);
  Exporter exporter(TestConfig());
  // Neither module nor auth is named, so Start falls back on kDefaultModule and kDefaultAuth.
  Reply r = exporter.Get("/probe?target=127.0.0.71");
  EXPECT_EQ(r.status, 200);
  Result<std::vector<ParsedSample>> parsed = ParseExposition(r.body);
  // Stops the test here with the parser's message and the whole body, since the checks below say
  // little about a body that does not parse.
  ASSERT_TRUE(parsed.ok()) << parsed.error().message() << "\n" << r.body;
  EXPECT_THAT(r.body, HasSubstr("tallyjet_up 1\n"));
  EXPECT_THAT(r.body, HasSubstr("tallyjet_device_status{status=\"unknown\"} 1\n"));
  EXPECT_THAT(r.body, HasSubstr("tallyjet_printer_status{status=\"unknown\"} 1\n"));
  // promtool is a second opinion where it is installed; elsewhere ParseExposition alone judges the
  // format. The exporter's own /metrics goes through the same check, after a probe has filled its
  // counters.
  if (HavePromtool()) {
    EXPECT_EQ(PromtoolCheck(r.body), 0) << r.body;
    const std::string metrics = exporter.Get("/metrics").body;
    EXPECT_EQ(PromtoolCheck(metrics), 0) << metrics;
  }
}

// The rows share one exporter and run in order. The /metrics row expects exactly one successful
// probe, so it has to come after the good /probe row, and a second good probe added above it would
// break it. That row also shows that a probe without a module is counted under "status".
TEST(HttpServer, AnswersEachStatusCode) {
  auto agent = StartAgent("127.0.0.72", Printer("x"));
  ASSERT_NE(agent, nullptr);
  ExporterConfig config = TestConfig();
  Exporter exporter(config);
  struct Row {
    const char* target;
    int status;
    std::string body;  // whole for refusals, a part for 200
  } rows[] = {
      {"/probe", 400, "missing parameter target\n"},
      {"/probe?target=127.0.0.72:161", 400,
       "target must not name a port: devices answer on port 161\n"},
      {"/probe?target=127.0.0.72&module=nope", 400, "unknown module nope\n"},
      {"/probe?target=127.0.0.72&auth=nope", 400, "unknown auth nope\n"},
      {"/probe?target=192.0.2.1", 403,
       "target 192.0.2.1 is outside the allowed networks\n"},
      {"/probe?target=%3A%3Affff%3A10.0.0.1", 403,
       "target ::ffff:10.0.0.1 is outside the allowed networks\n"},
      {"/view?target=127.0.0.72&module=nope", 400, "unknown module nope\n"},
      {"/nowhere", 404, "not found\n"},
      {"/probe?target=127.0.0.72", 200, "tallyjet_up 1\n"},
      {"/", 200, "<form action=\"/view\" method=\"get\">"},
      {"/metrics", 200,
       "tallyjet_exporter_probes_total{module=\"status\",result=\"success\"} 1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    Reply r = exporter.Get(row.target);
    EXPECT_EQ(r.status, row.status);
    // A refusal is one fixed line and is compared whole; a 200 carries values and markup that
    // vary, so only a telling part is looked for.
    if (row.status == 200) {
      EXPECT_THAT(r.body, HasSubstr(row.body));
    } else {
      EXPECT_EQ(r.body, row.body);
    }
    // Checked for each row, so neither a refusal, nor the form with its auth names, nor the
    // metrics may show the community.
    EXPECT_THAT(r.body, Not(HasSubstr(kSecret)));
  }
  // Nothing went to the refused targets: the agent saw the one good probe.
  EXPECT_EQ(agent->RequestCount(), 1);
  Reply metrics = exporter.Get("/metrics");
  EXPECT_TRUE(ParseExposition(metrics.body).ok());
  EXPECT_THAT(metrics.body,
              HasSubstr("tallyjet_exporter_probe_refusals_total{code=\"403\"} 2\n"));
  // Only the presence of the sample is checked, at the start of a line, because its value differs
  // from run to run.
  EXPECT_THAT(metrics.body, HasSubstr("\nprocess_resident_memory_bytes "));
}

// An address is checked in Start, but a name has no address until Resolve answers, so its check
// waits for Target. No agent is needed: the refusal comes before a request is sent.
TEST(HttpServer, NameOutsideTheAllowedNetworksIsRefusedAfterItResolves) {
  ExporterConfig config = TestConfig();
  // A /32 holds one address, so both answers localhost may resolve to lie outside it.
  config.allowed_networks = {*engine::IpNetwork::Parse("127.0.0.73/32")};
  Exporter exporter(config);
  // localhost resolves from the hosts file, to 127.0.0.1 or ::1.
  Reply r = exporter.Get("/probe?target=localhost");
  EXPECT_EQ(r.status, 403);
  // The address between the parentheses is left open, as it depends on the machine's hosts file.
  EXPECT_THAT(r.body, StartsWith("target localhost ("));
  EXPECT_THAT(r.body, HasSubstr(") is outside the allowed networks\n"));
}

// A device that fails is still a 200 with tallyjet_up 0, so Prometheus stores a sample instead of
// a failed scrape. The rows take three ways into Failed: the request's timeout, the lookup and the
// scrape's deadline.
TEST(HttpServer, FailedProbesAnswerUpZeroAndLogTheReason) {
  // The agent receives the requests but returns no datagrams, so the probe has to run out of time
  // and retries.
  auto silent = StartAgent("127.0.0.74", [](const snmp::SnmpPacket&) {
    return std::vector<snmp::Bytes>{};
  });
  ASSERT_NE(silent, nullptr);
  ExporterConfig config = TestConfig();
  // With a 0.6 s scrape timeout the margin is at most a tenth, 0.06 s, so the deadline falls
  // between 0.54 and 0.6 s, far short of these 20 s.
  config.modules["slow"] = Module{ModuleKind::kStatus, milliseconds(20000), 0};
  LogCapture log(tjlog::Level::kError);
  Exporter exporter(config);
  // A label of 70 characters passes ParseProbeQuery, as the whole name has only 78, but exceeds
  // the 63 a DNS label may have. The resolver refuses it without asking a server, so the row needs
  // no network.
  const std::string unresolvable = std::string(70, 'x') + ".invalid";
  struct Row {
    std::string target;
    std::string scrape_timeout;
    std::string reason;
  } rows[] = {
      {"/probe?target=127.0.0.74&auth=lab",  "",
       "Probe failed: target=127.0.0.74 module=status: no answer from 127.0.0.74: "
       "Request timeout (after 1 retries)"},
      {"/probe?target=" + unresolvable, "",
       "Probe failed: target=" + unresolvable + " module=status: lookup " +
           unresolvable + ": "},
      // The scrape's own timeout ends a probe whose module would wait 20 s.
      {"/probe?target=127.0.0.74&module=slow", "0.6",
       "Probe failed: target=127.0.0.74 module=slow: probe deadline exceeded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    // Drops the previous row's line, so that the count below is this row's own.
    log.Clear();
    Reply r = exporter.Get(row.target, row.scrape_timeout);
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, StartsWith("# HELP tallyjet_up 1 when the device answered "
                                   "the probe\n# TYPE tallyjet_up gauge\n"
                                   "tallyjet_up 0\n"));
    EXPECT_TRUE(ParseExposition(r.body).ok());
    const std::vector<std::string> lines = log.Messages();
    // Exactly one line per failed probe: a deadline and a late answer must not both log. It is an
    // ASSERT because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    // A part is enough, because the words after "lookup <name>: " are the resolver's and differ
    // between systems.
    EXPECT_THAT(lines[0], HasSubstr(row.reason));
    EXPECT_THAT(lines[0], Not(HasSubstr(kSecret)));
  }
}

// Probes asked in one turn of the loop, before any has begun, still run one
// at a time: each takes its place when it is asked.
TEST(ProbeRunner, ProbesAskedTogetherStillRunOneAtATime) {
  auto agent = StartAgent("127.0.0.77", Printer("x"));
  ASSERT_NE(agent, nullptr);
  // The delay makes overlap visible: with one probe at a time the next request cannot leave before
  // the 50 ms answer is in, while probes run together would arrive almost at once.
  agent->SetReplyDelay(milliseconds(50));
  ExporterConfig config = TestConfig();
  config.max_concurrent_probes = 1;
  // Far above the 50 ms delay, so that no retry adds an arrival to the three expected.
  for (auto& [name, m] : config.modules) m.timeout = milliseconds(2000);
  boost::asio::io_context io;
  engine::AsyncSnmp snmp(io, {});
  ASSERT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  LiveConfig live(config);
  // The runner works on the objects declared above it, so it comes after them and is destroyed
  // before them.
  ProbeRunner runner(io, live, snmp, *SystemClock(), stats);
  std::vector<web::HttpAnswer> answers;
  // The first probe takes the only place inside Start and the other two go to the waiting queue;
  // Finish begins the next each time a place is given back.
  for (int i = 0; i < 3; ++i) {
    runner.Probe("target=127.0.0.77", "", [&](web::HttpAnswer a) {
      answers.push_back(std::move(a));
      // io.run() returns only when no work is left, so the last answer stops the engine.
      if (answers.size() == 3) snmp.Stop();
    });
  }
  io.run();
  ASSERT_EQ(answers.size(), 3u);
  for (const web::HttpAnswer& a : answers)
    EXPECT_THAT(a.body, HasSubstr("tallyjet_up 1\n"));
  const auto arrivals = agent->ArrivalTimes();
  // Three arrivals for three probes: a retry would make the gaps below meaningless.
  ASSERT_EQ(arrivals.size(), 3u);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], milliseconds(50));
  }
}

// A probe begins within Probe, but its answer, even one settled there (a
// scrape timeout already past), reaches its callback from the loop.
TEST(ProbeRunner, AnswersNeverComeFromInsideProbe) {
  auto agent = StartAgent("127.0.0.78", Printer("x"));
  ASSERT_NE(agent, nullptr);
  boost::asio::io_context io;
  engine::AsyncSnmp snmp(io, {});
  ASSERT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  const ExporterConfig config = TestConfig();
  LiveConfig live(config);
  ProbeRunner runner(io, live, snmp, *SystemClock(), stats);
  // The second row gives the probe about a nanosecond. By the time RequestTime reads the clock
  // nothing is left, so Failed settles the run before anything is sent.
  const struct {
    const char* scrape_timeout;
    const char* up;
  } rows[] = {{"", "tallyjet_up 1\n"}, {"1e-9", "tallyjet_up 0\n"}};
  std::vector<web::HttpAnswer> answers;
  for (const auto& row : rows) {
    runner.Probe("target=127.0.0.78", row.scrape_timeout,
                 [&](web::HttpAnswer a) {
                   answers.push_back(std::move(a));
                   if (answers.size() == std::size(rows)) snmp.Stop();
                 });
    // The loop has not run yet, so an answer found here could only have come from inside Probe,
    // where the caller may not be ready for it.
    EXPECT_TRUE(answers.empty()) << row.scrape_timeout;
  }
  io.run();
  ASSERT_EQ(answers.size(), std::size(rows));
  // The settled one first: it was posted while the other waited for its
  // printer.
  EXPECT_THAT(answers[0].body, HasSubstr(rows[1].up));
  EXPECT_THAT(answers[1].body, HasSubstr(rows[0].up));
}

}  // namespace
}  // namespace tallyjet::exporter
