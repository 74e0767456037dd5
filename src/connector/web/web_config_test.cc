/*
 * Feeds small YAML texts to the web config reader and checks the values, the defaults and the full
 * text of the errors. The fixture puts empty certificate, key and CA files in a scratch directory,
 * so the reader can open what the texts name, and Parse uses that directory as the base for
 * relative paths. Two tests go through LoadWebConfig with a real path, one present and one absent;
 * the others that use the fixture parse text directly. The bcrypt and header line helpers are
 * tested at the end without the fixture.
 */
#include "connector/web/web_config.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scratch_dir.h"

namespace tallyjet::web {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The bcrypt hash of "secret" at cost 4.
constexpr char kHash[] = "$2b$04$9Hf8293Pui0b5M1H1lbknOvagFih7WTIj/bU6PUwHlB8ZyUuuD47.";

// A directory of its own with the files a TLS config names (their content
// is the TLS front's business, not the reader's).
class WebConfigTest : public ::testing::Test {
 protected:
  // The reader tries to open the files a TLS section names, so they must exist before a text is
  // parsed. Without them the rows about other TLS faults would stop at "cannot open".
  void SetUp() override {
    for (const char* name : {"server.crt", "server.key", "ca.crt"}) Write(name, "");
  }

  std::string Write(const std::string& name, const std::string& text) {
    return scratch_.Write(name, text);
  }

  // The name web.yml appears in error texts only; no such file is needed, as the text is passed
  // in. Relative names in the text resolve against dir_.
  Result<WebConfig> Parse(const std::string& text) {
    return ParseWebConfig(text, "web.yml", dir_);
  }

  // Must be declared before dir_, which is initialised from it: members are built in the order of
  // their declaration.
  const testing::ScratchDir scratch_{"web_config_test"};
  const std::string dir_ = scratch_.path();
};

TEST_F(WebConfigTest, ReadsEveryKey) {
  // The certificate path is relative and the key path absolute, so the run shows that the first is
  // joined to the config's folder and the second kept. fmt fills the three {} with the directory
  // and twice the hash; a literal brace in this text would have to be doubled.
  const std::string path = Write("web.yml", fmt::format(R"(
tls_server_config:
  cert_file: server.crt
  key_file: {}/server.key
  client_auth_type: RequireAndVerifyClientCert
  client_ca_file: ca.crt
  min_version: TLS13
  max_version: TLS13
  cipher_suites:
    - TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384
    - TLS_AES_128_GCM_SHA256
    - TLS_RSA_WITH_AES_128_CBC_SHA
  prefer_server_cipher_suites: false
http_server_config:
  http2: false
  headers:
    X-Frame-Options: deny
    Content-Security-Policy: "default-src 'self'"
    X-XSS-Protection: ""
basic_auth_users:
  prometheus: "{}"
  alice: "{}"
)",
                                                        dir_, kHash, kHash));
  Result<WebConfig> w = LoadWebConfig(path);
  // Ends the test on failure, as the lines below read the value through w->, which a failed result
  // does not have.
  ASSERT_TRUE(w.ok()) << w.error().message();
  ASSERT_TRUE(w->tls.has_value());
  EXPECT_EQ(w->tls->cert_file, dir_ + "/server.crt");
  EXPECT_EQ(w->tls->key_file, dir_ + "/server.key");
  EXPECT_EQ(w->tls->client_auth, ClientAuth::kRequireAndVerifyClientCert);
  EXPECT_EQ(w->tls->client_ca_file, dir_ + "/ca.crt");
  // TLS13 differs from the default minimum, TLS12, so this shows that the key was read; TLS13 as
  // the maximum equals its default and cannot show as much.
  EXPECT_EQ(w->tls->min_version, TlsVersion::kTls13);
  EXPECT_EQ(w->tls->max_version, TlsVersion::kTls13);
  // The TLS 1.3 suite changes nothing: the list is for TLS 1.2 and older.
  EXPECT_THAT(w->tls->cipher_suites,
              ElementsAre("ECDHE-RSA-AES256-GCM-SHA384", "AES128-SHA"));
  EXPECT_FALSE(w->tls->prefer_server_cipher_suites);
  // A blank value sets nothing; the rest keep the file's order.
  EXPECT_THAT(w->headers, ElementsAre(Pair("X-Frame-Options", "deny"),
                                      Pair("Content-Security-Policy",
                                           "default-src 'self'")));
  // The map sorts by user name, so alice comes first although the file lists prometheus before
  // her.
  EXPECT_THAT(w->basic_auth_users,
              ElementsAre(Pair("alice", kHash), Pair("prometheus", kHash)));
}

