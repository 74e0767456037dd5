// WebFront: what an HTTP server (http_server.h) serves by, read from the web
// config file (web_config.h): the config itself (headers, users) and, when
// it asks for TLS, the OpenSSL context built from its certificate and key
// (tls_context.h). Read once at start and again at every reload (the
// exporter's config_reloader.h), so that a bad certificate or key is an error
// of the file that names it, found before anything is served by it.
//
//   Result<WebFront> front = LoadWebFront(path);   // "" : plain HTTP
//   if (!front.ok()) ... // one line: the web config's or the TLS context's
//   server.UseWeb(std::move(*front));
#ifndef TALLYJET_CONNECTOR_WEB_WEB_FRONT_H_
#define TALLYJET_CONNECTOR_WEB_WEB_FRONT_H_

#include <memory>
#include <string>

#include "connector/web/tls_context.h"
#include "connector/web/web_config.h"
#include "utils/result.h"

namespace tallyjet::web {

struct WebFront {
  WebConfig config;
  // Built from config.tls; null exactly when it is absent (plain HTTP).
  std::unique_ptr<TlsContext> tls;
};

// The web config at `path` and its TLS context, which looks at its files
// again on the system clock; an empty `path` is the front without the
// file: plain HTTP to anyone, no header added. Errors are LoadWebConfig's
// (every rule of the file, with its line) and then TlsContext::Load's
// (what reading the certificate, key and CA files with OpenSSL finds).
Result<WebFront> LoadWebFront(const std::string& path);

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_WEB_FRONT_H_
