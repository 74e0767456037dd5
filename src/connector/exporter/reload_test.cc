// The exporter as `tallyjet exporter` runs it (RunExporter), its config
// file read again on SIGHUP and at /-/reload while it serves, against a
// recording agent on 127.0.12.10 that answers only the community kept in
// the file "community" beside the config. The exporter listens on
// 127.0.12.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connector/exporter/config.h"
#include "connector/exporter/run_exporter.h"
#include "connector/snmpcollector/startup.h"
#include "testing/log_capture.h"
#include "testing/recording_agent/recording_agent.h"

namespace tallyjet::exporter {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kListenIp[] = "127.0.12.1";
constexpr char kPrinter[] = "127.0.12.10";
// The agent's community; the test fails where any text holds it.
constexpr char kSecret[] = "Reload-Zq7-community";

// "main" reads the status alone; "lab" is the only auth.
constexpr char kBase[] = R"(
allowed_networks: [127.0.12.0/24]
auths:
  lab: {community_file: community, version: v2c}
modules:
  main: {kind: status, timeout: 2s, retries: 1}
)";
// "main" reads the supplies too, and the auth "added" is new.
constexpr char kGrown[] = R"(
allowed_networks: [127.0.12.0/24]
auths:
  lab: {community_file: community, version: v2c}
  added: {community_file: community, version: v2c}
modules:
  main: {kind: supplies, timeout: 2s, retries: 1}
)";

// SIGHUP and SIGTERM sent to the process are taken by the thread of the
// exporter, which set up their handlers: the test's own threads block them
// (`how` SIG_BLOCK) once the exporter's thread is made, which inherits the
// mask of the thread that makes it.
void TestThreadsTakeNoSignal(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(how, &set, nullptr);
}

struct Reply {
  int status = 0;
  std::string body;
  std::string allow;
};

class ReloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { snmpcollector::Startup(); }

  ReloadTest() {
    dir_ =
        std::filesystem::path(::testing::TempDir()) /
        ("reload_" +
         std::string(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteFile("community", std::string(kSecret) + "\n", 0600);
    auto agent = testing::RecordingAgent::Start(
        {{kPrinter, std::string(TALLYJET_SOURCE_DIR) +
                        "/testdata/printers/hp_laserjet-mfp-m130nw.snmprec"}},
        {.community = kSecret});
    EXPECT_TRUE(agent.ok()) << agent.error().message();
    if (agent.ok()) agent_ = std::move(*agent);
  }

  ~ReloadTest() override {
    if (run_.valid()) {
      // The exporter's own handler takes SIGTERM.
      kill(getpid(), SIGTERM);
      Result<void> ran = run_.get();
      EXPECT_TRUE(ran.ok()) << ran.error().message();
    }
    TestThreadsTakeNoSignal(SIG_UNBLOCK);
    std::filesystem::remove_all(dir_);
  }

  // Writes a file beside the config whole: a reload never reads half of it.
  void WriteFile(const std::string& name, const std::string& text,
                 mode_t mode = 0600) {
    const std::filesystem::path path = dir_ / name;
    const std::filesystem::path next = dir_ / (name + ".next");
    std::ofstream(next, std::ios::binary) << text;
    chmod(next.c_str(), mode);
    std::filesystem::rename(next, path);
  }
  void WriteConfig(const std::string& text) { WriteFile("exporter.yml", text); }
  std::string ConfigPath() const { return (dir_ / "exporter.yml").string(); }

  // Starts the exporter on `text`, as the command does, and waits until it
  // answers.
  void Start(const std::string& text, bool lifecycle) {
    WriteConfig(text);
    Result<ExporterConfig> config = LoadConfig(ConfigPath());
    ASSERT_TRUE(config.ok()) << config.error().message();
    {
      boost::asio::io_context io;
      tcp::acceptor a(io, {boost::asio::ip::make_address(kListenIp), 0});
      port_ = a.local_endpoint().port();
    }
    const ExporterOptions options = {
        .listen = std::string(kListenIp) + ":" + std::to_string(port_),
        .config_file = ConfigPath(),
        .enable_lifecycle = lifecycle};
    TestThreadsTakeNoSignal(SIG_UNBLOCK);
    run_ = std::async(std::launch::async,
                      [config = std::move(*config), options]() mutable {
                        return RunExporter(std::move(config), options);
                      });
    TestThreadsTakeNoSignal(SIG_BLOCK);
    for (int i = 0; i < 500; ++i) {
      if (Connect().is_open()) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the exporter did not listen within 5 s";
  }

  tcp::socket Connect() {
    tcp::socket s(io_);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::make_address(kListenIp), port_}, ec);
    if (ec) {
      s.close();
      return s;
    }
    timeval tv{20, 0};
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
  }

  Reply Call(http::verb method, const std::string& target) {
    tcp::socket s = Connect();
    if (!s.is_open()) return {};
    http::request<http::empty_body> req(method, target, 11);
    req.set(http::field::host, kListenIp);
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buffer, res, ec);
    if (ec) return {};
    return {static_cast<int>(res.result_int()), res.body(),
            std::string(res[http::field::allow])};
  }

  Reply Probe(const std::string& query) {
    return Call(http::verb::get,
                "/probe?target=" + std::string(kPrinter) + "&" + query);
  }

  // The value of the unlabelled sample `name` on /metrics, as written.
  std::string Metric(const std::string& name) {
    const std::string body = Call(http::verb::get, "/metrics").body;
    const size_t at = body.find("\n" + name + " ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 2;
    return body.substr(start, body.find('\n', start) - start);
  }

  // Waits up to 5 s for `done`: a SIGHUP is taken on the exporter's loop.
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  // Reloads by `how` ("SIGHUP", "POST" or "PUT") and, but for SIGHUP, which
  // has no answer, expects the reload's success.
  void Reload(const std::string& how) {
    if (how == "SIGHUP") {
      ASSERT_EQ(kill(getpid(), SIGHUP), 0);
      return;
    }
    const Reply r =
        Call(how == "PUT" ? http::verb::put : http::verb::post, "/-/reload");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "config reloaded\n");
  }

  std::filesystem::path dir_;
  std::unique_ptr<testing::RecordingAgent> agent_;
  boost::asio::io_context io_;
  uint16_t port_ = 0;
  std::future<Result<void>> run_;
};

bool ReadsSupplies(const Reply& r) {
  return r.status == 200 &&
         r.body.find("tallyjet_up 1\n") != std::string::npos &&
         r.body.find("tallyjet_supply_level{") != std::string::npos;
}

bool ReadsStatusAlone(const Reply& r) {
  return r.status == 200 &&
         r.body.find("tallyjet_up 1\n") != std::string::npos &&
         r.body.find("tallyjet_supply_level{") == std::string::npos;
}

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
}  // namespace tallyjet::exporter
