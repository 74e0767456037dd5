// How the exporter's HTTP server treats its connections: malformed
// requests, idle and slow clients, the connection limit, late readers and
// probes past the limit.
#include "connector/web/http_server.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_server_test_support.h"

namespace tallyjet::exporter {
namespace {

using namespace http_test;  // NOLINT: the shared fixture of these tests
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(HttpServer, MalformedRequestsGet400AndAClosedConnection) {
  ExporterConfig config = TestConfig();
  Exporter exporter(config);
  struct Row {
    const char* name;
    std::string raw;
    std::string status_line;
  } rows[] = {
      {"not http", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad version", "GET / HTTP/9\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"header too large",
       "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"body refused",
       "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"chunked body refused",
       "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"post", "POST /probe HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string answer = exporter.Exchange(row.raw);
    EXPECT_THAT(answer, StartsWith(row.status_line));
    EXPECT_THAT(answer, HasSubstr("Connection: close\r\n"));
  }
  // The server is still there.
  EXPECT_EQ(exporter.Get("/").status, 200);
}

TEST(HttpServer, IdleConnectionsAreClosedAfterTheHeaderTimeout) {
  ExporterConfig config = TestConfig();
  config.header_timeout = milliseconds(200);
  Exporter exporter(config);
  tcp::socket idle = exporter.Connect();
  // No byte sent: the server gives up on the request and closes.
  EXPECT_EQ(Exporter::ReadToClose(idle), "");
  tcp::socket partial = exporter.Connect();
  boost::asio::write(partial, boost::asio::buffer(std::string("GET / HT")));
  EXPECT_EQ(Exporter::ReadToClose(partial), "");
}

// A client that sends its requests one after another and takes the
// answers only later: past what the sockets hold, the server waits for
// room and each answer still arrives whole and in order.
TEST(HttpServer, AnswersAClientTakesLateArriveWholeAndInOrder) {
  Exporter exporter(TestConfig());
  boost::asio::io_context io;
  tcp::socket s(io);
  s.open(tcp::v4());
  s.set_option(boost::asio::socket_base::receive_buffer_size(4096));
  s.connect({boost::asio::ip::make_address("127.0.0.1"), exporter.port()});
  ReceiveTimeout(s, 20);
  // 2,000 answers of about 5 KB (the exporter's metrics), with a 404 and
  // the landing page between: more than twice what the server's send
  // buffer may grow to (4 MiB).
  const char* const targets[] = {"/metrics", "/nothing", "/metrics", "/"};
  constexpr int kRequests = 4000;
  std::thread writer([&] {
    std::string all;
    for (int i = 0; i < kRequests; ++i) {
      all += fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n{}\r\n", targets[i % 4],
                         i + 1 == kRequests ? "Connection: close\r\n" : "");
    }
    boost::asio::write(s, boost::asio::buffer(all));
  });
  std::this_thread::sleep_for(milliseconds(300));
  beast::flat_buffer buffer;
  for (int i = 0; i < kRequests; ++i) {
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(s, buffer, res, ec);
    ASSERT_FALSE(ec) << "answer " << i << ": " << ec.message();
    switch (i % 4) {
      case 0:
      case 2:
        ASSERT_EQ(res.result_int(), 200u) << i;
        ASSERT_THAT(res.body(), HasSubstr("tallyjet_exporter_http_connections 1\n")) << i;
        break;
      case 1:
        ASSERT_EQ(res.result_int(), 404u) << i;
        ASSERT_EQ(res.body(), "not found\n") << i;
        break;
      case 3:
        ASSERT_EQ(res.result_int(), 200u) << i;
        ASSERT_THAT(res.body(), HasSubstr("<form")) << i;
        break;
    }
  }
  writer.join();
  EXPECT_EQ(Exporter::ReadToClose(s), "") << "the last answer closes";
}

TEST(HttpServer, ConnectionsPastTheLimitAreClosedAtOnce) {
  ExporterConfig config = TestConfig();
  config.max_connections = 2;
  Exporter exporter(config);
  tcp::socket a = exporter.Connect();
  tcp::socket b = exporter.Connect();
  tcp::socket c = exporter.Connect();
  EXPECT_EQ(Exporter::ReadToClose(c), "");
  // The two within the limit are served.
  http::request<http::empty_body> req(http::verb::get, "/", 11);
  http::write(a, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(a, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
}

// A thousand clients that connect and send nothing, and one that sends its
// request a byte at a time, do not keep a probe from being answered.
TEST(HttpServer, IdleAndSlowClientsDoNotStopProbes) {
  auto agent = StartAgent("127.0.0.75", Printer("x"));
  ASSERT_NE(agent, nullptr);
  Exporter exporter(TestConfig());
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(exporter.Connect());
  tcp::socket slow = exporter.Connect();
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  for (size_t i = 0; i + 1 < request.size() / 2; ++i) {
    boost::asio::write(slow, boost::asio::buffer(&request[i], 1));
  }
  Reply r = exporter.Get("/probe?target=127.0.0.75");
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.body, HasSubstr("tallyjet_up 1\n"));
  Reply metrics = exporter.Get("/metrics");
  EXPECT_THAT(metrics.body, HasSubstr("tallyjet_exporter_http_connections 1002\n"));
  // The slow client's request, finished, is answered too.
  boost::asio::write(slow, boost::asio::buffer(request.substr(request.size() / 2 - 1)));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(slow, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
}

TEST(HttpServer, ProbesBeyondTheLimitWaitTheirTurn) {
  auto agent = StartAgent("127.0.0.76", Printer("x"));
  ASSERT_NE(agent, nullptr);
  agent->SetReplyDelay(milliseconds(100));
  ExporterConfig config = TestConfig();
  config.max_concurrent_probes = 1;
  for (auto& [name, m] : config.modules) m.timeout = milliseconds(2000);
  Exporter exporter(config);
  std::vector<std::thread> clients;
  std::vector<Reply> replies(4);
  for (size_t i = 0; i < replies.size(); ++i) {
    clients.emplace_back([&, i] { replies[i] = exporter.Get("/probe?target=127.0.0.76"); });
  }
  for (std::thread& t : clients) t.join();
  for (const Reply& r : replies) {
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.body, HasSubstr("tallyjet_up 1\n"));
  }
  // One at a time: no request arrived before the previous one's answer was
  // due, so the agent never saw two within its reply delay.
  const auto arrivals = agent->ArrivalTimes();
  ASSERT_EQ(arrivals.size(), 4u);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], milliseconds(100));
  }
}

}  // namespace
}  // namespace tallyjet::exporter
