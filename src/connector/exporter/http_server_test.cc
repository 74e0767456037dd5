#include "connector/exporter/http_server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/snmpcollector/mib_data.h"
#include "testing/exposition_check.h"
#include "testing/log_capture.h"
#include "testing/promtool_check.h"
#include "testing/scripted_agent.h"
#include "utils/clock.h"

namespace tallyjet::exporter {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace sc = snmpcollector;
using boost::asio::ip::tcp;
using std::chrono::milliseconds;
using testing::HavePromtool;
using testing::LogCapture;
using testing::ParseExposition;
using testing::ParsedSample;
using testing::PromtoolCheck;
using testing::ScriptedAgent;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kSecret[] = "s3cr3t-community";

snmp::SnmpPDU Text(std::string_view oid, const std::string& text) {
  return {std::string(oid), snmp::Asn1BER::kOctetString,
          snmp::Bytes(text.begin(), text.end())};
}
snmp::SnmpPDU Int(std::string_view oid, int64_t v) {
  return {std::string(oid), snmp::Asn1BER::kInteger, v};
}

// A printer that is running, idle, with no paper and its door open, whose
// descriptions hold every character the text format treats specially.
ScriptedAgent::Script Printer(std::string description) {
  return [description](const snmp::SnmpPacket& req) {
    return std::vector<snmp::Bytes>{ScriptedAgent::Answer(
        req, {Text(sc::kOidSysDescr, description),
              Text(sc::kOidHrDeviceDescr, "Model \"X\"\n\\"),
              Int(sc::kOidHrDeviceStatus, 2), Int(sc::kOidHrPrinterStatus, 3),
              {std::string(sc::kOidHrPrinterDetectedErrorState),
               snmp::Asn1BER::kOctetString, snmp::Bytes{0x48, 0x00}}})};
  };
}

struct Reply {
  int status = 0;
  std::string body;
  std::string content_type;
};

// Gives a socket a receive time-out, so that a test never hangs on a server
// that does not answer.
void ReceiveTimeout(tcp::socket& s, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The exporter's loop on a thread of its own, listening on 127.0.0.1 at a
// free port; the test thread is the HTTP client.
class Exporter {
 public:
  explicit Exporter(ExporterConfig config) : config_(std::move(config)) {
    EXPECT_TRUE(snmp_.Open().ok());
    EXPECT_TRUE(server_.Listen({boost::asio::ip::make_address("127.0.0.1"), 0}).ok());
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Exporter() {
    boost::asio::post(io_, [this] {
      server_.Stop();
      snmp_.Stop();
      io_.stop();
    });
    thread_.join();
  }

  uint16_t port() const { return server_.port(); }

  tcp::socket Connect() {
    tcp::socket s(client_io_);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
    ReceiveTimeout(s, 20);
    return s;
  }

  Reply Get(const std::string& target, const std::string& scrape_timeout = "") {
    tcp::socket s = Connect();
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    if (!scrape_timeout.empty()) {
      req.set("X-Prometheus-Scrape-Timeout-Seconds", scrape_timeout);
    }
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(s, buffer, res);
    return {static_cast<int>(res.result_int()), res.body(),
            std::string(res[http::field::content_type])};
  }

  // Sends `raw` and reads everything until the server closes.
  std::string Exchange(const std::string& raw) {
    tcp::socket s = Connect();
    boost::asio::write(s, boost::asio::buffer(raw));
    return ReadToClose(s);
  }

  static std::string ReadToClose(tcp::socket& s) {
    std::string out;
    beast::error_code ec;
    boost::asio::read(s, boost::asio::dynamic_buffer(out), ec);
    EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
    return out;
  }

 private:
  const ExporterConfig config_;
  boost::asio::io_context io_;
  AsyncSnmp snmp_{io_, {}};
  ExporterStats stats_;
  ProbeRunner probes_{io_, config_, snmp_, *SystemClock(), stats_};
  HttpServer server_{io_, config_, probes_, stats_, snmp_};
  std::thread thread_;
  boost::asio::io_context client_io_;
};

ExporterConfig TestConfig() {
  ExporterConfig c = DefaultConfig();
  c.auths.clear();
  c.auths.emplace("lab", Auth{kSecret, snmp::VersionChoice::kV2c});
  c.auths.emplace(std::string(kDefaultAuth), Auth{kSecret, snmp::VersionChoice::kAuto});
  for (auto& [name, m] : c.modules) {
    m.timeout = milliseconds(300);
    m.retries = 1;
  }
  return c;
}

std::unique_ptr<ScriptedAgent> StartAgent(const std::string& ip,
                                          ScriptedAgent::Script script) {
  auto agent = ScriptedAgent::Start(ip, 161, std::move(script));
  EXPECT_TRUE(agent.ok()) << agent.error().message();
  return agent.ok() ? std::move(*agent) : nullptr;
}

TEST(HttpServer, StatusProbeAnswersWithStateSetsAndErrors) {
  auto agent = StartAgent("127.0.0.70", Printer("HP LaserJet"));
  ASSERT_NE(agent, nullptr);
  Exporter exporter(TestConfig());
  Reply r = exporter.Get("/probe?target=127.0.0.70&module=status&auth=lab");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/plain; version=0.0.4; charset=utf-8");
  // The answer up to the probe's own cost, whose values vary.
  const std::string head = r.body.substr(0, r.body.find("# HELP tallyjet_probe_duration"));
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
  EXPECT_THAT(r.body, HasSubstr("\ntallyjet_probe_snmp_requests 1\n"));
  EXPECT_TRUE(ParseExposition(r.body).ok());
  ASSERT_EQ(agent->Requests().size(), 1u);
  EXPECT_EQ(agent->Requests()[0].Community, kSecret);
}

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
  Reply r = exporter.Get("/probe?target=127.0.0.71");
  EXPECT_EQ(r.status, 200);
  Result<std::vector<ParsedSample>> parsed = ParseExposition(r.body);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message() << "\n" << r.body;
  EXPECT_THAT(r.body, HasSubstr("tallyjet_up 1\n"));
  EXPECT_THAT(r.body, HasSubstr("tallyjet_device_status{status=\"unknown\"} 1\n"));
  EXPECT_THAT(r.body, HasSubstr("tallyjet_printer_status{status=\"unknown\"} 1\n"));
  if (HavePromtool()) {
    EXPECT_EQ(PromtoolCheck(r.body), 0) << r.body;
    const std::string metrics = exporter.Get("/metrics").body;
    EXPECT_EQ(PromtoolCheck(metrics), 0) << metrics;
  }
}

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
    if (row.status == 200) {
      EXPECT_THAT(r.body, HasSubstr(row.body));
    } else {
      EXPECT_EQ(r.body, row.body);
    }
    EXPECT_THAT(r.body, Not(HasSubstr(kSecret)));
  }
  // Nothing went to the refused targets: the agent saw the one good probe.
  EXPECT_EQ(agent->RequestCount(), 1);
  Reply metrics = exporter.Get("/metrics");
  EXPECT_TRUE(ParseExposition(metrics.body).ok());
  EXPECT_THAT(metrics.body,
              HasSubstr("tallyjet_exporter_probe_refusals_total{code=\"403\"} 2\n"));
  EXPECT_THAT(metrics.body, HasSubstr("\nprocess_resident_memory_bytes "));
}

