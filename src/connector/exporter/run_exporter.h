// RunExporter: the exporter as a whole, what `tallyjet exporter` runs: the
// asynchronous SNMP engine (async_snmp.h), the probe runner
// (probe_runner.h) and the HTTP front (http_server.h) on one event loop on
// the calling thread, until SIGINT or SIGTERM.
//
//   Result<void> ran = RunExporter(config, "127.0.0.1:9163");
//   if (!ran.ok()) ...   // it could not listen; nothing was served
#ifndef TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_
#define TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_

#include <string>

#include "connector/exporter/config.h"
#include "connector/exporter/web_config.h"
#include "utils/result.h"

namespace tallyjet::exporter {

class TlsContext;

// Runs the exporter until SIGINT or SIGTERM: the engine, the runner and the
// server on one loop on the calling thread. `listen` overrides the config's
// listen address when not empty. Raises the open-file limit to its hard
// limit first, since every connection is a descriptor. Errors:
// "listen address must be IP:PORT or [IPv6]:PORT", "socket: <reason>",
// "listen <address>:<port>: <reason>", "tls_server_config given without
// its TLS context". `web` is the web config (web_config.h): headers, basic
// authentication; when it asks for TLS, `tls` is its context
// (TlsContext::Load, which the caller runs first so that a bad certificate
// is a config error; it must outlive the run) and every connection is TLS.
// Without TLS nothing of OpenSSL is loaded for the front.
Result<void> RunExporter(const ExporterConfig& config, const std::string& listen,
                         const WebConfig& web = WebConfig(), TlsContext* tls = nullptr);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_RUN_EXPORTER_H_
