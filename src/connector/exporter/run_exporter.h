// RunExporter: the exporter as a whole, what `tallyjet exporter` runs: the
// asynchronous SNMP engine (async_snmp.h), the probe runner
// (probe_runner.h) and the HTTP front (http_server.h) on one event loop on
// the calling thread, until SIGINT or SIGTERM. SIGHUP, and with the
// lifecycle enabled a POST to /-/reload, read the config file again
// (config_reloader.h).
//
//   Result<void> ran = RunExporter(config, {.config_file = path});
//   if (!ran.ok()) ...   // it could not listen; nothing was served
#ifndef TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_
#define TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_

#include <string>

#include "connector/exporter/config.h"
#include "connector/exporter/web_config.h"
#include "utils/result.h"

namespace tallyjet::exporter {

class TlsContext;

struct ExporterOptions {
  // Overrides the config's listen address when not empty.
  std::string listen;
  // The file the config was read from, read again at a reload; empty: the
  // defaults, which a reload keeps.
  std::string config_file;
  // Serve POST and PUT /-/reload (--web.enable-lifecycle).
  bool enable_lifecycle = false;
};

// Runs the exporter until SIGINT or SIGTERM: the engine, the runner and the
// server on one loop on the calling thread, `config` in force at first. Raises the open-file limit to its hard
// limit first, since every connection is a descriptor. Errors:
// "listen address must be IP:PORT or [IPv6]:PORT", "socket: <reason>",
// "listen <address>:<port>: <reason>", "tls_server_config given without
// its TLS context". `web` is the web config (web_config.h): headers, basic
// authentication; when it asks for TLS, `tls` is its context
// (TlsContext::Load, which the caller runs first so that a bad certificate
// is a config error; it must outlive the run) and every connection is TLS.
// Without TLS nothing of OpenSSL is loaded for the front.
Result<void> RunExporter(ExporterConfig config, const ExporterOptions& options,
                         const WebConfig& web = WebConfig(), TlsContext* tls = nullptr);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_
