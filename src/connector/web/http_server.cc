#include "connector/web/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <array>
#include <iterator>
#include <optional>
#include <type_traits>

#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/compile.h>
#include <fmt/format.h>

#include "connector/web/tls_context.h"
#include "tjlog/log.h"
#include "utils/clock.h"
#include "utils/host_port.h"

namespace tallyjet::web {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

// Wait before accepting again after a failed accept (out of descriptors,
// for one), so that the failure does not spin the loop.
constexpr std::chrono::milliseconds kAcceptRetry{100};

std::string EndpointText(const boost::asio::ip::address& address, uint16_t port) {
  return HostPort(address.to_string(), port);
}

using TlsStream = boost::asio::ssl::stream<tcp::socket>;

boost::asio::ip::address PeerOf(const tcp::socket& socket) {
  beast::error_code ignored;
  return socket.remote_endpoint(ignored).address();
}

using Cork = boost::asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_CORK>;

// A request's headers as the routes read them (routes.h).
class BeastRequest final : public Request {
 public:
  explicit BeastRequest(const http::request<http::empty_body>& req)
      : req_(req) {}
  std::string_view Header(std::string_view name) const override {
    const auto value = req_[beast::string_view(name.data(), name.size())];
    return {value.data(), value.size()};
  }

 private:
  const http::request<http::empty_body>& req_;
};

}  // namespace

// One HTTP connection, whatever carries it: answers a request (Dispatch)
// and counts itself among the server's connections. The session below
// reads the requests and writes the answers over its stream.
class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer& server, std::shared_ptr<WebStats> stats,
             boost::asio::ip::address peer)
      : server_(server), stats_(std::move(stats)), peer_(peer) {
    ++stats_->connections;
  }
  virtual ~Connection() { --stats_->connections; }

 protected:
  // Sends `answer` with the further header lines `headers` (each ending
  // "\r\n"); reads the next request after it when `keep_alive`, closes
  // the connection otherwise.
  virtual void Send(HttpAnswer answer, bool keep_alive, std::string_view headers) = 0;
  void Write(HttpAnswer answer, bool keep_alive, std::string_view headers = "") {
    Send(std::move(answer), keep_alive, headers);
  }

  // Answers one request, now or when its route answers: behind the basic
  // authentication when there is one, /-/reload and the refusal of other
  // methods here, every other GET by the routes.
  void Dispatch(const http::request<http::empty_body>& req) {
    const bool keep_alive = req.keep_alive();
    if (server_.auth_) {
      const auto given = req[http::field::authorization];
      if (std::optional<AuthRefusal> no = server_.auth_->Admit(
              std::string_view(given.data(), given.size()), peer_)) {
        return Write(std::move(no->answer), keep_alive, no->headers);
      }
    }
    const std::string_view target(req.target().data(), req.target().size());
    const size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    if (path == "/-/reload") return Write(Reload(req.method()), keep_alive);
    if (req.method() != http::verb::get) {
      return Write(TextAnswer(405, "only GET is served"), false);
    }
    BeastRequest request(req);
    request.path = path;
    request.query =
        mark == std::string_view::npos ? "" : target.substr(mark + 1);
    server_.routes_.Get(request,
                        [self = shared_from_this(), keep_alive](HttpAnswer a) {
                          self->Write(std::move(a), keep_alive);
                        });
  }

  // What Prometheus answers at /-/reload.
  HttpAnswer Reload(http::verb method) {
    if (method != http::verb::post && method != http::verb::put) {
      HttpAnswer a = TextAnswer(405, "Only POST or PUT requests allowed");
      a.allow = "POST, PUT";
      return a;
    }
    if (!server_.reload_) return TextAnswer(403, "Lifecycle API is not enabled.");
    if (Result<void> r = server_.reload_(); !r.ok()) {
      return TextAnswer(500, "failed to reload config: " + r.error().message());
    }
    return TextAnswer(200, "config reloaded");
  }

  HttpServer& server_;

 private:
  std::shared_ptr<WebStats> stats_;
  const boost::asio::ip::address peer_;  // the client's address
};

// Reads requests from and writes answers to one connection's stream: the
// TCP socket itself, or a TLS stream over it, which first takes the
// client's handshake. Every request is read the same way and handed to
// Dispatch.
template <typename Stream>
class HttpServer::Session final : public Connection {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

