// clang-format off
// HttpServer: an HTTP/1.1 server on a Boost.Asio event loop, serving the
// routes a program gives it (routes.h): the exporter's, for one
// (exporter_routes.h in the exporter).
//
//   boost::asio::io_context io;
//   auto stats = std::make_shared<WebStats>();
//   HttpServer server(io, "The exporter", routes,
//                     [&] { return ServerLimits{.max_connections = 4096,
//                                               .header_timeout = 10s}; },
//                     stats, std::move(front));
//   server.EnableLifecycle([&] { return reloader.Reload(); });  // optional
//   if (Result<void> ok = server.Listen(address); !ok.ok()) ...
//   io.run();
//
// What the server answers itself, before the routes see a request:
//   /-/reload POST or PUT, as Prometheus answers it: with the lifecycle
//             enabled, the reload's outcome (200 "config reloaded", or 500
//             "failed to reload config: <error>"); without, 403 "Lifecycle
//             API is not enabled."; another method 405 "Only POST or PUT
//             requests allowed"
//   any other path: 405 "only GET is served" for a method but GET (the
//             connection closes); a GET goes to the routes, which answer
//             it, 404 included
// With basic_auth_users in the web config, every request is first checked
// by BasicAuth (basic_auth.h): 401 or 429 instead of its answer. The web
// config's headers go on every answer, refusals included.
// Defences, so that slow or hostile clients cost a socket and a deadline
// (deadline_queue.h) and nothing more: the request line and headers are
// bounded (kMaxHeaderBytes), a request with a body is refused, the line
// and headers must arrive within the limits' header_timeout (also the idle
// time allowed between requests on a kept-alive connection), an answer
// must be taken within kWriteTimeout, and past the limits' max_connections
// a new connection is closed at once. Anything malformed gets "400 Bad
// Request" with one line and the connection closes. The limits are asked
// for (the `limits` function) as each connection is accepted and as each
// of its requests is awaited, so that a reload's change applies to what
// comes after it.
//
// TLS: while the web front (web_front.h) has a TLS context, every
// connection accepted is TLS, its context taken from the TlsContext when
// the connection is accepted (a renewed certificate serves the connections
// after it). The handshake must end within header_timeout too; a client
// that fails it (plain HTTP to the TLS port, a version or a client
// certificate refused) is closed, logged at DEV only, since anyone who can
// reach the port can cause it. Requests over TLS are answered as those
// over plain TCP: the same routes, limits and keep-alive.
//
// Counted in the stats (web_stats.h): the connections open now, and what
// basic authentication counts. `name` is what the log calls the server
// ("<name> serves TLS from now on").
//
// Everything runs on the loop's thread; each request is answered by the
// web front (UseWeb) in force when it arrives; each connection is TLS or
// not as the front was when it was accepted. The routes must outlive the
// server; connections still open when the loop stops are dropped with the
// io_context.
// clang-format on
#ifndef TALLYJET_CONNECTOR_WEB_HTTP_SERVER_H_
#define TALLYJET_CONNECTOR_WEB_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "connector/loop/deadline_queue.h"
#include "connector/web/basic_auth.h"
#include "connector/web/listen_address.h"
#include "connector/web/routes.h"
#include "connector/web/web_front.h"
#include "connector/web/web_stats.h"
#include "utils/result.h"

namespace tallyjet::web {

// The bounds a server keeps its clients to, from its program's config.
struct ServerLimits {
  int max_connections = 4096;  // open at once; past it, closed at once
  // To receive a request's line and headers, or a TLS handshake.
  std::chrono::nanoseconds header_timeout = std::chrono::seconds(10);
};

class HttpServer {
 public:
  static constexpr size_t kMaxHeaderBytes = 8192;
  static constexpr std::chrono::seconds kWriteTimeout{30};

  // Serves `routes` by `web` (see UseWeb); the default is plain HTTP to
  // anyone. `limits` is asked for the limits in force whenever they
  // matter.
  HttpServer(boost::asio::io_context& io, std::string name, Routes& routes,
             std::function<ServerLimits()> limits,
             std::shared_ptr<WebStats> stats, WebFront web = {});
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
  const std::string name_;
  Routes& routes_;
  const std::function<ServerLimits()> limits_;
  // Shared with the sessions, which may outlive the server in the loop's
  // queue, and count themselves in its connections.
  const std::shared_ptr<WebStats> stats_;

  // Owned by the loop's thread: the web front in force (UseWeb).
  std::string header_lines_;  // of the web config's headers
  std::unique_ptr<TlsContext> tls_;  // null: plain HTTP
  // The users of auth_, user -> bcrypt hash.
  std::map<std::string, std::string, std::less<>> users_;
  std::unique_ptr<BasicAuth> auth_;  // null: no users, no authentication
  std::function<Result<void>()> reload_;  // empty: the lifecycle is off
  boost::asio::ip::tcp::acceptor acceptor_;
  loop::DeadlineQueue deadlines_;  // of the sessions waiting on their clients
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_HTTP_SERVER_H_