TEST(HttpServer, NameOutsideTheAllowedNetworksIsRefusedAfterItResolves) {
  ExporterConfig config = TestConfig();
  config.allowed_networks = {*IpNetwork::Parse("127.0.0.73/32")};
  Exporter exporter(config);
  // localhost resolves from the hosts file, to 127.0.0.1 or ::1.
  Reply r = exporter.Get("/probe?target=localhost");
  EXPECT_EQ(r.status, 403);
  EXPECT_THAT(r.body, StartsWith("target localhost ("));
  EXPECT_THAT(r.body, HasSubstr(") is outside the allowed networks\n"));
}

TEST(HttpServer, FailedProbesAnswerUpZeroAndLogTheReason) {
  auto silent = StartAgent("127.0.0.74", [](const snmp::SnmpPacket&) {
    return std::vector<snmp::Bytes>{};
  });
  ASSERT_NE(silent, nullptr);
  ExporterConfig config = TestConfig();
  config.modules["slow"] = Module{ModuleKind::kStatus, milliseconds(20000), 0};
  LogCapture log(tjlog::Level::kError);
  Exporter exporter(config);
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
    log.Clear();
    Reply r = exporter.Get(row.target, row.scrape_timeout);
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, StartsWith("# HELP tallyjet_up 1 when the device answered "
                                   "the probe\n# TYPE tallyjet_up gauge\n"
                                   "tallyjet_up 0\n"));
    EXPECT_TRUE(ParseExposition(r.body).ok());
    const std::vector<std::string> lines = log.Messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(row.reason));
    EXPECT_THAT(lines[0], Not(HasSubstr(kSecret)));
  }
}

