// RunExporter: the exporter as a whole, what `tallyjet exporter` runs: the
// asynchronous SNMP engine (async_snmp.h), the probe runner
// (probe_runner.h) and the HTTP front (http_server.h) on one event loop on
// the calling thread, until SIGINT or SIGTERM. SIGHUP, and with the
// lifecycle enabled a POST to /-/reload, read the config file and the web
// config file again (config_reloader.h).
//
//   Result<void> ran = RunExporter(config, {.config_file = path});
//   if (!ran.ok()) ...   // it could not listen; nothing was served
#ifndef TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_
#define TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_

#include <string>

#include "connector/exporter/config.h"
#include "connector/web/web_front.h"
#include "utils/result.h"

namespace tallyjet::exporter {

struct ExporterOptions {
  // Overrides the config's listen address when not empty.
  std::string listen;
  // The file the config was read from, read again at a reload; empty: the
  // defaults, which a reload keeps.
  std::string config_file;
  // Serve POST and PUT /-/reload (--web.enable-lifecycle).
  bool enable_lifecycle = false;
  // The web config file (web_front.h), read again at a reload; empty: none.
  std::string web_config_file;
};

// Runs the exporter until SIGINT or SIGTERM: the engine, the runner and the
// server on one loop on the calling thread, `config` and `web` in force at
// first (the caller reads both, so that a bad one is an error of the
// command: LoadConfig, LoadWebFront). Raises the open-file limit to its
// hard limit first, since every connection is a descriptor. Errors:
// "listen address must be IP:PORT or [IPv6]:PORT", "socket: <reason>",
// "listen <address>:<port>: <reason>". Without TLS nothing of OpenSSL is
// loaded for the front.
Result<void> RunExporter(ExporterConfig config, const ExporterOptions& options,
                         web::WebFront web = {});

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_
