// The HTTP server alone, with routes of the test's own: what reaches the
// routes (path, query, the headers they ask for), what the server answers
// without them (405, /-/reload, 400), answers given later, and the limits
// asked for as connections come. The exporter's routes over it are tested
// by exporter/http_server_test.
#include "connector/web/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace tallyjet::web {
namespace {

using boost::asio::ip::tcp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// What a request showed the routes.
struct Seen {
  std::string path;
  std::string query;
  std::string header;   // of the header named by TestRoutes::header_name
  std::string missing;  // of a header no request sends
};

// Routes that note what they see and answer "<path>?<query>" with 200, at
// once, or after `delay` when it is set; "/gone" answers 404.
class TestRoutes : public Routes {
 public:
  explicit TestRoutes(boost::asio::io_context& io) : io_(io) {}

  void Get(const Request& request, Respond respond) override {
    seen.push_back({std::string(request.path), std::string(request.query),
                    std::string(request.Header(header_name)),
                    std::string(request.Header("X-Never-Sent"))});
    HttpAnswer answer{
        200, "text/plain; charset=utf-8",
        std::string(request.path) + "?" + std::string(request.query)};
    if (request.path == "/gone") answer = TextAnswer(404, "not found");
    if (!delay) return respond(std::move(answer));
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, *delay);
    timer->async_wait(
        [timer, respond = std::move(respond),
         answer = std::move(answer)](const boost::system::error_code&) mutable {
          respond(std::move(answer));
        });
  }

  std::string header_name = "x-test";  // asked for in lower case
  std::optional<std::chrono::milliseconds> delay;
  std::vector<Seen> seen;  // read from the loop's thread, or after it stops

 private:
  boost::asio::io_context& io_;
};

// A server with TestRoutes on 127.0.0.1 at a free port, its loop on a
// thread of its own; the test thread is its client. `limits` is what the
// server is given, read on the loop's thread.
class WebServerTest : public ::testing::Test {
 protected:
  void Start() {
    server_.emplace(
        io_, "The test server", routes_, [this] { return limits_; }, stats_);
    ASSERT_TRUE(
        server_->Listen({boost::asio::ip::make_address("127.0.0.1"), 0}).ok());
    loop_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    if (!loop_.joinable()) return;
    boost::asio::post(io_, [this] {
      server_->Stop();
      io_.stop();
    });
    loop_.join();
  }