TEST(HttpServer, MalformedRequestsGet400AndAClosedConnection) {
  ExporterConfig config = TestConfig();
  Exporter exporter(config);
  struct Row {
    const char* name;
    std::string raw;
    std::string status_line;
  } rows[] = {
      {"not http", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad version", "GET / HTTP/9\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"header too large",
       "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"body refused",
       "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"chunked body refused",
       "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"post", "POST /probe HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string answer = exporter.Exchange(row.raw);
    EXPECT_THAT(answer, StartsWith(row.status_line));
    EXPECT_THAT(answer, HasSubstr("Connection: close\r\n"));
  }
  // The server is still there.
  EXPECT_EQ(exporter.Get("/").status, 200);
}

TEST(HttpServer, IdleConnectionsAreClosedAfterTheHeaderTimeout) {
  ExporterConfig config = TestConfig();
  config.header_timeout = milliseconds(200);
  Exporter exporter(config);
  tcp::socket idle = exporter.Connect();
  // No byte sent: the server gives up on the request and closes.
  EXPECT_EQ(Exporter::ReadToClose(idle), "");
  tcp::socket partial = exporter.Connect();
  boost::asio::write(partial, boost::asio::buffer(std::string("GET / HT")));
  EXPECT_EQ(Exporter::ReadToClose(partial), "");
}

// A client that sends its requests one after another and takes the
// answers only later: past what the sockets hold, the server waits for
// room and each answer still arrives whole and in order.
TEST(HttpServer, AnswersAClientTakesLateArriveWholeAndInOrder) {
  Exporter exporter(TestConfig());
  boost::asio::io_context io;
  tcp::socket s(io);
  s.open(tcp::v4());
  s.set_option(boost::asio::socket_base::receive_buffer_size(4096));
  s.connect({boost::asio::ip::make_address("127.0.0.1"), exporter.port()});
  ReceiveTimeout(s, 20);
  // 2,000 answers of about 5 KB (the exporter's metrics), with a 404 and
  // the landing page between: more than twice what the server's send
  // buffer may grow to (4 MiB).
  const char* const targets[] = {"/metrics", "/nothing", "/metrics", "/"};
  constexpr int kRequests = 4000;
  std::thread writer([&] {
    std::string all;
    for (int i = 0; i < kRequests; ++i) {
      all += fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n{}\r\n", targets[i % 4],
                         i + 1 == kRequests ? "Connection: close\r\n" : "");
    }
    boost::asio::write(s, boost::asio::buffer(all));
  });
  std::this_thread::sleep_for(milliseconds(300));
  beast::flat_buffer buffer;
  for (int i = 0; i < kRequests; ++i) {
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buffer, res, ec);
    ASSERT_FALSE(ec) << "answer " << i << ": " << ec.message();
    switch (i % 4) {
      case 0:
      case 2:
        ASSERT_EQ(res.result_int(), 200u) << i;
        ASSERT_THAT(res.body(), HasSubstr("tallyjet_exporter_http_connections 1\n")) << i;
        break;
      case 1:
        ASSERT_EQ(res.result_int(), 404u) << i;
        ASSERT_EQ(res.body(), "not found\n") << i;
        break;
      case 3:
        ASSERT_EQ(res.result_int(), 200u) << i;
        ASSERT_THAT(res.body(), HasSubstr("<form")) << i;
        break;
    }
  }
  writer.join();
  EXPECT_EQ(Exporter::ReadToClose(s), "") << "the last answer closes";
}

