// clang-format off
// ConfigReloader: reads the exporter's config again while it runs, on
// SIGHUP or a POST to /-/reload (run_exporter.h wires both to Reload), with
// the web config beside it, and puts a good pair in force between probes
// (live_config.h): probes already running finish with the config they
// began with, and connections open keep their transport.
//
//   ConfigReloader reloader(
//       live,
//       [&](const ExporterConfig& in_force) {
//         return LoadConfig(path, &in_force);
//       },
//       stats, *SystemClock(),
//       {.load = [&] { return web::LoadWebFront(web_path); },
//        .use = [&](web::WebFront f) { server.UseWeb(std::move(f)); }});
//   Result<void> r = reloader.Reload();   // the error of a bad config
//
// A bad config, or a bad web config (an unknown key, a certificate that
// does not load, ...), changes nothing: the old pair stays, one line goes
// to the log at ERROR ("Config reload failed, the config in force stays:
// <error>"), and the stats' tallyjet_config_last_reload_successful turns 0
// until a good one. A good one is logged at SUPPORT ("Config reloaded") and sets
// tallyjet_config_last_reload_success_timestamp_seconds. The keys that the
// listening socket and the SNMP engine were made with at start (listen,
// max_snmp_requests, version_memory) keep their old values; a change of
// one is logged at SUPPORT ("Config reload: <keys> changed; in force at
// the next start"). Files holding a secret that other users can read (the
// config's secret files, the TLS key) are warned of, as at start.
//
// The loader is given the config in force, so that it keeps the v3 users
// whose settings did not change (config.h): a reload that leaves an auth
// alone costs it no hashing, and the SNMP engine no new discovery of the
// agents it speaks to.
//
// Everything the exporter reloads goes through Reload: every part is read
// in its first half, and put in force in its second, only when every part
// read well.
//
// Owned by the event loop's thread: every call from that thread. The live
// config and the stats must outlive the reloader.
// clang-format on
#ifndef TALLYJET_CONNECTOR_EXPORTER_CONFIG_RELOADER_H_
#define TALLYJET_CONNECTOR_EXPORTER_CONFIG_RELOADER_H_

#include <functional>
#include <string>
#include <vector>

#include "connector/exporter/config.h"
#include "connector/exporter/exporter_stats.h"
#include "connector/exporter/live_config.h"
#include "connector/web/web_front.h"
#include "utils/clock.h"
#include "utils/result.h"

namespace tallyjet::exporter {

class ConfigReloader {
 public:
  // Reads the config anew; given the config in force, which it only reads.
  using Loader =
      std::function<Result<ExporterConfig>(const ExporterConfig& in_force)>;
  // The web front's part of a reload: `load` reads it (web_front.h), `use`
  // puts it in force (HttpServer::UseWeb). Both empty: no web part.
  struct WebPart {
    std::function<Result<web::WebFront>()> load;
    std::function<void(web::WebFront)> use;
  };

  // Counts the config in force as loaded well, now.
  ConfigReloader(LiveConfig& live, Loader load, ExporterStats& stats,
                 Clock& clock, WebPart web = {});
  ConfigReloader(const ConfigReloader&) = delete;
  ConfigReloader& operator=(const ConfigReloader&) = delete;

  // Reads the config again and puts it in force when good. Returns the
  // loader's error for a bad one.
  Result<void> Reload();

 private:
  LiveConfig& live_;
  Loader load_;
  WebPart web_;
  ExporterStats& stats_;
  Clock& clock_;
};

// Logs at SUPPORT, one line each, the files of `files` (a config's
// secret_files) that users other than their owner can read
// (secret_file.h).
void WarnOfExposedSecrets(const std::vector<std::string>& files);
// The same for the web config's secret: the TLS key, when there is one.
void WarnOfExposedSecrets(const web::WebConfig& web);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_CONFIG_RELOADER_H_
