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
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connector/exporter/config.h"
#include "connector/exporter/http_server_test_support.h"
#include "connector/exporter/tls_context.h"
#include "connector/exporter/web_config.h"
#include "connector/exporter/web_front.h"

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

// A web front of TLS from `tls`, its context loaded (the test fails when
// it cannot be).
inline WebFront TlsFront(const TlsServerConfig& tls) {
  Result<std::unique_ptr<TlsContext>> context = TlsContext::Load(tls);
  EXPECT_TRUE(context.ok()) << context.error().message();
  return {.config = {.tls = tls}, .tls = context.ok() ? std::move(*context) : nullptr};
}

// The exporter (http_server_test_support.h) serving TLS from `tls` on
// 127.0.11.1 at a free port, with curl and `openssl s_client` commands to
// reach it.
class TlsExporter : public http_test::Exporter {
 public:
  explicit TlsExporter(const TlsServerConfig& tls, ExporterConfig config = DefaultConfig())
      : Exporter(std::move(config), TlsFront(tls), kServerIp) {}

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
};

}  // namespace tallyjet::exporter::tls_test

#endif  // TALLYJET_CONNECTOR_EXPORTER_TLS_TEST_SUPPORT_H_
