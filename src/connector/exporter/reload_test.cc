// The exporter as `tallyjet exporter` runs it, its config file read again
// on SIGHUP and at /-/reload while it serves (reload_test_support.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/reload_test_support.h"
#include "testing/log_capture.h"

namespace tallyjet::exporter::reload_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Each way of reloading puts a grown config in force (a module that reads
// more, an auth added) and takes it back again.
TEST_F(ReloadTest, ChangedModuleAndAddedAuthTakeEffectAtEachReload) {
  Start(kBase, /*lifecycle=*/true);
  ASSERT_TRUE(ReadsStatusAlone(Probe("module=main&auth=lab")));
  for (const std::string how : {"SIGHUP", "POST", "PUT"}) {
    SCOPED_TRACE(how);
    WriteConfig(kGrown);
    Reload(how);
    EXPECT_TRUE(Eventually(
        [&] { return ReadsSupplies(Probe("module=main&auth=added")); }));
    EXPECT_TRUE(ReadsSupplies(Probe("module=main&auth=lab")));

    WriteConfig(kBase);
    Reload(how);
    EXPECT_TRUE(Eventually(
        [&] { return Probe("module=main&auth=added").status == 400; }));
    const Reply gone = Probe("module=main&auth=added");
    EXPECT_EQ(gone.body, "unknown auth added\n");
    EXPECT_TRUE(ReadsStatusAlone(Probe("module=main&auth=lab")));
  }
}

// A bad config, by either way, changes nothing but the gauge, which stays 0
// until a good one; the time is that of the last good load.
TEST_F(ReloadTest, BadConfigKeepsTheOldOneAndTheGaugeSaysSo) {
  testing::LogCapture log(tjlog::Level::kError);
  Start(kGrown, /*lifecycle=*/true);
  EXPECT_EQ(Metric("tallyjet_config_last_reload_successful"), "1");
  const std::string loaded =
      Metric("tallyjet_config_last_reload_success_timestamp_seconds");
  ASSERT_GT(std::stod(loaded), 1.7e9);

  const struct {
    const char* name;
    std::string yaml;
    std::string error;  // after "<config>:"
  } rows[] = {
      {"unknown key", std::string(kGrown) + "modules_typo: {}\n",
       "8: unknown key \"modules_typo\" in the config"},
      {"both community keys",
       "auths:\n  lab: {community_file: community, community: x}\n",
       "2: auths.lab: community and community_file are both given"},
      {"missing secret file", "auths:\n  lab: {community_file: absent}\n",
       "2: auths.lab.community_file: " + (dir_ / "absent").string() +
           ": cannot open the file"},
      {"not YAML", "auths: {lab: {community_file: community}\n",
       "2: end of map flow not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteConfig(row.yaml);
    const Reply r = Call(http::verb::post, "/-/reload");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "failed to reload config: " + ConfigPath() + ":" +
                          row.error + "\n");
    EXPECT_EQ(Metric("tallyjet_config_last_reload_successful"), "0");
    EXPECT_EQ(Metric("tallyjet_config_last_reload_success_timestamp_seconds"),
              loaded);
    EXPECT_TRUE(ReadsSupplies(Probe("module=main&auth=added")));
  }
  EXPECT_EQ(log.Messages().size(), std::size(rows));

  // By SIGHUP: one line in the log, and the old config still serves.
  log.Clear();
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  ASSERT_TRUE(Eventually([&] { return !log.Messages().empty(); }));
  EXPECT_THAT(log.Messages(),
              ElementsAre(HasSubstr(
                  "ERROR: Config reload failed, the config in force stays: " +
                  ConfigPath() + ":" + rows[3].error)));
  EXPECT_TRUE(ReadsSupplies(Probe("module=main&auth=added")));

  WriteConfig(kBase);
  Reload("SIGHUP");
  EXPECT_TRUE(Eventually(
      [&] { return Metric("tallyjet_config_last_reload_successful") == "1"; }));
  EXPECT_GE(std::stod(Metric(
                "tallyjet_config_last_reload_success_timestamp_seconds")),
            std::stod(loaded));
  EXPECT_TRUE(ReadsStatusAlone(Probe("module=main&auth=lab")));
}

// /-/reload answers as Prometheus's own does, lifecycle or not.
TEST_F(ReloadTest, ReloadRouteAnswersAsPrometheusDoes) {
  for (const bool lifecycle : {false, true}) {
    SCOPED_TRACE(lifecycle);
    Start(kBase, lifecycle);
    const struct {
      http::verb method;
      int status;
      const char* body;
    } rows[] = {
        {http::verb::post, lifecycle ? 200 : 403,
         lifecycle ? "config reloaded\n" : "Lifecycle API is not enabled.\n"},
        {http::verb::put, lifecycle ? 200 : 403,
         lifecycle ? "config reloaded\n" : "Lifecycle API is not enabled.\n"},
        {http::verb::get, 405, "Only POST or PUT requests allowed\n"},
        {http::verb::delete_, 405, "Only POST or PUT requests allowed\n"},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(http::to_string(row.method));
      const Reply r = Call(row.method, "/-/reload");
      EXPECT_EQ(r.status, row.status);
      EXPECT_EQ(r.body, row.body);
      EXPECT_EQ(r.allow, row.status == 405 ? "POST, PUT" : "");
    }
    // Other paths still take GET alone.
    const Reply other = Call(http::verb::post, "/metrics");
    EXPECT_EQ(other.status, 405);
    EXPECT_EQ(other.allow, "GET");
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(run_.get().ok());
  }
}

// What the listening socket and the engine were made with stays until a
// restart; the rest of the same file is in force at once.
TEST_F(ReloadTest, KeysMadeAtStartWaitForARestart) {
  testing::LogCapture log(tjlog::Level::kSupport);
  Start(kBase, /*lifecycle=*/true);
  // The port answers a moment before the exporter says it listens.
  ASSERT_TRUE(Eventually([&] {
    return ::testing::Matches(::testing::Contains(HasSubstr("Exporter listening")))(
        log.Messages());
  }));
  log.Clear();
  WriteConfig(std::string(kGrown) +
              "listen: \"127.0.12.2:9999\"\nmax_snmp_requests: "
              "7\nversion_memory: 2m\n");
  Reload("POST");
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(
          HasSubstr("SUPPORT: Config reload: listen, max_snmp_requests, "
                    "version_memory changed; in force at the next start"),
          HasSubstr("SUPPORT: Config reloaded")));
  EXPECT_TRUE(ReadsSupplies(Probe("module=main&auth=added")));
}

