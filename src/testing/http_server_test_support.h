// What the exporter's HTTP tests share: an exporter on a thread of its own
// (Exporter), listening on 127.0.0.1 at a free port, with the test thread as
// its HTTP client; the same serving TLS (TlsExporter, with
// tls_test_support.h's certificates); a scripted printer; the test
// configuration. Tests only.
//
//   auto agent = StartAgent("127.0.0.70", Printer("HP LaserJet"));
//   Exporter exporter(TestConfig());
//   Reply r = exporter.Get("/probe?target=127.0.0.70&module=status");
#ifndef TALLYJET_TESTING_HTTP_SERVER_TEST_SUPPORT_H_
#define TALLYJET_TESTING_HTTP_SERVER_TEST_SUPPORT_H_

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "connector/exporter/exporter_routes.h"
#include "connector/snmpcollector/mib_data.h"
#include "connector/web/http_server.h"
#include "connector/web/web_front.h"
#include "testing/scripted_agent.h"
#include "testing/tls_test_support.h"
#include "utils/clock.h"

namespace tallyjet::exporter::http_test {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace sc = snmpcollector;
using boost::asio::ip::tcp;
using std::chrono::milliseconds;
using tallyjet::testing::ScriptedAgent;

inline constexpr char kSecret[] = "s3cr3t-community";

inline snmp::SnmpPDU Text(std::string_view oid, const std::string& text) {
  return {std::string(oid), snmp::Asn1BER::kOctetString,
          snmp::Bytes(text.begin(), text.end())};
}
inline snmp::SnmpPDU Int(std::string_view oid, int64_t v) {
  return {std::string(oid), snmp::Asn1BER::kInteger, v};
}

// A printer that is running, idle, with no paper and its door open, whose
// descriptions hold every character the text format treats specially.
inline ScriptedAgent::Script Printer(std::string description) {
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
inline void ReceiveTimeout(tcp::socket& s, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The exporter's loop on a thread of its own, listening on `address`
// (127.0.0.1 unless told) at a free port, serving by `web` (plain HTTP to
// anyone unless told); the test thread is the HTTP client.
class Exporter {
 public:
  explicit Exporter(ExporterConfig config, web::WebFront web = {},
                    const std::string& address = "127.0.0.1")
      : config_(std::move(config)),
        address_(boost::asio::ip::make_address(address)),
        server_(io_, "The exporter", routes_, ServerLimitsOf(config_),
                stats_.http, std::move(web)) {
    EXPECT_TRUE(snmp_.Open().ok());
    EXPECT_TRUE(server_.Listen({address_, 0}).ok());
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

  // Puts `web` in force on the loop, as a reload does, and returns once it
  // is.
  void Use(web::WebFront web) {
    std::promise<void> used;
    boost::asio::post(io_, [&] {
      server_.UseWeb(std::move(web));
      used.set_value();
    });
    used.get_future().wait();
  }

  uint16_t port() const { return server_.port(); }

  // A connection from `from` when given, else from where the kernel picks.
  tcp::socket Connect(const std::string& from = "") {
    tcp::socket s(client_io_);
    if (!from.empty()) {
      s.open(tcp::v4());
      s.bind({boost::asio::ip::make_address(from), 0});
    }
    s.connect({address_, port()});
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

  // Sends `raw` (from `from`, when given) and reads everything until the
  // server closes.
  std::string Exchange(const std::string& raw, const std::string& from = "") {
    tcp::socket s = Connect(from);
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
  const LiveConfig config_;
  const boost::asio::ip::address address_;
  boost::asio::io_context io_;
  engine::AsyncSnmp snmp_{io_, {}};
  ExporterStats stats_;
  ProbeRunner probes_{io_, config_, snmp_, *SystemClock(), stats_};
  ExporterRoutes routes_{config_, probes_, stats_, snmp_};
  web::HttpServer server_;
  std::thread thread_;
  boost::asio::io_context client_io_;
};

inline ExporterConfig TestConfig() {
  ExporterConfig c = DefaultConfig();
  c.auths.clear();
  c.auths.emplace("lab", Auth{.community = kSecret, .version = snmp::VersionChoice::kV2c, .user = nullptr});
  c.auths.emplace(std::string(kDefaultAuth),
                  Auth{.community = kSecret, .version = snmp::VersionChoice::kAuto, .user = nullptr});
  for (auto& [name, m] : c.modules) {
    m.timeout = milliseconds(300);
    m.retries = 1;
  }
  return c;
}

inline std::unique_ptr<ScriptedAgent> StartAgent(const std::string& ip,
                                          ScriptedAgent::Script script) {
  auto agent = ScriptedAgent::Start(ip, 161, std::move(script));
  EXPECT_TRUE(agent.ok()) << agent.error().message();
  return agent.ok() ? std::move(*agent) : nullptr;
}

}  // namespace tallyjet::exporter::http_test

namespace tallyjet::exporter::tls_test {

using web::tls_test::kServerIp;
using web::tls_test::Ran;
using web::tls_test::Shell;
using web::tls_test::TestPki;
using web::tls_test::TlsFront;

// The exporter (http_server_test_support.h) serving TLS from `tls` on
// 127.0.11.1 at a free port, with curl and `openssl s_client` commands to
// reach it; its TLS context looks at its files again on `clock`, which
// must outlive it.
class TlsExporter : public http_test::Exporter {
 public:
  explicit TlsExporter(const web::TlsServerConfig& tls,
                       ExporterConfig config = DefaultConfig(),
                       Clock& clock = *SystemClock())
      : Exporter(std::move(config), TlsFront(tls, clock), kServerIp) {}

  std::string Address() const {
    return fmt::format("{}:{}", kServerIp, port());
  }

  // A curl command that GETs `path` over HTTPS, trusting ca, printing the
  // status code; `extra` goes before the URL.
  std::string Curl(const std::string& path,
                   const std::string& extra = "") const {
    return fmt::format(
        "curl -sS --noproxy '*' --max-time 10 -o /dev/null -w '%{{http_code}}' "
        "--cacert {} {} https://{}{}",
        TestPki::Shared().Path("ca.crt"), extra, Address(), path);
  }

  // An `openssl s_client` command that makes a handshake and prints what
  // it agreed on (-brief); `extra` adds its options.
  std::string SClient(const std::string& extra = "") const {
    return fmt::format(
        "openssl s_client -brief -connect {} -CAfile {} -verify_return_error "
        "{}",
        Address(), TestPki::Shared().Path("ca.crt"), extra);
  }
};

}  // namespace tallyjet::exporter::tls_test

#endif  // TALLYJET_TESTING_HTTP_SERVER_TEST_SUPPORT_H_
