// The web config file read again with the config, on SIGHUP and at
// /-/reload (reload_test_support.h): its users and headers in force for the
// requests after a good one, and a bad one (of either file) keeping the
// old pair whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "testing/reload_test_support.h"
#include "testing/log_capture.h"

namespace tallyjet::exporter::reload_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// "prometheus" with the password "secret", bcrypt at cost 4.
constexpr char kPrometheus[] =
    "{prometheus: "
    "$2b$04$9Hf8293Pui0b5M1H1lbknOvagFih7WTIj/bU6PUwHlB8ZyUuuD47.}";
constexpr char kPrometheusAuth[] =
    "Basic cHJvbWV0aGV1czpzZWNyZXQ=";  // prometheus:secret
// The password "renewed", bcrypt at cost 4: of "renewed", and then of
// "prometheus" too.
constexpr char kRenewedHash[] =
    "$2b$04$Qm3vX9aL2pN8rT5wY1cZ0etDEaYKtkog9cdi7474J88oLqbKprUXy";
constexpr char kRenewedAuth[] =
    "Basic cmVuZXdlZDpyZW5ld2Vk";  // renewed:renewed
constexpr char kPrometheusRenewedAuth[] =
    "Basic cHJvbWV0aGV1czpyZW5ld2Vk";  // prometheus:renewed

// basic_auth_users with the one user `name` and its `hash`.
std::string User(const std::string& name, const std::string& hash) {
  return "{" + name + ": " + hash + "}";
}

std::string WebConfig(const std::string& users, const std::string& more = "") {
  return "basic_auth_users: " + users + "\n" + more;
}

// Users and headers change at each way of reloading; the credentials that
// opened the old door open the new one only when still listed.
TEST_F(ReloadTest, UsersAndHeadersOfTheWebConfigChangeAtEachReload) {
  Start(kBase, /*lifecycle=*/true, WebConfig(kPrometheus));
  EXPECT_EQ(Call(http::verb::get, "/metrics").status, 401);
  EXPECT_EQ(Call(http::verb::get, "/metrics", kPrometheusAuth).status, 200);
  const std::string renewed =
      WebConfig(User("renewed", kRenewedHash),
                "http_server_config:\n  headers: {X-Frame-Options: deny}\n");
  const std::string back = WebConfig(kPrometheus);
  for (const std::string how : {"SIGHUP", "POST"}) {
    SCOPED_TRACE(how);
    WriteWebConfig(renewed);
    if (how == "SIGHUP") {
      ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    } else {
      const Reply r = Call(http::verb::post, "/-/reload", kPrometheusAuth);
      EXPECT_EQ(r.status, 200) << r.body;
    }
    ASSERT_TRUE(Eventually([&] {
      return Call(http::verb::get, "/metrics", kRenewedAuth).status == 200;
    }));
    const Reply old = Call(http::verb::get, "/metrics", kPrometheusAuth);
    EXPECT_EQ(old.status, 401);
    EXPECT_EQ(old.frame_options, "deny");  // refusals carry the headers too
    EXPECT_EQ(Call(http::verb::get, "/", kRenewedAuth).frame_options, "deny");

    WriteWebConfig(back);
    if (how == "SIGHUP") {
      ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    } else {
      EXPECT_EQ(Call(http::verb::post, "/-/reload", kRenewedAuth).status, 200);
    }
    ASSERT_TRUE(Eventually([&] {
      return Call(http::verb::get, "/metrics", kPrometheusAuth).status == 200;
    }));
    EXPECT_EQ(Call(http::verb::get, "/metrics", kRenewedAuth).status, 401);
    EXPECT_EQ(Call(http::verb::get, "/", kPrometheusAuth).frame_options, "");
  }
  // The same user with a new password: the old one, remembered from the
  // requests above, no longer opens.
  WriteWebConfig(WebConfig(User("prometheus", kRenewedHash)));
  EXPECT_EQ(Call(http::verb::post, "/-/reload", kPrometheusAuth).status, 200);
  EXPECT_EQ(Call(http::verb::get, "/metrics", kPrometheusAuth).status, 401);
  EXPECT_EQ(Call(http::verb::get, "/metrics", kPrometheusRenewedAuth).status, 200);
  // Without users, no door at all.
  WriteWebConfig(
      "http_server_config: {headers: {X-Frame-Options: sameorigin}}\n");
  EXPECT_EQ(Call(http::verb::post, "/-/reload", kPrometheusRenewedAuth).status, 200);
  const Reply open = Call(http::verb::get, "/metrics");
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(open.frame_options, "sameorigin");
}

// A bad web config fails the reload as a bad config does, and keeps both
// files' old versions in force: the config written beside it, good as it
// is, waits for a reload with a good web config.
TEST_F(ReloadTest, BadWebConfigKeepsTheOldPairAndTheGaugeSaysSo) {
  testing::LogCapture log(tjlog::Level::kError);
  Start(kBase, /*lifecycle=*/true, WebConfig(kPrometheus));
  WriteConfig(kGrown);
  const struct {
    const char* name;
    std::string yaml;
    std::string error;  // after "<web config>:"
  } rows[] = {
      {"unknown key", WebConfig(User("renewed", kRenewedHash), "basic_auth_user: {}\n"),
       "2: unknown key \"basic_auth_user\" in the web config"},
      {"not a bcrypt hash", "basic_auth_users: {renewed: renewed}\n",
       "1: basic_auth_users.renewed must be a bcrypt hash"},
      {"missing certificate",
       WebConfig(User("renewed", kRenewedHash),
                 "tls_server_config: {cert_file: absent.crt, key_file: "
                 "absent.key}\n"),
       "2: tls_server_config.cert_file: cannot open " +
           (dir_ / "absent.crt").string()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteWebConfig(row.yaml);
    const Reply r = Call(http::verb::post, "/-/reload", kPrometheusAuth);
    EXPECT_EQ(r.status, 500);
    EXPECT_THAT(r.body, HasSubstr("failed to reload config: " +
                                  WebConfigPath() + ":" + row.error));
    const Reply metrics = Call(http::verb::get, "/metrics", kPrometheusAuth);
    EXPECT_THAT(metrics.body,
                HasSubstr("\ntallyjet_config_last_reload_successful 0\n"));
    EXPECT_EQ(Call(http::verb::get, "/metrics", kRenewedAuth).status, 401);
    // The plain HTTP front and the old config serve on.
    const Reply probe =
        Call(http::verb::get,
             "/probe?target=" + std::string(kPrinter) + "&module=main&auth=lab",
             kPrometheusAuth);
    EXPECT_TRUE(ReadsStatusAlone(probe)) << probe.body;
  }
  EXPECT_EQ(log.Messages().size(), std::size(rows));

  WriteWebConfig(WebConfig(User("renewed", kRenewedHash)));
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  ASSERT_TRUE(Eventually([&] {
    return Call(http::verb::get, "/metrics", kRenewedAuth).status == 200;
  }));
  const Reply probe =
      Call(http::verb::get,
           "/probe?target=" + std::string(kPrinter) + "&module=main&auth=added",
           kRenewedAuth);
  EXPECT_TRUE(ReadsSupplies(probe)) << probe.body;
}

}  // namespace
}  // namespace tallyjet::exporter::reload_test
