// ExporterRoutes: what the exporter serves at its paths, for the HTTP
// server (web/http_server.h), which answers the rest itself (/-/reload,
// 405, 400, basic authentication):
//   /         the landing page (landing_page.h)
//   /metrics  the exporter's own metrics (exporter_stats.h)
//   /probe    a probe (probe_runner.h); the X-Prometheus-Scrape-Timeout-
//             Seconds header sets its deadline
//   /view     the same probe as an HTML page (result_page.h)
//   other     404 "not found"
//
//   ExporterRoutes routes(live, probes, stats, snmp);
//   web::HttpServer server(io, "The exporter", routes, ServerLimitsOf(live),
//                          stats.http, std::move(front));
//
// Each request reads the config in force when it arrives. Everything runs
// on the event loop's thread; the config, the runner, the stats and the
// engine must outlive the routes.
#ifndef TALLYJET_CONNECTOR_EXPORTER_EXPORTER_ROUTES_H_
#define TALLYJET_CONNECTOR_EXPORTER_EXPORTER_ROUTES_H_

#include <functional>

#include "connector/engine/async_snmp.h"
#include "connector/exporter/exporter_stats.h"
#include "connector/exporter/live_config.h"
#include "connector/exporter/probe_runner.h"
#include "connector/web/http_server.h"
#include "connector/web/routes.h"

namespace tallyjet::exporter {

class ExporterRoutes final : public web::Routes {
 public:
  ExporterRoutes(const LiveConfig& config, ProbeRunner& probes,
                 ExporterStats& stats, engine::AsyncSnmp& snmp)
      : config_(config), probes_(probes), stats_(stats), snmp_(snmp) {}

  void Get(const web::Request& request, web::Respond respond) override;

 private:
  const LiveConfig& config_;
  ProbeRunner& probes_;
  ExporterStats& stats_;
  engine::AsyncSnmp& snmp_;
};

// The server's limits (max_connections, header_timeout) from the config in
// force when they are asked for.
std::function<web::ServerLimits()> ServerLimitsOf(const LiveConfig& config);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_EXPORTER_ROUTES_H_
