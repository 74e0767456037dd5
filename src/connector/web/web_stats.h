// WebStats: what an HTTP server (http_server.h) and its basic
// authentication (basic_auth.h) count, for the /metrics page of the
// program that runs them (the exporter's is exporter_stats.h): the
// connections open now, the bcrypts run and the requests refused.
//
//   auto stats = std::make_shared<WebStats>();
//   HttpServer server(io, "The exporter", routes, limits, stats);
//   ... stats->connections, stats->bcrypt_runs ...
//
// Shared (std::shared_ptr) between the server, its connections and the
// program's own stats, since a connection may outlive the server in the
// event loop's queue and still counts itself out when it goes. Owned by
// the event loop's thread: read and written from that thread only.
#ifndef TALLYJET_CONNECTOR_WEB_WEB_STATS_H_
#define TALLYJET_CONNECTOR_WEB_WEB_STATS_H_

#include <cstdint>

namespace tallyjet::web {

struct WebStats {
  // HTTP connections open now.
  int connections = 0;
  // Counted by basic authentication.
  uint64_t bcrypt_runs = 0;
  uint64_t auth_unauthorized = 0;  // 401 answers
  uint64_t auth_throttled = 0;     // 429 answers
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_WEB_STATS_H_