TEST(HttpServer, ConnectionsPastTheLimitAreClosedAtOnce) {
  ExporterConfig config = TestConfig();
  config.max_connections = 2;
  Exporter exporter(config);
  tcp::socket a = exporter.Connect();
  tcp::socket b = exporter.Connect();
  tcp::socket c = exporter.Connect();
  EXPECT_EQ(Exporter::ReadToClose(c), "");
  // The two within the limit are served.
  http::request<http::empty_body> req(http::verb::get, "/", 11);
  http::write(a, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(a, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
}

// A thousand clients that connect and send nothing, and one that sends its
// request a byte at a time, do not keep a probe from being answered.
TEST(HttpServer, IdleAndSlowClientsDoNotStopProbes) {
  auto agent = StartAgent("127.0.0.75", Printer("x"));
  ASSERT_NE(agent, nullptr);
  Exporter exporter(TestConfig());
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(exporter.Connect());
  tcp::socket slow = exporter.Connect();
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  for (size_t i = 0; i + 1 < request.size() / 2; ++i) {
    boost::asio::write(slow, boost::asio::buffer(&request[i], 1));
  }
  Reply r = exporter.Get("/probe?target=127.0.0.75");
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.body, HasSubstr("tallyjet_up 1\n"));
  Reply metrics = exporter.Get("/metrics");
  EXPECT_THAT(metrics.body, HasSubstr("tallyjet_exporter_http_connections 1002\n"));
  // The slow client's request, finished, is answered too.
  boost::asio::write(slow, boost::asio::buffer(request.substr(request.size() / 2 - 1)));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(slow, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
}

TEST(HttpServer, ProbesBeyondTheLimitWaitTheirTurn) {
  auto agent = StartAgent("127.0.0.76", Printer("x"));
  ASSERT_NE(agent, nullptr);
  agent->SetReplyDelay(milliseconds(100));
  ExporterConfig config = TestConfig();
  config.max_concurrent_probes = 1;
  for (auto& [name, m] : config.modules) m.timeout = milliseconds(2000);
  Exporter exporter(config);
  std::vector<std::thread> clients;
  std::vector<Reply> replies(4);
  for (size_t i = 0; i < replies.size(); ++i) {
    clients.emplace_back([&, i] { replies[i] = exporter.Get("/probe?target=127.0.0.76"); });
  }
  for (std::thread& t : clients) t.join();
  for (const Reply& r : replies) {
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, HasSubstr("tallyjet_up 1\n"));
  }
  // One at a time: no request arrived before the previous one's answer was
  // due, so the agent never saw two within its reply delay.
  const auto arrivals = agent->ArrivalTimes();
  ASSERT_EQ(arrivals.size(), 4u);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], milliseconds(100));
  }
}

// Probes asked in one turn of the loop, before any has begun, still run one
// at a time: each takes its place when it is asked.
TEST(ProbeRunner, ProbesAskedTogetherStillRunOneAtATime) {
  auto agent = StartAgent("127.0.0.77", Printer("x"));
  ASSERT_NE(agent, nullptr);
  agent->SetReplyDelay(milliseconds(50));
  ExporterConfig config = TestConfig();
  config.max_concurrent_probes = 1;
  for (auto& [name, m] : config.modules) m.timeout = milliseconds(2000);
  boost::asio::io_context io;
  AsyncSnmp snmp(io, {});
  ASSERT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  ProbeRunner runner(io, config, snmp, *SystemClock(), stats);
  std::vector<HttpAnswer> answers;
  for (int i = 0; i < 3; ++i) {
    runner.Probe("target=127.0.0.77", "", [&](HttpAnswer a) {
      answers.push_back(std::move(a));
      if (answers.size() == 3) snmp.Stop();
    });
  }
  io.run();
  ASSERT_EQ(answers.size(), 3u);
  for (const HttpAnswer& a : answers) EXPECT_THAT(a.body, HasSubstr("tallyjet_up 1\n"));
  const auto arrivals = agent->ArrivalTimes();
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
  AsyncSnmp snmp(io, {});
  ASSERT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  const ExporterConfig config = TestConfig();
  ProbeRunner runner(io, config, snmp, *SystemClock(), stats);
  const struct {
    const char* scrape_timeout;
    const char* up;
  } rows[] = {{"", "tallyjet_up 1\n"}, {"1e-9", "tallyjet_up 0\n"}};
  std::vector<HttpAnswer> answers;
  for (const auto& row : rows) {
    runner.Probe("target=127.0.0.78", row.scrape_timeout, [&](HttpAnswer a) {
      answers.push_back(std::move(a));
      if (answers.size() == std::size(rows)) snmp.Stop();
    });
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
