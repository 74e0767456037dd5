// What the TLS tests share: the certificates tests/tls/make-pki.sh makes
// at test time (TestPki), for a server on 127.0.11.1; a shell command's
// exit status and output (Shell); a web front of TLS (TlsFront), on the
// system clock or a test's fake one; a renewal of a file in place
// (Install). The exporter serving TLS is http_server_test_support.h's
// TlsExporter. Tests only.
//
//   const TestPki& pki = TestPki::Shared();
//   testing::FakeClock clock(std::chrono::system_clock::now());
//   WebFront front = TlsFront(pki.Server(), clock);
//   Install(pki.Path("renewed.crt"), cert);
//   clock.Advance(TlsContext::kCheckInterval);  // the next connection sees it
//   Ran r = Shell("openssl x509 -noout -in " + pki.Path("server.crt"));
#ifndef TALLYJET_TESTING_TLS_TEST_SUPPORT_H_
#define TALLYJET_TESTING_TLS_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connector/web/tls_context.h"
#include "connector/web/web_config.h"
#include "connector/web/web_front.h"
#include "utils/clock.h"

namespace tallyjet::web::tls_test {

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
    TlsServerConfig tls;
    tls.cert_file = Path("server.crt");
    tls.key_file = Path("server.key");
    return tls;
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

// Replaces the file `to` with `from`'s content as a renewal does: a new
// file moved into place (the test fails when it cannot be).
inline void Install(const std::string& from, const std::string& to) {
  const Ran r =
      Shell(fmt::format("cp {0} {1}.new && mv {1}.new {1}", from, to));
  ASSERT_EQ(r.status, 0) << r.output;
}

// A web front of TLS from `tls`, its context loaded on `clock` (the test
// fails when it cannot be); `clock` must outlive the front.
inline WebFront TlsFront(const TlsServerConfig& tls,
                         Clock& clock = *SystemClock()) {
  Result<std::unique_ptr<TlsContext>> context = TlsContext::Load(tls, clock);
  EXPECT_TRUE(context.ok()) << context.error().message();
  WebFront front;
  front.config.tls = tls;
  if (context.ok()) front.tls = std::move(*context);
  return front;
}

}  // namespace tallyjet::web::tls_test

#endif  // TALLYJET_TESTING_TLS_TEST_SUPPORT_H_