TEST_F(WebConfigTest, DefaultsAreTheSharedFormats) {
  // Gives just the pair that TLS requires, so the values checked below come from the initialisers
  // of TlsServerConfig.
  Result<WebConfig> w = Parse("tls_server_config: {cert_file: server.crt, key_file: server.key}");
  ASSERT_TRUE(w.ok()) << w.error().message();
  ASSERT_TRUE(w->tls.has_value());
  EXPECT_EQ(w->tls->client_auth, ClientAuth::kNoClientCert);
  EXPECT_EQ(w->tls->client_ca_file, "");
  EXPECT_EQ(w->tls->min_version, TlsVersion::kTls12);
  EXPECT_EQ(w->tls->max_version, TlsVersion::kTls13);
  EXPECT_THAT(w->tls->cipher_suites, IsEmpty());
  EXPECT_TRUE(w->tls->prefer_server_cipher_suites);
}

TEST_F(WebConfigTest, NothingGivenIsPlainHttpForAnyone) {
  // The second text gives its sections as null rather than as maps. The third has a TLS section
  // with a valid key but no certificate: it is read without a fault, yet TLS stays off.
  for (const char* text : {"", "tls_server_config:\nhttp_server_config:\n",
                           "tls_server_config: {min_version: TLS13}",
                           "basic_auth_users: {}"}) {
    SCOPED_TRACE(text);
    Result<WebConfig> w = Parse(text);
    ASSERT_TRUE(w.ok()) << w.error().message();
    EXPECT_FALSE(w->tls.has_value());
    EXPECT_THAT(w->headers, IsEmpty());
    EXPECT_THAT(w->basic_auth_users, IsEmpty());
  }
}

TEST_F(WebConfigTest, ReadsTheFiveClientAuthTypes) {
  // Six rows for five policies, because RequireClientCert is a second name for
  // RequireAnyClientCert.
  const struct {
    const char* name;
    ClientAuth want;
  } rows[] = {
      {"NoClientCert", ClientAuth::kNoClientCert},
      {"RequestClientCert", ClientAuth::kRequestClientCert},
      {"RequireAnyClientCert", ClientAuth::kRequireAnyClientCert},
      {"RequireClientCert", ClientAuth::kRequireAnyClientCert},
      {"VerifyClientCertIfGiven", ClientAuth::kVerifyClientCertIfGiven},
      {"RequireAndVerifyClientCert", ClientAuth::kRequireAndVerifyClientCert},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The two verifying types need a CA file and NoClientCert refuses one, so no single text suits
    // every row. The two types between them accept a CA file without needing it and get one here
    // too.
    const bool ca = row.want != ClientAuth::kNoClientCert;
    Result<WebConfig> w = Parse(fmt::format(
        "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
        "  client_auth_type: {}\n{}",
        row.name, ca ? "  client_ca_file: ca.crt\n" : ""));
    ASSERT_TRUE(w.ok()) << w.error().message();
    EXPECT_EQ(w->tls->client_auth, row.want);
  }
}

