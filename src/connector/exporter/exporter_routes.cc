/*
 * Answers a GET by comparing the whole path exactly, so "/metrics/" falls through to the 404. The
 * two probe paths hand the reply callback on to the probe runner; the others call it before Get
 * returns.
 */
#include "connector/exporter/exporter_routes.h"

#include <string>
#include <string_view>
#include <utility>

#include "connector/exporter/landing_page.h"
#include "connector/loop/process_stats.h"

namespace tallyjet::exporter {

void ExporterRoutes::Get(const web::Request& request, web::Respond respond) {
  if (request.path == "/probe") {
    return probes_.Probe(request.query,
                         request.Header("X-Prometheus-Scrape-Timeout-Seconds"),
                         std::move(respond));
  }
  if (request.path == "/view")
    return probes_.View(request.query, std::move(respond));
  if (request.path == "/metrics") {
    return respond({200, std::string(kExpositionContentType),
                    stats_.Write(snmp_.counters(), loop::ReadProcessStats())});
  }
  if (request.path == "/") {
    return respond(
        {200, "text/html; charset=utf-8", LandingPage(*config_.Current())});
  }
  respond(web::TextAnswer(404, "not found"));
}

std::function<web::ServerLimits()> ServerLimitsOf(const LiveConfig& config) {
  // The lambda holds a reference, not a copy: `config` must outlive the returned function, and
  // each call reads the limits from the config then current.
  return [&config] {
    const ExporterConfig& c = *config.Current();
    return web::ServerLimits{.max_connections = c.max_connections,
                             .header_timeout = c.header_timeout};
  };
}

}  // namespace tallyjet::exporter
