// The web config's basic authentication and headers through the real HTTP
// server: exporters on 127.0.10.1 to 127.0.10.3, a scripted printer on
// 127.0.10.10, clients from 127.0.10.20 and up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/http_server_test_support.h"
#include "testing/exposition_check.h"

namespace tallyjet::exporter::http_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tallyjet::testing::ParseExposition;

constexpr char kRight[] = "Authorization: Basic cHJvbWV0aGV1czpzZWNyZXQ=\r\n";  // prometheus:secret
constexpr char kWrong[] = "Authorization: Basic cHJvbWV0aGV1czp3cm9uZw==\r\n";  // prometheus:wrong
constexpr char kChallenge[] = "\r\nWWW-Authenticate: Basic realm=\"tallyjet\"\r\n";

web::WebConfig AuthWebConfig() {
  web::WebConfig web;
  // The bcrypt hash of "secret" at cost 4.
  web.basic_auth_users.emplace(
      "prometheus", "$2b$04$9Hf8293Pui0b5M1H1lbknOvagFih7WTIj/bU6PUwHlB8ZyUuuD47.");
  web.headers = {{"X-Frame-Options", "deny"},
                 {"Content-Security-Policy", "default-src 'self'"}};
  return web;
}

std::string Request(const std::string& method, const std::string& target,
                    const std::string& authorization) {
  return method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + authorization +
         "Connection: close\r\n\r\n";
}

TEST(HttpAuth, EveryPathAsksAndEveryAnswerCarriesTheHeaders) {
  auto agent = StartAgent("127.0.10.10", Printer("x"));
  Exporter exporter(TestConfig(), {.config = AuthWebConfig()}, "127.0.10.1");
  const struct {
    std::string method;
    std::string target;
    int status;  // with the right password
  } rows[] = {
      {"GET", "/", 200},
      {"GET", "/metrics", 200},
      {"GET", "/probe?target=127.0.10.10", 200},
      {"GET", "/view?target=127.0.10.10", 200},
      {"GET", "/nothing", 404},
      {"POST", "/probe?target=127.0.10.10", 405},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.target);
    for (const char* given : {"", kWrong, "Authorization: Basic !!!!\r\n"}) {
      const std::string refused =
          exporter.Exchange(Request(row.method, row.target, given), "127.0.10.20");
      EXPECT_THAT(refused, StartsWith("HTTP/1.1 401 Unauthorized\r\n"));
      EXPECT_THAT(refused, HasSubstr(kChallenge));
      EXPECT_THAT(refused, HasSubstr("\r\nX-Frame-Options: deny\r\n"));
      EXPECT_THAT(refused, Not(HasSubstr("tallyjet_up")));
    }
    const std::string served =
        exporter.Exchange(Request(row.method, row.target, kRight), "127.0.10.21");
    EXPECT_THAT(served, StartsWith(fmt::format("HTTP/1.1 {} ", row.status)));
    EXPECT_THAT(served, Not(HasSubstr("WWW-Authenticate")));
    EXPECT_THAT(served, HasSubstr("\r\nX-Frame-Options: deny\r\n"
                                  "Content-Security-Policy: default-src 'self'\r\n"));
  }
  // A malformed request is refused before anyone is asked, headers still set.
  const std::string bad = exporter.Exchange("GET / HTTP/1.1\r\nHost x\r\n\r\n");
  EXPECT_THAT(bad, StartsWith("HTTP/1.1 400 "));
  EXPECT_THAT(bad, HasSubstr("\r\nX-Frame-Options: deny\r\n"));
}

TEST(HttpAuth, ScrapesOnAKeptConnectionCostOneBcrypt) {
  Exporter exporter(TestConfig(), {.config = AuthWebConfig()}, "127.0.10.2");
  tcp::socket s = exporter.Connect("127.0.10.22");
  beast::flat_buffer buffer;
  std::string last;
  for (int i = 0; i < 5; ++i) {
    http::request<http::empty_body> req(http::verb::get, "/metrics", 11);
    req.set(http::field::host, "x");
    req.set(http::field::authorization, "Basic cHJvbWV0aGV1czpzZWNyZXQ=");
    http::write(s, req);
    http::response<http::string_body> res;
    http::read(s, buffer, res);
    ASSERT_EQ(res.result_int(), 200u);
    last = res.body();
  }
  EXPECT_TRUE(ParseExposition(last).ok());
  EXPECT_THAT(last, HasSubstr("\ntallyjet_exporter_basic_auth_bcrypt_runs_total 1\n"));
  EXPECT_THAT(last, HasSubstr("\ntallyjet_exporter_basic_auth_refusals_total{code=\"401\"} 0\n"));
}

TEST(HttpAuth, ABurstOfWrongPasswordsHoldsBackOnlyItsAddress) {
  Exporter exporter(TestConfig(), {.config = AuthWebConfig()}, "127.0.10.3");
  for (int i = 0; i < web::FailureThrottle::kBurst; ++i) {
    ASSERT_THAT(exporter.Exchange(Request("GET", "/", kWrong), "127.0.10.23"),
                StartsWith("HTTP/1.1 401 "));
  }
  const std::string held = exporter.Exchange(Request("GET", "/", kRight), "127.0.10.23");
  EXPECT_THAT(held, StartsWith("HTTP/1.1 429 Too Many Requests\r\n"));
  EXPECT_THAT(held, HasSubstr("\r\nRetry-After: 2\r\n"));
  EXPECT_THAT(exporter.Exchange(Request("GET", "/", kWrong), "127.0.10.24"),
              StartsWith("HTTP/1.1 401 "));
  EXPECT_THAT(exporter.Exchange(Request("GET", "/", kRight), "127.0.10.24"),
              StartsWith("HTTP/1.1 200 "));
  const std::string metrics =
      exporter.Exchange(Request("GET", "/metrics", kRight), "127.0.10.24");
  EXPECT_THAT(metrics, HasSubstr("\ntallyjet_exporter_basic_auth_refusals_total{code=\"401\"} 11\n"
                                 "tallyjet_exporter_basic_auth_refusals_total{code=\"429\"} 1\n"));
}

}  // namespace
}  // namespace tallyjet::exporter::http_test