// Each text holds one fault and is compared with the whole message, so a change of wording, line
// or quoting shows up here. The row with alice: hunter2 also shows that the refused value is not
// repeated, and the one with a line break in key_file that the path is printed with \x0a, which
// keeps the error on one line.
TEST_F(WebConfigTest, ErrorsNameFileLineAndKey) {
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  const struct {
    std::string text;
    std::string want;
  } rows[] = {
      {"- a\n", "web.yml:1: the web config must be a map of keys"},
      {"basic_auth_users: {}\nlisten: x\n", "web.yml:2: unknown key \"listen\" in the web config"},
      {"rate_limit: {interval: 1s, burst: 20}\n", "web.yml:1: rate_limit is not supported"},
      {"http_server_config: {}\nhttp_server_config: {}\n",
       "web.yml:2: duplicate key \"http_server_config\" in the web config"},
      {"tls_server_config: [a]\n", "web.yml:1: tls_server_config must be a map"},
      {tls + "  certfile: x\n", "web.yml:4: unknown key \"certfile\" in tls_server_config"},
      {tls + "  client_allowed_sans: [a]\n",
       "web.yml:4: tls_server_config.client_allowed_sans is not supported"},
      {tls + "  curve_preferences: [X25519]\n",
       "web.yml:4: tls_server_config.curve_preferences is not supported"},
      {"tls_server_config:\n  cert: PEM\n", "web.yml:2: tls_server_config.cert is not supported"},
      {"tls_server_config:\n  cert_file: server.crt\n",
       "web.yml:2: tls_server_config needs both cert_file and key_file"},
      {"tls_server_config:\n  key_file: server.key\n",
       "web.yml:2: tls_server_config needs both cert_file and key_file"},
      {"tls_server_config:\n  client_auth_type: RequireAndVerifyClientCert\n",
       "web.yml:2: tls_server_config needs both cert_file and key_file"},
      {"tls_server_config:\n  cert_file: \"\"\n  key_file: server.key\n",
       "web.yml:2: tls_server_config.cert_file must be a file name"},
      {"tls_server_config:\n  cert_file: server.crt\n  key_file: gone.key\n",
       fmt::format("web.yml:3: tls_server_config.key_file: cannot open {}/gone.key", dir_)},
      {"tls_server_config:\n  cert_file: server.crt\n  key_file: \"/gone\\n.key\"\n",
       "web.yml:3: tls_server_config.key_file: cannot open /gone\\x0a.key"},
      {tls + "  client_auth_type: RequireAndVerifyClientCert\n",
       "web.yml:4: tls_server_config.client_ca_file is missing: "
       "RequireAndVerifyClientCert verifies client certificates"},
      {tls + "  client_auth_type: VerifyClientCertIfGiven\n",
       "web.yml:4: tls_server_config.client_ca_file is missing: "
       "VerifyClientCertIfGiven verifies client certificates"},
      {tls + "  client_ca_file: ca.crt\n",
       "web.yml:4: tls_server_config.client_ca_file needs a client_auth_type "
       "other than NoClientCert"},
      {tls + "  client_auth_type: requireandverifyclientcert\n",
       "web.yml:4: tls_server_config.client_auth_type must be NoClientCert, "
       "RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven or "
       "RequireAndVerifyClientCert"},
      {tls + "  min_version: TLS1.2\n",
       "web.yml:4: tls_server_config.min_version must be TLS10, TLS11, TLS12 or TLS13"},
      {tls + "  min_version: TLS13\n  max_version: TLS12\n",
       "web.yml:4: tls_server_config.min_version is above max_version"},
      {tls + "  max_version: TLS11\n",
       "web.yml:4: tls_server_config.min_version is above max_version"},
      {tls + "  cipher_suites: TLS_AES_128_GCM_SHA256\n",
       "web.yml:4: tls_server_config.cipher_suites must be a list of cipher suites"},
      {tls + "  cipher_suites:\n    - TLS_AES_128_GCM_SHA256\n    - ECDHE-RSA-AES128-SHA\n",
       "web.yml:6: tls_server_config.cipher_suites: unknown cipher suite "
       "\"ECDHE-RSA-AES128-SHA\""},
      {tls + "  cipher_suites: [TLS_RSA_WITH_RC4_128_SHA]\n",
       "web.yml:4: tls_server_config.cipher_suites: unknown cipher suite "
       "\"TLS_RSA_WITH_RC4_128_SHA\""},
      {tls + "  prefer_server_cipher_suites: yes\n",
       "web.yml:4: tls_server_config.prefer_server_cipher_suites must be true or false"},
      {"http_server_config:\n  http2: maybe\n",
       "web.yml:2: http_server_config.http2 must be true or false"},
      {"http_server_config:\n  header: {}\n",
       "web.yml:2: unknown key \"header\" in http_server_config"},
      {"http_server_config:\n  headers:\n    Server: tallyjet\n",
       "web.yml:3: http_server_config.headers: header \"Server\" cannot be set"},
      {"http_server_config:\n  headers:\n    x-frame-options: deny\n",
       "web.yml:3: http_server_config.headers: header \"x-frame-options\" cannot be set"},
      {"http_server_config:\n  headers:\n    X-Frame-Options: DENY\n",
       "web.yml:3: http_server_config.headers.X-Frame-Options must be deny or sameorigin"},
      {"http_server_config:\n  headers:\n    X-Content-Type-Options: sniff\n",
       "web.yml:3: http_server_config.headers.X-Content-Type-Options must be nosniff"},
      {"http_server_config:\n  headers:\n    Content-Security-Policy: \"a\\r\\nSet-Cookie: b\"\n",
       "web.yml:3: http_server_config.headers.Content-Security-Policy must be one "
       "line of text"},
      {"basic_auth_users: [alice]\n", "web.yml:1: basic_auth_users must be a map of user names"},
      {"basic_auth_users:\n  alice: hunter2\n",
       "web.yml:2: basic_auth_users.alice must be a bcrypt hash ($2a$, $2b$ or $2y$, "
       "cost 04 to 31, 60 characters)"},
      {"basic_auth_users:\n  \"a:b\": x\n",
       "web.yml:2: basic_auth_users: a user name holds no ':' and no control character"},
      {fmt::format("basic_auth_users: {{alice: \"{}\", alice: \"{}\"}}\n", kHash, kHash),
       "web.yml:1: duplicate key \"alice\" in basic_auth_users"},
      {"tls_server_config: {\n", "web.yml:2: end of map flow not found"},
  };
  for (const auto& row : rows) {
    // The rows have no names, so a failure is told apart by the text that was parsed.
    SCOPED_TRACE(row.text);
    Result<WebConfig> w = Parse(row.text);
    // An accepted text has no error to read below, so the test stops at that row and the rows
    // after it do not run.
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(), row.want);
  }
}

