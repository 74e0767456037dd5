/*
 * Runs the exporter as a whole inside the test process: once on a second thread, where it answers
 * a request and is ended by a real SIGTERM, and twice on the test's own thread with addresses it
 * cannot listen on. The last test is apart from these and checks the parser of /proc/self/stat on
 * fixed lines, then on the running process.
 */
#include <signal.h>

#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "connector/loop/process_stats.h"
#include "connector/exporter/run_exporter.h"

namespace tallyjet::exporter {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

// A port free on 127.0.0.1 now (the kernel's pick for port 0).
uint16_t FreePort() {
  // The acceptor closes on return, which leaves the port free for the exporter to bind.
  boost::asio::io_context io;
  tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

TEST(RunExporter, ServesUntilSigtermAndReturns) {
  const uint16_t port = FreePort();
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  // RunExporter blocks until a signal, so it runs on a thread of its own. It reads `listen` by
  // reference, which outlives the call because run.get() waits for it.
  auto run = std::async(std::launch::async, [&] {
    return RunExporter(DefaultConfig(),
                       {.listen = listen, .config_file = "", .enable_lifecycle = false, .web_config_file = ""});
  });
  boost::asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  for (int i = 0; i < 500; ++i) {  // up to 5 s for the server to listen
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) break;
    // After a failed connect the socket is closed, and the next connect opens a new one.
    s.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(ec) << ec.message();
  http::request<http::empty_body> req(http::verb::get, "/", 11);
  http::write(s, req);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(s, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);

  // The exporter's signal handler takes SIGTERM, whichever thread gets it.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  // The client's socket has not been closed yet, so this also shows that a connected client does
  // not keep the exporter from returning.
  Result<void> result = run.get();
  EXPECT_TRUE(result.ok()) << result.error().message();
}

TEST(RunExporter, ListenFailuresAreOneLine) {
  // A host name is refused, not resolved, even one as common as localhost.
  Result<void> bad = RunExporter(
      DefaultConfig(), {.listen = "localhost:80", .config_file = "", .enable_lifecycle = false, .web_config_file = ""});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "listen address must be IP:PORT or [IPv6]:PORT");

  boost::asio::io_context io;
  // This constructor opens, binds and listens at once, so the port is in use before the exporter
  // tries it.
  tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string listen =
      "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  // A listening socket holds the port; SO_REUSEADDR does not share it.
  Result<void> busy = RunExporter(
      DefaultConfig(), {.listen = listen, .config_file = "", .enable_lifecycle = false, .web_config_file = ""});
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().message(), "listen " + listen + ": Address already in use");
}

TEST(ProcessStats, ReadsCpuAndMemoryFromTheStatLine) {
  // A command name may hold spaces and parentheses; fields count after the
  // last ')'.
  const std::string line =
      "4242 (tally (jet) x) S 1 2 3 4 5 6 7 8 9 10 250 150 0 0 20 0 1 0 99 "
      "123456 300 18446744073709551615\n";
  // With 100 ticks a second, 250 user and 150 system ticks make 4.0 seconds; 300 resident pages of
  // 4096 bytes make the memory.
  Result<loop::ProcessStats> s = loop::ParseProcessStat(line, 100, 4096);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_DOUBLE_EQ(s->cpu_seconds, 4.0);
  EXPECT_EQ(s->resident_bytes, 300u * 4096u);
  // An empty line, one that ends before the CPU times, and one whose user time is not a number.
  for (const char* bad : {"", "4242 (x) S 1 2", "4242 (x) S 1 2 3 4 5 6 7 8 9 10 "
                          "ab 150 0 0 20 0 1 0 99 123456 300"}) {
    SCOPED_TRACE(bad);
    Result<loop::ProcessStats> r = loop::ParseProcessStat(bad, 100, 4096);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "/proc/self/stat: unexpected format");
  }
  Result<loop::ProcessStats> self = loop::ReadProcessStats();
  ASSERT_TRUE(self.ok()) << self.error().message();
  EXPECT_GT(self->resident_bytes, 0u);
}

}  // namespace
}  // namespace tallyjet::exporter
