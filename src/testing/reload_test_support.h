// What the reload tests share: the exporter run whole as the command runs
// it (RunExporter), its config file (and, when given, its web config file)
// written to a directory of the test's own and read again on SIGHUP and at
// /-/reload while it serves, against a recording agent on 127.0.12.10 that
// answers only the community kept in the file "community" beside the
// config, and the v3 users a test starts it with. The exporter listens on
// 127.0.12.1. Tests only.
#ifndef TALLYJET_TESTING_RELOAD_TEST_SUPPORT_H_
#define TALLYJET_TESTING_RELOAD_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "connector/exporter/config.h"
#include "connector/exporter/run_exporter.h"
#include "connector/snmpcollector/startup.h"
#include "connector/web/web_front.h"
#include "testing/recording_agent/recording_agent.h"
#include "testing/scratch_dir.h"

namespace tallyjet::exporter::reload_test {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr char kListenIp[] = "127.0.12.1";
inline constexpr char kPrinter[] = "127.0.12.10";
// The agent's community; the test fails where any text holds it.
inline constexpr char kSecret[] = "Reload-Zq7-community";

// "main" reads the status alone; "lab" is the only auth.
inline constexpr char kBase[] = R"(
allowed_networks: [127.0.12.0/24]
auths:
  lab: {community_file: community, version: v2c}
modules:
  main: {kind: status, timeout: 2s, retries: 1}
)";
// "main" reads the supplies too, and the auth "added" is new.
inline constexpr char kGrown[] = R"(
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
inline void TestThreadsTakeNoSignal(int how) {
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
  std::string frame_options;  // the X-Frame-Options header
};

class ReloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { snmpcollector::Startup(); }

  ReloadTest() {
    WriteFile("community", std::string(kSecret) + "\n", 0600);
    StartAgent();
  }

  // Starts the agent on kPrinter, in place of the one running, if any:
  // the community kSecret and, over SNMPv3, each of `v3_users` as the
  // agent's --v3-user takes them (agent_user.h).
  void StartAgent(const std::vector<std::string>& v3_users = {}) {
    agent_.reset();  // ends the one before, by its process id
    std::vector<std::string> args = {"--community", kSecret};
    for (const std::string& user : v3_users) {
      args.push_back("--v3-user");
      args.push_back(user);
    }
    args.push_back(std::string(kPrinter) + "=" + TALLYJET_SOURCE_DIR +
                   "/testdata/printers/hp_laserjet-mfp-m130nw.snmprec");
    auto agent = testing::RecordingAgent::StartWithArgs(args);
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

  void WriteWebConfig(const std::string& text) { WriteFile("web.yml", text); }
  std::string WebConfigPath() const { return (dir_ / "web.yml").string(); }

  // Starts the exporter on `text`, and `web` as its web config unless
  // empty, as the command does, and waits until it answers.
  void Start(const std::string& text, bool lifecycle,
             const std::string& web = "") {
    WriteConfig(text);
    Result<ExporterConfig> config = LoadConfig(ConfigPath());
    ASSERT_TRUE(config.ok()) << config.error().message();
    if (!web.empty()) WriteWebConfig(web);
    Result<web::WebFront> front =
        web::LoadWebFront(web.empty() ? "" : WebConfigPath());
    ASSERT_TRUE(front.ok()) << front.error().message();
    {
      boost::asio::io_context io;
      tcp::acceptor a(io, {boost::asio::ip::make_address(kListenIp), 0});
      port_ = a.local_endpoint().port();
    }
    const ExporterOptions options = {
        .listen = std::string(kListenIp) + ":" + std::to_string(port_),
        .config_file = ConfigPath(),
        .enable_lifecycle = lifecycle,
        .web_config_file = web.empty() ? "" : WebConfigPath()};
    TestThreadsTakeNoSignal(SIG_UNBLOCK);
    run_ =
        std::async(std::launch::async, [config = std::move(*config), options,
                                        front = std::move(*front)]() mutable {
          return RunExporter(std::move(config), options, std::move(front));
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

  // `authorization`, unless empty, is sent as the Authorization header.
  Reply Call(http::verb method, const std::string& target,
             const std::string& authorization = "") {
    tcp::socket s = Connect();
    if (!s.is_open()) return {};
    http::request<http::empty_body> req(method, target, 11);
    req.set(http::field::host, kListenIp);
    if (!authorization.empty())
      req.set(http::field::authorization, authorization);
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buffer, res, ec);
    if (ec) return {};
    return {static_cast<int>(res.result_int()), res.body(),
            std::string(res[http::field::allow]),
            std::string(res["X-Frame-Options"])};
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

  const testing::ScratchDir scratch_{"reload"};
  const std::filesystem::path dir_{scratch_.path()};
  std::unique_ptr<testing::RecordingAgent> agent_;
  boost::asio::io_context io_;
  uint16_t port_ = 0;
  std::future<Result<void>> run_;
};

inline bool ReadsSupplies(const Reply& r) {
  return r.status == 200 &&
         r.body.find("tallyjet_up 1\n") != std::string::npos &&
         r.body.find("tallyjet_supply_level{") != std::string::npos;
}

inline bool ReadsStatusAlone(const Reply& r) {
  return r.status == 200 &&
         r.body.find("tallyjet_up 1\n") != std::string::npos &&
         r.body.find("tallyjet_supply_level{") == std::string::npos;
}

}  // namespace tallyjet::exporter::reload_test

#endif  // TALLYJET_TESTING_RELOAD_TEST_SUPPORT_H_