// Probes run without a pause on four connections while the config is
// reloaded, by both ways, between two configs that serve them alike: not
// one fails.
TEST_F(ReloadTest, NoProbeFailsWhileTheConfigIsReloaded) {
  Start(kGrown, /*lifecycle=*/true);
  // The same probes, their module's budget another.
  std::string other = kGrown;
  other.replace(other.find("timeout: 2s"), 11, "timeout: 3s");
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      while (!stop) {
        const Reply r = Probe("module=main&auth=added");
        ++(ReadsSupplies(r) ? answered : failed);
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    WriteConfig(i % 2 == 0 ? other : std::string(kGrown));
    if (i % 3 == 0) {
      ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    } else {
      Reload("POST");
    }
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(answered, 30);
  EXPECT_EQ(Metric("tallyjet_config_last_reload_successful"), "1");
}

// The v3 user "monitor" as the agent knows it, with `password` for
// authentication.
std::string AgentUser(const std::string& password) {
  return "monitor:SHA-256:" + password + ":AES:reload-priv-password";
}

// A reload that leaves a v3 auth's settings as they were keeps its user,
// and with it what the engine learnt of the printer's engine: the probe
// after it sends as many datagrams as a steady probe, not the discovery
// the first probe sent. A new password in the auth's password_file makes
// a new user, which discovers the printer again.
TEST_F(ReloadTest, AReloadThatKeepsAV3AuthDoesNotDiscoverItsPrinterAgain) {
  StartAgent({AgentUser("reload-auth-password")});
  WriteFile("v3.pass", "reload-auth-password\n");
  std::string yaml = kBase;
  yaml.insert(yaml.find("modules:"),
              "  v3: {version: 3, username: monitor, security_level: "
              "authPriv,\n"
              "       auth_protocol: SHA256, password_file: v3.pass,\n"
              "       priv_protocol: AES, priv_password: "
              "reload-priv-password}\n");
  Start(yaml, /*lifecycle=*/true);
  // The datagrams one probe sends, by the exporter's own count.
  const auto sent = [&] {
    const double before =
        std::stod(Metric("tallyjet_exporter_snmp_datagrams_total"));
    EXPECT_TRUE(ReadsStatusAlone(Probe("module=main&auth=v3")));
    return std::stod(Metric("tallyjet_exporter_snmp_datagrams_total")) - before;
  };
  const double first = sent();
  const double steady = sent();
  EXPECT_GT(first, steady) << "no discovery to tell from none";
  EXPECT_EQ(sent(), steady);

  // The same file again, then the file with a module changed.
  std::string other = yaml;
  other.replace(other.find("timeout: 2s"), 11, "timeout: 3s");
  for (const std::string& text : {yaml, other}) {
    WriteConfig(text);
    Reload("POST");
    EXPECT_EQ(sent(), steady);
  }

  // The password changed on the printer and in the file.
  StartAgent({AgentUser("renewed-auth-password")});
  WriteFile("v3.pass", "renewed-auth-password\n");
  Reload("POST");
  EXPECT_EQ(sent(), first);
  EXPECT_EQ(sent(), steady);
}

// A distinctive community and v3 passwords, read from files, appear in no
// log line, no page, no metric and no error, through probes, a failed
// reload and the warning of a file that other users can read.
TEST_F(ReloadTest, SecretsAppearInNoLogPageMetricOrError) {
  testing::LogCapture log(tjlog::Level::kDev);
  WriteFile("auth.pass", std::string(kSecret) + "-auth\n");
  WriteFile("priv.pass", std::string(kSecret) + "-priv\n");
  // A v3 auth beside the others, and a module that gives up soon.
  std::string yaml = kGrown;
  yaml.insert(
      yaml.find("modules:"),
      "  v3: {version: 3, username: monitor, security_level: authPriv,\n"
      "       auth_protocol: SHA256, password_file: auth.pass,\n"
      "       priv_protocol: AES, priv_password_file: priv.pass}\n");
  yaml += "  quick: {kind: status, timeout: 300ms, retries: 0}\n";
  Start(yaml, /*lifecycle=*/true);

  std::vector<std::string> texts;
  for (const char* path :
       {"/", "/metrics", "/probe?target=127.0.12.10&module=main&auth=added",
        "/view?target=127.0.12.10&module=main&auth=lab",
        "/probe?target=127.0.12.11&module=quick&auth=v3",
        "/view?target=127.0.12.11&module=quick&auth=v3",
        "/probe?target=127.0.12.10&module=quick&auth=nobody"}) {
    texts.push_back(Call(http::verb::get, path).body);
  }
  // A bad file and a file that others can read.
  WriteConfig(yaml + "auths_typo: {community: " + kSecret + "}\n");
  texts.push_back(Call(http::verb::post, "/-/reload").body);
  WriteFile("community", std::string(kSecret) + "\n", 0644);
  WriteConfig(yaml);
  texts.push_back(Call(http::verb::post, "/-/reload").body);
  texts.push_back(Call(http::verb::get, "/metrics").body);
  for (const std::string& line : log.Lines()) texts.push_back(line);

  EXPECT_THAT(log.Messages(), ::testing::Contains(HasSubstr(
                                  (dir_ / "community").string() +
                                  " holds a secret and other users can read it "
                                  "(mode 0644)")));
  ASSERT_GT(texts.size(), 10u);
  for (const std::string& text : texts) {
    EXPECT_THAT(text, Not(HasSubstr(kSecret)));
    EXPECT_THAT(text, Not(HasSubstr("Zq7")));
  }
}

}  // namespace
}  // namespace tallyjet::exporter::reload_test
