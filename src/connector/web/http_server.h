// HttpServer: the exporter's HTTP/1.1 front, on the same event loop as the
// SNMP engine (run_exporter.h puts the two together).
//
//   boost::asio::io_context io;
//   ... AsyncSnmp snmp; ExporterStats stats; ProbeRunner probes ...
//   HttpServer server(io, live_config, probes, stats, snmp, std::move(front));
//   server.EnableLifecycle([&] { return reloader.Reload(); });  // optional
//   if (Result<void> ok = server.Listen(address); !ok.ok()) ...
//   io.run();
//
// Routes (GET only, but for /-/reload; any other method gets 405):
//   /         the landing page
//   /metrics  the exporter's own metrics (exporter_stats.h)
//   /probe    a probe (probe_runner.h); the X-Prometheus-Scrape-Timeout-
//             Seconds header sets its deadline
//   /view     the same probe as an HTML page (result_page.h)
//   /-/reload POST or PUT, as Prometheus answers it: with the lifecycle
//             enabled, the reload's outcome (200 "config reloaded", or 500
//             "failed to reload config: <error>"); without, 403 "Lifecycle
//             API is not enabled."; another method 405 "Only POST or PUT
//             requests allowed"
//   other     404
// With basic_auth_users in the web config, every request is first checked
// by BasicAuth (basic_auth.h): 401 or 429 instead of its answer. The web
// config's headers go on every answer, refusals included.
// Defences, so that slow or hostile clients cost a socket and a deadline
// (deadline_queue.h) and nothing more: the request line and headers are
// bounded (kMaxHeaderBytes), a request with a body is refused, the line
// and headers must arrive within the config's header_timeout (also the
// idle time allowed between requests on a kept-alive connection), an
// answer must be taken within kWriteTimeout, and past
// config.max_connections a new connection is closed at once. Anything malformed gets "400 Bad Request" with one line and the
// connection closes.
//
// TLS: while the web front (web_front.h) has a TLS context, every
// connection accepted is TLS, its context taken from the TlsContext when
// the connection is accepted (a renewed certificate serves the connections
// after it). The handshake must end within header_timeout
// too; a client that fails it (plain HTTP to the TLS port, a version or a
// client certificate refused) is closed, logged at DEV only, since anyone
// who can reach the port can cause it. Requests over TLS are answered as
// those over plain TCP: the same routes, limits and keep-alive.
//
// Everything runs on the loop's thread; each request reads the config in
// force when it arrives, and the web front (UseWeb) in force then; each
// connection is TLS or not as the front was when it was accepted. The config, the runner, the stats and the engine
// must outlive the server; connections still open when the
// loop stops are dropped with the io_context.
#ifndef TALLYJET_CONNECTOR_EXPORTER_HTTP_SERVER_H_
#define TALLYJET_CONNECTOR_EXPORTER_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "connector/exporter/async_snmp.h"
#include "connector/exporter/basic_auth.h"
#include "connector/exporter/config.h"
#include "connector/exporter/deadline_queue.h"
#include "connector/exporter/exporter_stats.h"
#include "connector/exporter/live_config.h"
#include "connector/exporter/probe_runner.h"
#include "connector/exporter/web_front.h"
#include "utils/result.h"

namespace tallyjet::exporter {

class HttpServer {
 public:
  static constexpr size_t kMaxHeaderBytes = 8192;
  static constexpr std::chrono::seconds kWriteTimeout{30};

  // Serves by `web` (see UseWeb); the default is plain HTTP to anyone.
  HttpServer(boost::asio::io_context& io, const LiveConfig& config,
             ProbeRunner& probes, ExporterStats& stats, AsyncSnmp& snmp,
             WebFront web = {});
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // Puts `web` in force for what comes after: its headers go on every
  // answer from now on, its users (when any) are asked for by every
  // request from now on, and the connections accepted from now on are TLS
  // from its context when it has one, plain otherwise. Connections open
  // keep their transport. The successes that basic authentication
  // remembers are kept when the users and their hashes stay the same.
  void UseWeb(WebFront web);

  // Binds and starts accepting. Port 0 picks a free port (see port()).
  // Error: "listen <address>:<port>: <reason>".
  Result<void> Listen(const ListenAddress& address);

  // The bound port.
  uint16_t port() const;

  // Stops accepting; open connections finish their current request.
  void Stop();

  // Serves POST and PUT /-/reload with `reload` (--web.enable-lifecycle).
  void EnableLifecycle(std::function<Result<void>()> reload);

 private:
  class Connection;
  template <typename Stream>
  class Session;
  void Accept();

  // Constant after construction.
  boost::asio::io_context& io_;
  const LiveConfig& config_;
  ProbeRunner& probes_;
  ExporterStats& stats_;
  AsyncSnmp& snmp_;

  // Owned by the loop's thread: the web front in force (UseWeb).
  std::string header_lines_;  // of the web config's headers
  std::unique_ptr<TlsContext> tls_;  // null: plain HTTP
  // The users of auth_, user -> bcrypt hash.
  std::map<std::string, std::string, std::less<>> users_;
  std::unique_ptr<BasicAuth> auth_;  // null: no users, no authentication
  std::function<Result<void>()> reload_;  // empty: the lifecycle is off
  boost::asio::ip::tcp::acceptor acceptor_;
  DeadlineQueue deadlines_;  // of the sessions waiting on their clients
  // Shared with the sessions, which may outlive the server in the loop's
  // queue: the number of connections open.
  std::shared_ptr<int> connections_ = std::make_shared<int>(0);
};

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_HTTP_SERVER_H_
