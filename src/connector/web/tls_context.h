// clang-format off
// TlsContext: the OpenSSL server context that an HTTP server's HTTPS
// connections are made from (http_server.h), built from the web config's
// tls_server_config (web_config.h), and built again when its files change,
// so that a renewed certificate is served without a restart.
//
//   Result<std::unique_ptr<TlsContext>> tls = TlsContext::Load(*web_config.tls, *SystemClock());
//   if (!tls.ok()) ...  // one line; the server does not start
//   server.UseWeb({.config = web_config, .tls = std::move(*tls)});  // or LoadWebFront
//   ...                 // and the server (its tls_), for each connection it accepts:
//   std::shared_ptr<boost::asio::ssl::context> c = tls_->ForNewConnection();
//   boost::asio::ssl::stream<tcp::socket> stream(std::move(socket), *c);
//
// What the config sets, as Go's crypto/tls means it (the exporter toolkit's
// web config is Go's tls.Config):
//   client_auth   kNoClientCert: no certificate asked for;
//                 kRequestClientCert: asked for, not required, not checked;
//                 kRequireAnyClientCert: required, not checked;
//                 kVerifyClientCertIfGiven: not required, checked against
//                 client_ca_file when sent;
//                 kRequireAndVerifyClientCert: required and checked.
//                 The CA file's subjects are the names the server offers.
//   min_version, max_version  the protocol versions accepted. The system's
//                 OpenSSL policy (its security level) may still refuse
//                 TLS 1.0 and 1.1 when they are allowed here.
//   cipher_suites the TLS 1.2 (and older) suites, in OpenSSL's names; TLS
//                 1.3's are OpenSSL's defaults, as Go's are fixed.
//   prefer_server_cipher_suites  the server's order wins over the client's.
//
// The config is trusted to be one the web config's reader accepted: the
// rules between its fields (a client_auth_type that verifies has a
// client_ca_file, min_version is not above max_version, both files are
// named, the suites are ones the format knows) are the reader's, refused
// there with the file and line (web_config.h), and not checked again here.
// What needs the files or OpenSSL to decide is this type's: whether a file
// reads, holds a certificate or key, whether the key matches, whether
// OpenSSL knows a suite.
//
// Reload: ForNewConnection looks at the certificate, key and CA files
// (stat: inode, size, modification time) at most once per kCheckInterval
// of the clock it was given. When one changed, the whole context is built
// again; a good one serves the connections that come after, a bad one keeps
// the one in use and logs one line at ERROR:
//   "TLS files changed but are not served: <error>; keeping the previous ones"
// (once per change). Connections already open keep the context they began
// with (the shared_ptr keeps it alive).
//
// Errors of Load (and of the reload's line), one line each, never the
// content of a key; all come from reading the files and asking OpenSSL:
//   "TLS certificate <path>: <reason>"
//   "TLS key <path>: <reason>"
//   "TLS key <key path> does not match certificate <cert path>"
//   "TLS client CA <path>: <reason>"
//   "TLS cipher suite <name> is not known to OpenSSL"
//   "TLS: <reason>"    OpenSSL could not make a server context at all
//
// Everything of OpenSSL's TLS is touched only through this type (and the
// streams made from its context): a server without TLS never builds it.
// Not thread-safe: the server's loop thread calls ForNewConnection.
// clang-format on
#ifndef TALLYJET_CONNECTOR_WEB_TLS_CONTEXT_H_
#define TALLYJET_CONNECTOR_WEB_TLS_CONTEXT_H_

#include <sys/types.h>

#include <array>
#include <chrono>
#include <ctime>
#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "connector/web/web_config.h"
#include "utils/clock.h"
#include "utils/result.h"

namespace tallyjet::web {

class TlsContext {
 public:
  static constexpr std::chrono::seconds kCheckInterval{1};

  // The context of `config`, or the first error above. `clock` times the
  // looks at the files (its SteadyNow) and must outlive the context.
  // REQUIRES: `config` keeps the web config reader's rules, as one that
  // LoadWebConfig returned does.
  static Result<std::unique_ptr<TlsContext>> Load(const TlsServerConfig& config,
                                                  Clock& clock);

  // The context a connection accepted now is to use, built again first
  // when the files changed (see Reload above).
  std::shared_ptr<boost::asio::ssl::context> ForNewConnection();

  // What identifies the content of one file without reading it; all zero
  // when it cannot be read.
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    friend bool operator==(const FileStamp& a, const FileStamp& b) {
      return a.device == b.device && a.inode == b.inode && a.size == b.size &&
             a.modified.tv_sec == b.modified.tv_sec &&
             a.modified.tv_nsec == b.modified.tv_nsec;
    }
  };
  // Certificate, key, client CA.
  using Stamps = std::array<FileStamp, 3>;

 private:
  TlsContext(TlsServerConfig config, Clock& clock,
             std::shared_ptr<boost::asio::ssl::context> context, Stamps stamps);

  const TlsServerConfig config_;
  Clock& clock_;
  std::shared_ptr<boost::asio::ssl::context> context_;
  Stamps stamps_;  // of the files last built from, or last refused
  std::chrono::steady_clock::time_point next_check_;
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_TLS_CONTEXT_H_
