// TlsContext: Load's refusals, one line naming the file and the fault and
// never a key's content; the rules between the config's fields refused by
// the web config's reader before a context is built; the looks at the
// files again, on a fake clock, that serve a renewed pair and keep the one
// in use when the change does not build.
#include "connector/web/tls_context.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "connector/web/web_front.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/scratch_dir.h"
#include "testing/tls_test_support.h"

namespace tallyjet::web {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::ScratchDir;
using tls_test::Install;
using tls_test::Shell;
using tls_test::TestPki;
using Context = std::shared_ptr<boost::asio::ssl::context>;

// The subject of the certificate `context` serves, as "/CN=...".
std::string Subject(const Context& context) {
  X509* cert = SSL_CTX_get0_certificate(context->native_handle());
  if (cert == nullptr) return "";
  char name[256];
  return X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
}

TEST(TlsContext, LoadsAGoodPair) {
  const TestPki& pki = TestPki::Shared();
  FakeClock clock(std::chrono::system_clock::now());
  TlsServerConfig tls = pki.Server();
  tls.client_auth = ClientAuth::kRequireAndVerifyClientCert;
  tls.client_ca_file = pki.Path("ca.crt");
  tls.cipher_suites = {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384"};
  Result<std::unique_ptr<TlsContext>> loaded = TlsContext::Load(tls, clock);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  const Context context = (*loaded)->ForNewConnection();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(Subject(context), "/CN=server-a");
}

TEST(TlsContext, RefusesWithOneLineNamingTheFault) {
  const TestPki& pki = TestPki::Shared();
  const std::string garbage = pki.Path("garbage.txt");
  ASSERT_EQ(Shell("echo 'not a certificate' >" + garbage).status, 0);
  struct Row {
    std::function<void(TlsServerConfig&)> change;
    std::string error;
  } rows[] = {
      {[&](TlsServerConfig& c) { c.cert_file = pki.Path("missing.crt"); },
       "TLS certificate " + pki.Path("missing.crt") +
           ": No such file or directory"},
      {[&](TlsServerConfig& c) { c.cert_file = garbage; },
       "TLS certificate " + garbage + ": no start line"},
      {[&](TlsServerConfig& c) { c.key_file = pki.Path("missing.key"); },
       "TLS key " + pki.Path("missing.key") + ": No such file or directory"},
      {[&](TlsServerConfig& c) { c.key_file = pki.Path("server.crt"); },
       "TLS key " + pki.Path("server.crt") + ": unsupported"},
      {[&](TlsServerConfig& c) { c.key_file = pki.Path("renewed.key"); },
       "TLS key " + pki.Path("renewed.key") + " does not match certificate " +
           pki.Path("server.crt")},
      {[&](TlsServerConfig& c) {
         c.client_auth = ClientAuth::kVerifyClientCertIfGiven;
         c.client_ca_file = garbage;
       },
       "TLS client CA " + garbage + ": no certificate in it"},
      {[&](TlsServerConfig& c) {
         c.client_auth = ClientAuth::kRequireAndVerifyClientCert;
         c.client_ca_file = pki.Path("missing-ca.crt");
       },
       "TLS client CA " + pki.Path("missing-ca.crt") +
           ": No such file or directory"},
      {[](TlsServerConfig& c) {
         c.cipher_suites = {"ECDHE-ECDSA-AES128-GCM-SHA256", "TLS_RSA_WITH_RC4_128_SHA"};
       },
       "TLS cipher suite TLS_RSA_WITH_RC4_128_SHA is not known to OpenSSL"},
      {[](TlsServerConfig& c) { c.cipher_suites = {"AES128-SHA:NULL-MD5"}; },
       "TLS cipher suite AES128-SHA:NULL-MD5 is not known to OpenSSL"},
  };
  FakeClock clock(std::chrono::system_clock::now());
  for (const Row& row : rows) {
    TlsServerConfig tls = pki.Server();
    row.change(tls);
    Result<std::unique_ptr<TlsContext>> loaded = TlsContext::Load(tls, clock);
    ASSERT_FALSE(loaded.ok()) << row.error;
    EXPECT_EQ(loaded.error().message(), row.error);
  }
}

// The rules between the config's fields are the reader's alone: with
// certificates that would load, the web front still refuses these files
// with the reader's line, before any context is built.
TEST(TlsContext, RulesBetweenFieldsAreRefusedByTheReaderWithTheLine) {
  const TestPki& pki = TestPki::Shared();
  const std::string pair =
      fmt::format("tls_server_config:\n  cert_file: {}\n  key_file: {}\n",
                  pki.Path("server.crt"), pki.Path("server.key"));
  const struct {
    std::string tail;
    std::string error;  // after "<file>:"
  } rows[] = {
      {"  client_auth_type: RequireAndVerifyClientCert\n",
       "4: tls_server_config.client_ca_file is missing: "
       "RequireAndVerifyClientCert verifies client certificates"},
      {"  client_auth_type: VerifyClientCertIfGiven\n",
       "4: tls_server_config.client_ca_file is missing: "
       "VerifyClientCertIfGiven verifies client certificates"},
      {"  min_version: TLS13\n  max_version: TLS12\n",
       "4: tls_server_config.min_version is above max_version"},
  };
  ScratchDir dir("tls_context_test");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    const std::string path = dir.Write("web.yml", pair + row.tail);
    Result<WebFront> front = LoadWebFront(path);
    ASSERT_FALSE(front.ok());
    EXPECT_EQ(front.error().message(), path + ":" + row.error);
  }
  // The same file with what the rule asks for is served.
  const std::string path = dir.Write(
      "web.yml",
      pair + "  client_auth_type: VerifyClientCertIfGiven\n  client_ca_file: " +
          pki.Path("ca.crt") + "\n");
  Result<WebFront> front = LoadWebFront(path);
  ASSERT_TRUE(front.ok()) << front.error().message();
  EXPECT_NE(front->tls, nullptr);
}

// A context over a certificate and key of its own folder, which a test
// replaces as a renewal does, on a fake clock.
class TlsReload : public ::testing::Test {
 protected:
  void SetUp() override { Begin(); }

