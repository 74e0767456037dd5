/*
 * Sets up the exporter's parts as locals of one function and runs them on one event loop. Each
 * part is handed the ones it works with, so they are declared in order of need: loop, engine,
 * config, probes, routes, server, reloader. A bad address, or an engine or socket that does not
 * open, returns before the loop runs; from then on the SIGINT or SIGTERM handler ends it.
 */
#include "connector/exporter/run_exporter.h"

#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "connector/engine/async_snmp.h"
#include "connector/exporter/config_reloader.h"
#include "connector/exporter/exporter_routes.h"
#include "connector/exporter/exporter_stats.h"
#include "connector/exporter/probe_runner.h"
#include "connector/web/http_server.h"
#include "tjlog/log.h"
#include "utils/clock.h"
#include "utils/host_port.h"

namespace tallyjet::exporter {
namespace {

// Gives this process as many descriptors as it may have: each connection
// held open is one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  // Raising the soft limit up to the hard one needs no privilege: soft 1024 with hard 4096 becomes
  // 4096. If either call fails the old limit stays and the exporter goes on.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

Result<void> RunExporter(ExporterConfig config, const ExporterOptions& options,
                         web::WebFront web) {
  Result<web::ListenAddress> address = web::ParseListenAddress(
      options.listen.empty() ? config.listen : options.listen);
  if (!address.ok()) return address.error();
  RaiseDescriptorLimit();

  boost::asio::io_context io(1);
  engine::AsyncSnmp snmp(io, {.max_in_flight = config.max_snmp_requests,
                              .version_memory = config.version_memory});
  if (Result<void> ok = snmp.Open(); !ok.ok()) return ok;
  ExporterStats stats;
  LiveConfig live(std::move(config));
  ProbeRunner probes(io, live, snmp, *SystemClock(), stats);
  // Read now, since `web` is moved into the server below and the log line at the end still needs
  // it.
  const bool tls = web.tls != nullptr;
  ExporterRoutes routes(live, probes, stats, snmp);
  web::HttpServer server(io, "The exporter", routes, ServerLimitsOf(live),
                         stats.http, std::move(web));
  // The callbacks hold references to locals of this function, which stay alive until io.run() has
  // returned. Without a config file the config in force is handed back.
  ConfigReloader reloader(
      live,
      [&](const ExporterConfig& in_force) -> Result<ExporterConfig> {
        if (options.config_file.empty()) return in_force;
        return LoadConfig(options.config_file, &in_force);
      },
      stats, *SystemClock(),
      {.load = [&] { return web::LoadWebFront(options.web_config_file); },
       .use = [&](web::WebFront front) { server.UseWeb(std::move(front)); }});
  if (options.enable_lifecycle) {
    server.EnableLifecycle([&] { return reloader.Reload(); });
  }
  // The handlers are in place before the socket listens: a signal sent
  // once the port answers finds them.
  boost::asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&](const boost::system::error_code& ec, int) {
    // An error here means the wait was cancelled, not that a signal came.
    if (ec) return;
    server.Stop();
    snmp.Stop();
    io.stop();
  });
  // A reload runs on the loop, between the steps of the probes.
  boost::asio::signal_set hangup(io, SIGHUP);
  std::function<void(const boost::system::error_code&, int)> on_hangup =
      [&](const boost::system::error_code& ec, int) {
        if (ec) return;
        (void)reloader.Reload();  // its outcome is in the log and the stats
        // A wait serves one signal, so the handler arms itself again; otherwise only the first
        // SIGHUP would reload.
        hangup.async_wait(on_hangup);
      };
  hangup.async_wait(on_hangup);
  if (Result<void> ok = server.Listen(*address); !ok.ok()) return ok;
  tjlog::Supportf("Exporter listening on {}{}",
                  HostPort(address->address.to_string(), server.port()),
                  tls ? " (TLS)" : "");
  // The pending signal waits count as work, so an idle loop keeps running until io.stop().
  io.run();
  return {};
}

}  // namespace tallyjet::exporter