TEST_F(WebConfigTest, MissingFileIsOneLine) {
  // Needs LoadWebConfig, as Parse never opens a config file. The expected message has no line
  // number, because no text was read that a line could point into.
  Result<WebConfig> w = LoadWebConfig(dir_ + "/none.yml");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message(), dir_ + "/none.yml: cannot open the file");
}

TEST(IsBcryptHash, TakesTheThreeBcryptPrefixesAndTheirCosts) {
  // Cuts off "$2b$04", the first 6 of the 60 characters, and keeps 54. Adding another prefix and
  // cost of 6 characters gives 60 again, so those rows can be refused for the changed part alone,
  // not for their length.
  const std::string tail = std::string(kHash).substr(6);  // "$" and 53 characters
  // The length rows miss by one on either side: 6 + 53 = 59 and 6 + 54 + 1 = 61. The row ending in
  // '!' has 7 + 52 + 1 = 60 characters, so only the alphabet check can refuse it. "1a" fails as a
  // digit, while "03" and "32" are digits but fall outside the range of costs.
  const struct {
    std::string hash;
    bool want;
  } rows[] = {
      {kHash, true},
      {"$2a$04" + tail, true},
      {"$2y$31" + tail, true},
      {"$2x$10" + tail, false},  // the old broken variant libcrypt may lack
      {"$2b$03" + tail, false},
      {"$2b$32" + tail, false},
      {"$2b$1a" + tail, false},
      {"$2b$10" + tail.substr(0, 53), false},
      {"$2b$10" + tail + "A", false},
      {"$2b$10$" + std::string(52, 'a') + "!", false},
      {"$6$salt$hash", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hash);
    EXPECT_EQ(IsBcryptHash(row.hash), row.want);
  }
}

TEST(HeaderLines, OneLinePerHeaderInOrder) {
  // Comparing the whole string also shows that no blank line follows the last header.
  EXPECT_EQ(HeaderLines({{"X-Frame-Options", "deny"},
                         {"X-Content-Type-Options", "nosniff"}}),
            "X-Frame-Options: deny\r\nX-Content-Type-Options: nosniff\r\n");
  // Without headers the result must be empty: a stray CR LF would end an answer's head too early.
  EXPECT_EQ(HeaderLines({}), "");
}

}  // namespace
}  // namespace tallyjet::web