  // Runs `f` on the loop and waits for it.
  template <typename F>
  void OnLoop(F f) {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  tcp::socket Connect() {
    tcp::socket s(client_io_);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
    timeval tv{20, 0};  // a test never hangs on a server that does not answer
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
  }

  static std::string ReadToClose(tcp::socket& s) {
    std::string out;
    boost::system::error_code ec;
    boost::asio::read(s, boost::asio::dynamic_buffer(out), ec);
    EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
    return out;
  }

  // Sends `raw` and reads everything until the server closes.
  std::string Exchange(const std::string& raw) {
    tcp::socket s = Connect();
    boost::asio::write(s, boost::asio::buffer(raw));
    return ReadToClose(s);
  }

  boost::asio::io_context io_;
  TestRoutes routes_{io_};
  ServerLimits limits_;
  std::shared_ptr<WebStats> stats_ = std::make_shared<WebStats>();
  std::optional<HttpServer> server_;
  std::thread loop_;
  boost::asio::io_context client_io_;
};

TEST_F(WebServerTest, RoutesGetThePathTheQueryAndTheHeadersTheyAskFor) {
  Start();
  const std::string a = Exchange(
      "GET /a/b?x=1&y=%20 HTTP/1.1\r\nX-Test: seven\r\nConnection: "
      "close\r\n\r\n");
  EXPECT_THAT(a, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(a, HasSubstr("\r\n\r\n/a/b?x=1&y=%20"));
  const std::string b =
      Exchange("GET /plain HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(b, HasSubstr("\r\n\r\n/plain?"));
  const std::string c =
      Exchange("GET /gone HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(c, StartsWith("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_THAT(c, HasSubstr("\r\n\r\nnot found\n"));
  TearDown();
  ASSERT_EQ(routes_.seen.size(), 3u);
  EXPECT_EQ(routes_.seen[0].path, "/a/b");
  EXPECT_EQ(routes_.seen[0].query, "x=1&y=%20");
  EXPECT_EQ(routes_.seen[0].header, "seven");
  EXPECT_EQ(routes_.seen[0].missing, "");
  EXPECT_EQ(routes_.seen[1].path, "/plain");
  EXPECT_EQ(routes_.seen[1].query, "");
  EXPECT_EQ(routes_.seen[1].header, "");
}

// What the server answers itself; none of it reaches the routes.
TEST_F(WebServerTest, AnswersOtherMethodsReloadAndMalformedRequestsItself) {
  int reloads = 0;
  bool reload_fails = false;
  Start();
  struct Row {
    const char* name;
    std::string raw;
    std::vector<std::string> parts;  // each in the answer
    bool lifecycle = false;
  } rows[] = {
      {"post",
       "POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       {"HTTP/1.1 405 Method Not Allowed\r\n", "Allow: GET\r\n",
        "Connection: close\r\n", "only GET is served\n"}},
      {"reload off",
       "POST /-/reload HTTP/1.1\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 403 Forbidden\r\n", "Lifecycle API is not enabled.\n"}},
      {"reload by get",
       "GET /-/reload HTTP/1.1\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 405 Method Not Allowed\r\n", "Allow: POST, PUT\r\n",
        "Only POST or PUT requests allowed\n"}},
      {"reload",
       "PUT /-/reload HTTP/1.1\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 200 OK\r\n", "config reloaded\n"},
       true},
      {"reload fails",
       "POST /-/reload HTTP/1.1\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 500 Internal Server Error\r\n",
        "failed to reload config: bad key\n"},
       true},
      {"malformed",
       "HELLO THERE\r\n\r\n",
       {"HTTP/1.1 400 Bad Request\r\n", "Connection: close\r\n",
        "bad request: "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.lifecycle) {
      reload_fails = std::string(row.name) == "reload fails";
      OnLoop([&] {
        server_->EnableLifecycle([&]() -> Result<void> {
          ++reloads;
          if (reload_fails) return Error("bad key");
          return {};
        });
      });
    }
    const std::string answer = Exchange(row.raw);
    for (const std::string& part : row.parts)
      EXPECT_THAT(answer, HasSubstr(part));
  }
  TearDown();
  EXPECT_EQ(reloads, 2);
  EXPECT_THAT(routes_.seen, IsEmpty());
}

// An answer given after Get returned goes to its connection, and a
// kept-alive connection's answers come in the order of its requests.
TEST_F(WebServerTest, AnswersGivenLaterArriveInOrder) {
  routes_.delay = std::chrono::milliseconds(50);
  Start();
  const std::string both = Exchange(
      "GET /first HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\nConnection: "
      "close\r\n\r\n");
  const size_t first = both.find("/first?");
  const size_t second = both.find("/second?");
  ASSERT_NE(first, std::string::npos) << both;
  ASSERT_NE(second, std::string::npos) << both;
  EXPECT_LT(first, second);
}

// The limits are asked for as each connection comes: a change applies to
// the connections after it. The stats count the connections open.
TEST_F(WebServerTest, LimitsAreAskedForAsConnectionsCome) {
  limits_.max_connections = 1;
  Start();
  tcp::socket held = Connect();
  // The held connection is accepted (and counted) before the next comes.
  boost::asio::write(
      held, boost::asio::buffer(std::string("GET /held HTTP/1.1\r\n\r\n")));
  std::string head(17, '\0');
  boost::asio::read(held, boost::asio::buffer(head));
  EXPECT_EQ(head, "HTTP/1.1 200 OK\r\n");
  tcp::socket refused = Connect();
  EXPECT_EQ(ReadToClose(refused), "");
  int open = 0;
  OnLoop([&] {
    open = stats_->connections;
    limits_.max_connections = 2;
  });
  EXPECT_EQ(open, 1);
  EXPECT_THAT(Exchange("GET /now HTTP/1.1\r\nConnection: close\r\n\r\n"),
              StartsWith("HTTP/1.1 200 OK\r\n"));
  TearDown();
  std::vector<std::string> paths;
  for (const Seen& s : routes_.seen) paths.push_back(s.path);
  EXPECT_THAT(paths, ElementsAre("/held", "/now"));
}

}  // namespace
}  // namespace tallyjet::web
