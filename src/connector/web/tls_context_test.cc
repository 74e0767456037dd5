// TlsContext::Load's refusals: one line naming the file and the fault,
// never a key's content.
#include "connector/web/tls_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/tls_test_support.h"

namespace tallyjet::web {
namespace {

using tls_test::Shell;
using tls_test::TestPki;

TEST(TlsContext, LoadsAGoodPair) {
  const TestPki& pki = TestPki::Shared();
  TlsServerConfig tls = pki.Server();
  tls.client_auth = ClientAuth::kRequireAndVerifyClientCert;
  tls.client_ca_file = pki.Path("ca.crt");
  tls.cipher_suites = {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384"};
  Result<std::unique_ptr<TlsContext>> loaded = TlsContext::Load(tls);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_NE((*loaded)->ForNewConnection(), nullptr);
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
       "TLS certificate " + pki.Path("missing.crt") + ": No such file or directory"},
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
       "TLS client CA " + pki.Path("missing-ca.crt") + ": No such file or directory"},
      {[](TlsServerConfig& c) { c.client_auth = ClientAuth::kRequireAndVerifyClientCert; },
       "TLS client_auth_type RequireAndVerifyClientCert needs a client_ca_file"},
      {[](TlsServerConfig& c) { c.client_auth = ClientAuth::kVerifyClientCertIfGiven; },
       "TLS client_auth_type VerifyClientCertIfGiven needs a client_ca_file"},
      {[](TlsServerConfig& c) {
         c.min_version = TlsVersion::kTls13;
         c.max_version = TlsVersion::kTls12;
       },
       "TLS min_version is above max_version"},
      {[](TlsServerConfig& c) {
         c.cipher_suites = {"ECDHE-ECDSA-AES128-GCM-SHA256", "TLS_RSA_WITH_RC4_128_SHA"};
       },
       "TLS cipher suite TLS_RSA_WITH_RC4_128_SHA is not known to OpenSSL"},
      {[](TlsServerConfig& c) { c.cipher_suites = {"AES128-SHA:NULL-MD5"}; },
       "TLS cipher suite AES128-SHA:NULL-MD5 is not known to OpenSSL"},
  };
  for (const Row& row : rows) {
    TlsServerConfig tls = pki.Server();
    row.change(tls);
    Result<std::unique_ptr<TlsContext>> loaded = TlsContext::Load(tls);
    ASSERT_FALSE(loaded.ok()) << row.error;
    EXPECT_EQ(loaded.error().message(), row.error);
  }
}

}  // namespace
}  // namespace tallyjet::web