  // Plain: the socket alone.
  Session(tcp::socket socket, HttpServer& server,
          std::shared_ptr<WebStats> stats) requires(!kTls)
      : Connection(server, std::move(stats), PeerOf(socket)),
        stream_(std::move(socket)),
        buffer_(kMaxHeaderBytes) {
    // Answers leave from within Write where the socket has room (it
    // nearly always has); only the rest waits for it.
    beast::error_code ignored;
    stream_.non_blocking(true, ignored);
  }
  // TLS: the context, kept for as long as the stream made from it.
  Session(tcp::socket socket,
          std::shared_ptr<boost::asio::ssl::context> context,
          HttpServer& server, std::shared_ptr<WebStats> stats) requires kTls
      : Connection(server, std::move(stats), PeerOf(socket)),
        context_(std::move(context)),
        stream_(std::move(socket), *context_),
        buffer_(kMaxHeaderBytes) {}

  void Start() {
    if constexpr (kTls) {
      // The handshake is bounded as the request's head is.
      CloseAfter(server_.limits_().header_timeout);
      stream_.async_handshake(
          boost::asio::ssl::stream_base::server,
          [self = Self()](beast::error_code ec) { self->OnHandshake(ec); });
    } else {
      Read();
    }
  }

 private:
  std::shared_ptr<Session> Self() {
    return std::static_pointer_cast<Session>(shared_from_this());
  }
  tcp::socket& Socket() { return beast::get_lowest_layer(stream_); }

  // A client that does not speak TLS (plain HTTP, say) ends here.
  void OnHandshake(beast::error_code ec) {
    time_up_.Disarm();
    if (ec) {
      if (ec != boost::asio::error::operation_aborted) {
        beast::error_code ignored;
        const tcp::endpoint peer = Socket().remote_endpoint(ignored);
        tjlog::Devf("TLS handshake from {} failed: {}",
                    EndpointText(peer.address(), peer.port()), ec.message());
      }
      return Close();
    }
    Read();
  }

  void Read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(0);
    CloseAfter(server_.limits_().header_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = Self()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    time_up_.Disarm();
    if (ec == http::error::end_of_stream ||
        ec == boost::asio::error::operation_aborted ||
        ec == boost::asio::error::connection_reset) {
      return Close();
    }
    // A TLS stream that broke or ended without its close alert has no
    // request to answer.
    if (kTls && (ec == boost::asio::ssl::error::stream_truncated ||
                 ec.category() == boost::asio::error::get_ssl_category())) {
      return Close();
    }
    if (ec) {
      return Write(TextAnswer(400, "bad request: " + ec.message()), false);
    }
    Dispatch(parser_->get());
  }

  // The answer is an HTTP/1.1 status line, its fields (`headers`, more
  // lines each ending "\r\n", and the web config's among them) and the
  // body. Written here rather than by Beast's serializer, which cost a
  // probe more than the rest of sending its answer; Beast still reads the
  // requests.
  void Send(HttpAnswer answer, bool keep_alive, std::string_view headers) override {
    const auto status = static_cast<http::status>(answer.status);
    const beast::string_view reason = http::obsolete_reason(status);
    const bool allowed = status == http::status::method_not_allowed;
    // Formatted over the last answer's head, with the format compiled in.
    head_.clear();
    fmt::format_to(
        std::back_inserter(head_),
        FMT_COMPILE("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}{}{}{}{}{}"
                    "Content-Length: {}\r\n\r\n"),
        answer.status, std::string_view(reason.data(), reason.size()),
        answer.content_type, headers, server_.header_lines_, allowed ? "Allow: " : "",
        allowed ? answer.allow : "", allowed ? "\r\n" : "",
        keep_alive ? "" : "Connection: close\r\n", answer.body.size());
    beast::error_code ec;
    if (!keep_alive) {
      // The answer is the connection's last: corked, its last segment
      // leaves with the FIN that Close() sends, one packet instead of two
      // (the kernel sends a corked socket's full segments as they fill).
      Socket().set_option(Cork(true), ec);
    }
    if constexpr (kTls) {
      // One buffer: the stream seals each buffer it is given as records of
      // its own, and head and body together are one record or a few.
      head_ += answer.body;
      CloseAfter(kWriteTimeout);
      boost::asio::async_write(stream_, boost::asio::buffer(head_),
                               [self = Self(), keep_alive](beast::error_code e, size_t) {
                                 self->OnWritten(e, keep_alive);
                               });
    } else {
      body_ = std::move(answer.body);
      const std::array<boost::asio::const_buffer, 2> whole{
          boost::asio::buffer(head_), boost::asio::buffer(body_)};
      const size_t sent = stream_.send(whole, 0, ec);
      if (ec && ec != boost::asio::error::would_block) return Close();
      if (!ec && sent == head_.size() + body_.size()) return Written(keep_alive);
      beast::buffers_suffix<std::array<boost::asio::const_buffer, 2>> rest(whole);
      rest.consume(ec ? 0 : sent);
      CloseAfter(kWriteTimeout);
      boost::asio::async_write(stream_, rest,
                               [self = Self(), keep_alive](beast::error_code e, size_t) {
                                 self->OnWritten(e, keep_alive);
                               });
    }
  }

