// The exporter's HTTP server over TLS, with curl and `openssl s_client` as
// clients over loopback (127.0.11.1) and certificates made at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "testing/fake_clock.h"
#include "testing/http_server_test_support.h"
#include "testing/log_capture.h"
#include "testing/tls_test_support.h"

namespace tallyjet::exporter {
namespace {

using namespace tls_test;  // NOLINT: the shared fixture of these tests
using boost::asio::ip::tcp;
using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using ::testing::Not;
using ::testing::SizeIs;
using web::tls_test::Install;

// The tests share these certificate files, so the one that replaces a certificate while the server
// runs works on copies in a folder of its own.
const TestPki& Pki() { return TestPki::Shared(); }

// Sends `raw` over plain TCP and reads what comes back until the close.
std::string PlainExchange(uint16_t port, const std::string& raw) {
  boost::asio::io_context io;
  tcp::socket s(io);
  s.connect({boost::asio::ip::make_address(kServerIp), port});
  http_test::ReceiveTimeout(s, 10);
  boost::asio::write(s, boost::asio::buffer(raw));
  std::string out;
  boost::system::error_code ec;
  boost::asio::read(s, boost::asio::dynamic_buffer(out), ec);
  // A server that closes with input still unread makes the kernel send a reset instead of an
  // orderly end, so both count as the close. What arrived before it is in `out` either way.
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
      << ec.message();
  return out;
}

// The subject of the certificate the server sends now.
std::string ServedSubject(const TlsExporter& exporter) {
  // s_client prints the server's certificate as PEM and x509 reduces it to the subject line. Each
  // call makes a new connection, so it shows what the server presents at that moment.
  return Shell(fmt::format("openssl s_client -connect {} 2>/dev/null | "
                           "openssl x509 -noout -subject",
                           exporter.Address()))
      .output;
}

TEST(TlsServer, ProbesAndMetricsOverHttpsOnOneKeptAliveConnection) {
  // The simulated printer must live as long as the test, since the probe reads it over SNMP at
  // this address.
  auto agent = http_test::StartAgent("127.0.11.2", http_test::Printer("HP LaserJet"));
  ASSERT_NE(agent, nullptr);
  TlsExporter exporter(Pki().Server(), http_test::TestConfig());
  const std::string ca = Pki().Path("ca.crt");
  const std::string base = "https://" + exporter.Address();
  // Two transfers in one curl: the second reuses the first's connection.
  const Ran r = Shell(fmt::format(
      "curl -sS --noproxy '*' --max-time 10 --cacert {} "
      "-w '\\n%{{http_code}} %{{num_connects}}\\n' '{}/probe?target=127.0.11.2&auth=lab' "
      "{}/metrics",
      ca, base, base));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("\ntallyjet_up 1\n"));
  // curl writes the status and the number of new connections after each transfer: "200 1" for the
  // probe, which had to connect, and "200 0" for the metrics, which reused that connection.
  EXPECT_THAT(r.output, HasSubstr("\n200 1\n"));
  EXPECT_THAT(r.output, HasSubstr("tallyjet_exporter_probes_total"));
  EXPECT_THAT(r.output, HasSubstr("\n200 0\n"));
}

TEST(TlsServer, PlainHttpToTheTlsPortIsClosedAndLoggedAtDevOnly) {
  LogCapture log(tjlog::Level::kDev);
  TlsExporter exporter(Pki().Server());
  // The server takes the request's bytes for the start of a TLS handshake, which fails, so neither
  // an HTTP status line nor any metric may come back.
  const std::string answer =
      PlainExchange(exporter.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(answer, Not(HasSubstr("HTTP/1.1")));
  EXPECT_THAT(answer, Not(HasSubstr("tallyjet")));
  const Ran curl = Shell(fmt::format(
      "curl -sS --noproxy '*' --max-time 10 http://{}/metrics", exporter.Address()));
  EXPECT_NE(curl.status, 0) << curl.output;
  // Still serving.
  EXPECT_EQ(Shell(exporter.Curl("/metrics")).output, "200");
  // One line for each of the two plain HTTP clients; the HTTPS request that succeeded in between
  // adds none.
  const std::vector<std::string> lines = log.Messages();
  ASSERT_THAT(lines, SizeIs(2));
  for (const std::string& line : lines) {
    // The client's port differs from run to run, so the comparison stops just before it.
    EXPECT_THAT(line, ::testing::StartsWith("DEV: TLS handshake from 127.0.0.1:"));
    EXPECT_THAT(line, HasSubstr(" failed: http request"));
  }
}

TEST(TlsServer, VersionsOutsideTheConfiguredRangeAreRefused) {
  // With no client option the highest version that both sides allow wins: TLSv1.3 where the server
  // goes up to 1.3, TLSv1.2 where it stops at 1.2. The refused rows have a client fixed to a
  // version below or above the server's range.
  struct Row {
    web::TlsVersion min, max;
    const char* client;  // s_client's options
    const char* agreed;  // the version agreed on; empty: refused
  } rows[] = {
      // OpenSSL's own policy refuses TLS 1.1 at its default security level:
      // the client lowers its own so that the server's range decides.
      {web::TlsVersion::kTls12, web::TlsVersion::kTls13,
       "-tls1_1 -cipher DEFAULT@SECLEVEL=0", ""},
      {web::TlsVersion::kTls12, web::TlsVersion::kTls13, "-tls1_2", "TLSv1.2"},
      {web::TlsVersion::kTls12, web::TlsVersion::kTls13, "", "TLSv1.3"},
      {web::TlsVersion::kTls13, web::TlsVersion::kTls13, "-tls1_2", ""},
      {web::TlsVersion::kTls12, web::TlsVersion::kTls12, "-tls1_3", ""},
      {web::TlsVersion::kTls12, web::TlsVersion::kTls12, "", "TLSv1.2"},
  };
  for (const Row& row : rows) {
    web::TlsServerConfig tls = Pki().Server();
    tls.min_version = row.min;
    tls.max_version = row.max;
    // The range is part of the server's TLS settings, so each row starts a server of its own.
    TlsExporter exporter(tls);
    const Ran r = Shell(exporter.SClient(row.client));
    SCOPED_TRACE(row.client);
    // After a refused handshake s_client exits with an error and has no agreed version to print.
    if (*row.agreed == '\0') {
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_THAT(r.output, Not(HasSubstr("Protocol version:")));
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_THAT(r.output, HasSubstr(std::string("Protocol version: ") + row.agreed));
    }
  }
}

// A web front put in force while the server runs (a reload) serves the
// connections accepted after it: other TLS settings, then plain HTTP, then
// TLS again; a connection open across the change keeps its transport.
TEST(TlsServer, AReloadedWebFrontServesTheConnectionsAfterIt) {
  LogCapture log(tjlog::Level::kSupport);
  TlsExporter exporter(Pki().Server());
  // Shows that TLS 1.2 works before the change, so that its refusal afterwards is due to the new
  // front.
  EXPECT_EQ(Shell(exporter.SClient("-tls1_2")).status, 0);

  web::TlsServerConfig only13 = Pki().Server();
  only13.min_version = web::TlsVersion::kTls13;
  exporter.Use(TlsFront(only13));
  EXPECT_NE(Shell(exporter.SClient("-tls1_2")).status, 0);
  EXPECT_EQ(Shell(exporter.SClient("-tls1_3")).status, 0);

  // Open before the change to plain HTTP (its handshake done), asked on
  // after it.
  const std::string out = ::testing::TempDir() + "/kept_across_reload.txt";
  // The pipe is the client's standard input, which lets the test send its request later on. A pipe
  // opened for writing gives no way to read, so the output goes to a file. With -ign_eof the
  // client stays after its input ends, until the server closes.
  FILE* kept = popen(fmt::format("{} -ign_eof >{} 2>&1", exporter.SClient(), out).c_str(), "w");
  ASSERT_NE(kept, nullptr);
  const auto said = [&] { return Shell("cat " + out).output; };
  // Waits up to 5 s for the handshake to show in the output. Changing the front before that could
  // leave the connection to be accepted as plain HTTP.
  for (int i = 0; i < 500 && said().find("Protocol version:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A front without TLS settings means plain HTTP.
  exporter.Use({});
  // "Connection: close" makes the server close after its answer, which ends both s_client and the
  // read in PlainExchange.
  const std::string get = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  fputs(get.c_str(), kept);
  // Flushes the request still buffered in the stream, then waits for the client to exit, so the
  // output file is complete when it is read next.
  pclose(kept);  // s_client leaves when the server closes
  EXPECT_THAT(said(), HasSubstr("HTTP/1.1 200 OK"));
  std::remove(out.c_str());
  EXPECT_THAT(PlainExchange(exporter.port(), get), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  // An HTTPS client fails now, which shows that the port has really changed to plain HTTP.
  EXPECT_NE(Shell(exporter.Curl("/metrics")).output, "200");

  exporter.Use(TlsFront(Pki().Server()));
  EXPECT_EQ(Shell(exporter.Curl("/metrics")).output, "200");
  // The first change, from TLS to TLS with a narrower range, adds no line at this level; the two
  // changes between TLS and plain HTTP add one each.
  EXPECT_THAT(log.Messages(),
              ElementsAre(HasSubstr("The exporter serves plain HTTP from now on"),
                          HasSubstr("The exporter serves TLS from now on")));
}

TEST(TlsServer, ClientCertificatesAreAskedForAndCheckedAsEachAuthTypeSays) {
  enum Cert { kNone, kGood, kOther };
  // Indexed by Cert, so the order must match the enum. The "{0}" is replaced by the certificates'
  // folder further down.
  const char* const kCurlCert[] = {"", "--cert {0}/client.crt --key {0}/client.key",
                                   "--cert {0}/other-client.crt --key {0}/other-client.key"};
  // kOther is a certificate that ca.crt does not vouch for: it passes wherever any certificate
  // will do and fails as soon as the server verifies. kNone fails only where a certificate is
  // required.
  struct Row {
    web::ClientAuth auth;
    bool ca;                // client_ca_file given
    std::vector<Cert> accepted, refused;
  } rows[] = {
      {web::ClientAuth::kNoClientCert, false, {kNone, kGood, kOther}, {}},
      {web::ClientAuth::kRequestClientCert, false, {kNone, kGood, kOther}, {}},
      {web::ClientAuth::kRequireAnyClientCert, false, {kGood, kOther}, {kNone}},
      {web::ClientAuth::kVerifyClientCertIfGiven,
       true,
       {kNone, kGood},
       {kOther}},
      {web::ClientAuth::kRequireAndVerifyClientCert,
       true,
       {kGood},
       {kNone, kOther}},
  };
  for (const Row& row : rows) {
    web::TlsServerConfig tls = Pki().Server();
    tls.client_auth = row.auth;
    if (row.ca) tls.client_ca_file = Pki().Path("ca.crt");
    TlsExporter exporter(tls);
    for (bool accept : {true, false}) {
      for (Cert cert : accept ? row.accepted : row.refused) {
        // The format string is picked at run time, so fmt needs to be told not to check it at
        // compile time. For kNone it is empty and the folder goes unused.
        const std::string extra = fmt::format(fmt::runtime(kCurlCert[cert]), Pki().Path(""));
        const Ran r = Shell(exporter.Curl("/metrics", extra));
        SCOPED_TRACE(fmt::format("auth {} cert {}", static_cast<int>(row.auth), extra));
        if (accept) {
          EXPECT_EQ(r.output, "200");
        } else {
          // In TLS 1.3 the client can finish its side of the handshake before the server rejects
          // its certificate, so the test looks at the outcome of the whole request and not at the
          // handshake alone.
          EXPECT_NE(r.status, 0) << r.output;
          EXPECT_THAT(r.output, Not(HasSubstr("200")));
        }
      }
    }
  }
}

TEST(TlsServer, CipherSuitesAndTheServersPreference) {
  constexpr char kAes128[] = "ECDHE-ECDSA-AES128-GCM-SHA256";
  constexpr char kChacha[] = "ECDHE-ECDSA-CHACHA20-POLY1305";
  // In the last two rows both sides know both suites but the client lists AES first and the server
  // ChaCha. The server's order gives ChaCha when it is preferred, and the client's gives AES when
  // it is not.
  struct Row {
    std::vector<std::string> suites;
    bool prefer_server;
    std::string client_list;
    const char* agreed;  // empty: refused
  } rows[] = {
      {{kAes128}, true, kAes128, kAes128},
      {{kAes128}, true, kChacha, ""},
      {{kChacha, kAes128}, true, std::string(kAes128) + ":" + kChacha, kChacha},
      {{kChacha, kAes128}, false, std::string(kAes128) + ":" + kChacha, kAes128},
  };
  for (const Row& row : rows) {
    web::TlsServerConfig tls = Pki().Server();
    // The suites in these rows belong to TLS 1.2. Left free, both sides would agree on TLS 1.3,
    // which has suites of its own, and the list would decide nothing.
    tls.max_version = web::TlsVersion::kTls12;
    tls.cipher_suites = row.suites;
    tls.prefer_server_cipher_suites = row.prefer_server;
    TlsExporter exporter(tls);
    const Ran r = Shell(exporter.SClient("-cipher " + row.client_list));
    SCOPED_TRACE(row.client_list);
    if (*row.agreed == '\0') {
      EXPECT_NE(r.status, 0) << r.output;
    } else {
      EXPECT_THAT(r.output, HasSubstr(std::string("Ciphersuite: ") + row.agreed));
    }
  }
  // TLS 1.3 keeps OpenSSL's suites whatever the list.
  web::TlsServerConfig tls = Pki().Server();
  // The list names a TLS 1.2 suite alone, yet the TLS 1.3 handshake below still succeeds, with a
  // suite that is not in it.
  tls.cipher_suites = {kAes128};
  TlsExporter exporter(tls);
  EXPECT_THAT(Shell(exporter.SClient("-tls1_3")).output,
              HasSubstr("Ciphersuite: TLS_AES_256_GCM_SHA384"));
}

// The context looks at its files on the test's clock: no check before
// kCheckInterval has passed, one at the first connection after it.
TEST(TlsServer, ARenewedPairIsServedWithoutRestartAndABadOneKeepsTheOld) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/tallyjet-tls-renew-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string cert = dir + "/tls.crt", key = dir + "/tls.key";
  Install(Pki().Path("server.crt"), cert);
  Install(Pki().Path("server.key"), key);
  LogCapture log(tjlog::Level::kError);
  FakeClock clock(std::chrono::system_clock::now());
  TlsExporter exporter({.cert_file = cert, .key_file = key}, DefaultConfig(),
                       clock);
  EXPECT_THAT(ServedSubject(exporter), HasSubstr("CN = server-a"));

  // Between these two copies the certificate and key do not match. The server does not notice,
  // because the clock stands still and no connection is made in between.
  Install(Pki().Path("renewed.crt"), cert);
  Install(Pki().Path("renewed.key"), key);
  // One nanosecond short of the interval the old certificate is still served; the next step
  // reaches the interval exactly, and that is enough for a check.
  clock.Advance(web::TlsContext::kCheckInterval - std::chrono::nanoseconds(1));
  EXPECT_THAT(ServedSubject(exporter), HasSubstr("CN = server-a"));
  clock.Advance(std::chrono::nanoseconds(1));
  EXPECT_THAT(ServedSubject(exporter), HasSubstr("CN = server-b"));
  EXPECT_EQ(Shell(exporter.Curl("/metrics")).output, "200");
  // The log is captured at error level, so a renewal that works must leave it empty.
  EXPECT_THAT(log.Messages(), IsEmpty());

  // A certificate whose key is not beside it: refused, the last good pair
  // served on, one line said, and not again at the next check.
  Install(Pki().Path("server.crt"), cert);
  // The certificate is server-a's again while the key is still the renewed one, so this check
  // finds a pair that does not match.
  clock.Advance(web::TlsContext::kCheckInterval);
  EXPECT_THAT(ServedSubject(exporter), HasSubstr("CN = server-b"));
  // A second check meets the same bad pair. The single log line expected below shows that the
  // fault is not reported again.
  clock.Advance(web::TlsContext::kCheckInterval);
  EXPECT_EQ(Shell(exporter.Curl("/metrics")).output, "200");
  EXPECT_THAT(log.Messages(),
              ElementsAre(HasSubstr(fmt::format(
                  "ERROR: TLS files changed but are not served: TLS key {} does not match "
                  "certificate {}; keeping the previous ones",
                  key, cert))));
  Shell("rm -rf " + dir);
}

TEST(TlsServer, TheHandshakeIsBoundedAndCountsAgainstTheConnectionLimit) {
  ExporterConfig config = DefaultConfig();
  // This timeout also covers the handshake, and a short one keeps the test quick.
  config.header_timeout = std::chrono::milliseconds(300);
  config.max_connections = 1;
  TlsExporter exporter(Pki().Server(), config);
  boost::asio::io_context io;
  tcp::socket silent(io);
  // The client connects over TCP and never starts a handshake, which is enough to take up the only
  // connection allowed.
  silent.connect({boost::asio::ip::make_address(kServerIp), exporter.port()});
  http_test::ReceiveTimeout(silent, 10);
  // The one place is taken by a client that says nothing.
  const Ran refused = Shell(exporter.Curl("/metrics"));
  EXPECT_NE(refused.status, 0) << refused.output;
  // The server's 300 ms are already running since the connection was accepted, so the 5 s allowed
  // below leave ample room for a slow machine.
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  boost::system::error_code ec;
  boost::asio::read(silent, boost::asio::dynamic_buffer(out), ec);
  // The end must come from the server closing the connection, as this client sends nothing and
  // does not close.
  EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Closing the silent connection gives its place back, so the next client is served.
  EXPECT_EQ(Shell(exporter.Curl("/metrics")).output, "200");
}

}  // namespace
}  // namespace tallyjet::exporter