  // Puts server-a's pair in place and loads a context from it.
  void Begin() {
    Install(pki_.Path("server.crt"), cert_);
    Install(pki_.Path("server.key"), key_);
    TlsServerConfig tls;
    tls.cert_file = cert_;
    tls.key_file = key_;
    Result<std::unique_ptr<TlsContext>> loaded = TlsContext::Load(tls, clock_);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    tls_ = std::move(*loaded);
  }

  // The context a connection gets after `wait` more of the clock.
  Context After(std::chrono::nanoseconds wait) {
    clock_.Advance(wait);
    return tls_->ForNewConnection();
  }

  const TestPki& pki_ = TestPki::Shared();
  ScratchDir dir_{"tls_reload"};
  const std::string cert_ = dir_.path() + "/tls.crt";
  const std::string key_ = dir_.path() + "/tls.key";
  FakeClock clock_{std::chrono::system_clock::now()};
  std::unique_ptr<TlsContext> tls_;
};

TEST_F(TlsReload, ARenewedPairIsBuiltAtTheFirstConnectionAfterTheInterval) {
  LogCapture log(tjlog::Level::kSupport);
  const Context first = tls_->ForNewConnection();
  Install(pki_.Path("renewed.crt"), cert_);
  Install(pki_.Path("renewed.key"), key_);
  // Files are not looked at again before the interval has passed.
  EXPECT_EQ(After(TlsContext::kCheckInterval - std::chrono::nanoseconds(1)),
            first);
  const Context renewed = After(std::chrono::nanoseconds(1));
  EXPECT_NE(renewed, first);
  EXPECT_EQ(Subject(renewed), "/CN=server-b");
  // Nothing changed since: the same context, not one built again.
  EXPECT_EQ(After(TlsContext::kCheckInterval), renewed);
  EXPECT_EQ(After(10 * TlsContext::kCheckInterval), renewed);
  EXPECT_THAT(log.Messages(),
              ElementsAre("SUPPORT: TLS certificate " + cert_ + " read again"));
}

TEST_F(TlsReload, AChangeThatDoesNotBuildKeepsTheContextInUseAndIsSaidOnce) {
  const struct {
    const char* name;
    std::function<void()> change;
    std::string error;
  } rows[] = {
      {"a key of another certificate",
       [&] { Install(pki_.Path("renewed.key"), key_); },
       "TLS key " + key_ + " does not match certificate " + cert_},
      {"the certificate removed", [&] { Shell("rm " + cert_); },
       "TLS certificate " + cert_ + ": No such file or directory"},
      {"a certificate that is not one",
       [&] {
         ASSERT_EQ(Shell("echo 'not a certificate' >" + cert_).status, 0);
       },
       "TLS certificate " + cert_ + ": no start line"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Begin();
    const Context first = tls_->ForNewConnection();
    LogCapture log(tjlog::Level::kSupport);
    row.change();
    EXPECT_EQ(After(TlsContext::kCheckInterval), first);
    EXPECT_EQ(After(TlsContext::kCheckInterval), first);
    EXPECT_THAT(log.Messages(),
                ElementsAre("ERROR: TLS files changed but are not served: " +
                            row.error + "; keeping the previous ones"));
    // Mended, the pair is built again and served.
    log.Clear();
    Install(pki_.Path("renewed.crt"), cert_);
    Install(pki_.Path("renewed.key"), key_);
    const Context mended = After(TlsContext::kCheckInterval);
    EXPECT_NE(mended, first);
    EXPECT_EQ(Subject(mended), "/CN=server-b");
    EXPECT_THAT(log.Messages(), ElementsAre("SUPPORT: TLS certificate " +
                                            cert_ + " read again"));
  }
}

}  // namespace
}  // namespace tallyjet::web