  void OnWritten(beast::error_code ec, bool keep_alive) {
    time_up_.Disarm();
    if (ec) return Close();
    Written(keep_alive);
  }

  void Written(bool keep_alive) {
    if (!keep_alive) return Close();
    Read();
  }

  // Closes the connection when `time` passes before the deadline is
  // disarmed; what waits on it ends with operation_aborted.
  void CloseAfter(std::chrono::nanoseconds time) {
    server_.deadlines_.Arm(time_up_, loop::DeadlineQueue::Clock::now() + time,
                           [this] {
                             beast::error_code ignored;
                             Socket().close(ignored);
                           });
  }

  // Over TLS too the connection just closes, without the close alert: every
  // answer carries its length, so a client knows it has the whole of it.
  void Close() {
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    Socket().close(ignored);
  }

  std::shared_ptr<boost::asio::ssl::context> context_;  // TLS only
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::string head_;  // of the answer being sent; over TLS, the body too
  std::string body_;
  // The time the handshake, the request's line and headers, or the
  // answer's taking, has left. Armed only while the session waits on its
  // client.
  loop::DeadlineQueue::Deadline time_up_;
};

HttpServer::HttpServer(boost::asio::io_context& io, std::string name,
                       Routes& routes, std::function<ServerLimits()> limits,
                       std::shared_ptr<WebStats> stats, WebFront web)
    : io_(io),
      name_(std::move(name)),
      routes_(routes),
      limits_(std::move(limits)),
      stats_(std::move(stats)),
      acceptor_(io),
      deadlines_(io) {
  UseWeb(std::move(web));
}

HttpServer::~HttpServer() = default;

void HttpServer::UseWeb(WebFront web) {
  if (acceptor_.is_open() && (tls_ != nullptr) != (web.tls != nullptr)) {
    const std::string_view transport = web.tls != nullptr ? "TLS" : "plain HTTP";
    tjlog::Supportf("{} serves {} from now on", name_, transport);
  }
  header_lines_ = HeaderLines(web.config.headers);
  tls_ = std::move(web.tls);
  if (web.config.basic_auth_users != users_) {
    users_ = std::move(web.config.basic_auth_users);
    auth_ = users_.empty()
                ? nullptr
                : std::make_unique<BasicAuth>(users_, *SystemClock(), *stats_);
  }
}

Result<void> HttpServer::Listen(const ListenAddress& address) {
  const tcp::endpoint endpoint(address.address, address.port);
  boost::system::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor_.close();
    return Error(fmt::format("listen {}: {}",
                             EndpointText(address.address, address.port),
                             ec.message()));
  }
  Accept();
  return {};
}

uint16_t HttpServer::port() const {
  boost::system::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void HttpServer::Stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void HttpServer::EnableLifecycle(std::function<Result<void>()> reload) {
  reload_ = std::move(reload);
}

void HttpServer::Accept() {
  acceptor_.async_accept(io_, [this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      tjlog::Errorf("HTTP accept failed: {}", ec.message());
      auto timer = std::make_shared<boost::asio::steady_timer>(io_, kAcceptRetry);
      timer->async_wait([this, timer](const boost::system::error_code& e) {
        if (!e && acceptor_.is_open()) Accept();
      });
      return;
    }
    if (stats_->connections >= limits_().max_connections) {
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      if (tls_ != nullptr) {
        std::make_shared<Session<TlsStream>>(
            std::move(socket), tls_->ForNewConnection(), *this, stats_)
            ->Start();
      } else {
        std::make_shared<Session<tcp::socket>>(std::move(socket), *this, stats_)
            ->Start();
      }
    }
    Accept();
  });
}

}  // namespace tallyjet::web
