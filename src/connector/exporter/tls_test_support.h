// What the TLS tests share: the certificates tests/tls/make-pki.sh makes
// at test time (TestPki), a shell command's exit status and output (Shell),
// and the exporter serving TLS on 127.0.11.1 on a thread of its own
// (TlsExporter), with curl and `openssl s_client` as its clients. Tests only.
//
//   const TestPki& pki = TestPki::Shared();
//   TlsExporter exporter(pki.Server());
//   Ran r = Shell(exporter.Curl("/metrics"));   // r.output "200"
#ifndef TALLYJET_CONNECTOR_EXPORTER_TLS_TEST_SUPPORT_H_
#define TALLYJET_CONNECTOR_EXPORTER_TLS_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connector/exporter/async_snmp.h"
#include "connector/exporter/config.h"
#include "connector/exporter/exporter_stats.h"
#include "connector/exporter/http_server.h"
#include "connector/exporter/live_config.h"
#include "connector/exporter/probe_runner.h"
#include "connector/exporter/tls_context.h"
#include "connector/exporter/web_config.h"
#include "connector/exporter/web_front.h"
#include "utils/clock.h"

namespace tallyjet::exporter::tls_test {

inline constexpr char kServerIp[] = "127.0.11.1";

struct Ran {
  int status = -1;     // the exit status; -1 when it did not exit
  std::string output;  // standard output and error
};

// Runs `command` through /bin/sh, its standard input empty.
inline Ran Shell(const std::string& command) {
  Ran ran;
  FILE* p = popen(("exec 2>&1 </dev/null; " + command).c_str(), "r");
  if (p == nullptr) return ran;
  std::array<char, 4096> chunk;
  while (size_t n = fread(chunk.data(), 1, chunk.size(), p)) ran.output.append(chunk.data(), n);
  const int status = pclose(p);
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

// A directory of certificates made once per test program, removed at its
// end.
class TestPki {
 public:
  static const TestPki& Shared() {
    static const TestPki* pki = new TestPki();
    return *pki;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // server-a from ca, nothing else asked for.
  TlsServerConfig Server() const {
    return {.cert_file = Path("server.crt"), .key_file = Path("server.key")};
  }

 private:
  TestPki() {
    char tmpl[] = "/tmp/tallyjet-tls-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const Ran made = Shell(fmt::format("sh {}/tests/tls/make-pki.sh {} {}",
                                       TALLYJET_SOURCE_DIR, dir_, kServerIp));
    EXPECT_EQ(made.status, 0) << made.output;
    // The directory goes with the program: make-pki.sh's files only.
    atexit([] { Shell("rm -rf " + Shared().dir_); });
  }

  std::string dir_;
};

// The exporter's loop on a thread of its own, serving TLS from `tls` on
// 127.0.11.1 at a free port.
class TlsExporter {
 public:
  explicit TlsExporter(const TlsServerConfig& tls, ExporterConfig config = DefaultConfig())
      : config_(std::move(config)) {
    Result<std::unique_ptr<TlsContext>> context = TlsContext::Load(tls);
    EXPECT_TRUE(context.ok()) << context.error().message();
    if (context.ok()) server_.UseWeb({.config = {}, .tls = std::move(*context)});
    EXPECT_TRUE(snmp_.Open().ok());
    EXPECT_TRUE(server_.Listen({boost::asio::ip::make_address(kServerIp), 0}).ok());
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TlsExporter() {
    boost::asio::post(io_, [this] {
      server_.Stop();
      snmp_.Stop();
      io_.stop();
    });
    thread_.join();
  }

  uint16_t port() const { return server_.port(); }

  // Puts `web` in force on the loop, as a reload does, and returns once it
  // is.
  void Use(WebFront web) {
    std::promise<void> used;
    boost::asio::post(io_, [&] {
      server_.UseWeb(std::move(web));
      used.set_value();
    });
    used.get_future().wait();
  }

  std::string Address() const { return fmt::format("{}:{}", kServerIp, port()); }

  // A curl command that GETs `path` over HTTPS, trusting ca, printing the
  // status code; `extra` goes before the URL.
  std::string Curl(const std::string& path, const std::string& extra = "") const {
    return fmt::format(
        "curl -sS --noproxy '*' --max-time 10 -o /dev/null -w '%{{http_code}}' "
        "--cacert {} {} https://{}{}",
        TestPki::Shared().Path("ca.crt"), extra, Address(), path);
  }

  // An `openssl s_client` command that makes a handshake and prints what
  // it agreed on (-brief); `extra` adds its options.
  std::string SClient(const std::string& extra = "") const {
    return fmt::format("openssl s_client -brief -connect {} -CAfile {} -verify_return_error {}",
                       Address(), TestPki::Shared().Path("ca.crt"), extra);
  }

 private:
  const LiveConfig config_;
  boost::asio::io_context io_;
  AsyncSnmp snmp_{io_, {}};
  ExporterStats stats_;
  ProbeRunner probes_{io_, config_, snmp_, *SystemClock(), stats_};
  HttpServer server_{io_, config_, probes_, stats_, snmp_};
  std::thread thread_;
};

}  // namespace tallyjet::exporter::tls_test

#endif  // TALLYJET_CONNECTOR_EXPORTER_TLS_TEST_SUPPORT_H_
