/*
 * Replaces the exporter's settings in two halves: both loaders run first, and only when neither
 * failed are their results handed on. Between the halves, the keys fixed at start are copied from
 * the old config into the new one. The live config is replaced before the web front is passed on,
 * and the stats are told of the outcome on either path.
 */
#include "connector/exporter/config_reloader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connector/config/secret_file.h"
#include "tjlog/log.h"

namespace tallyjet::exporter {
namespace {

double UnixSeconds(Clock& clock) {
  return std::chrono::duration<double>(clock.Now().time_since_epoch()).count();
}

// Gives `next` the values of `old` for the keys that only a restart can
// change; returns the names of those that differed.
std::vector<std::string> KeepRestartKeys(const ExporterConfig& old,
                                         ExporterConfig& next) {
  std::vector<std::string> changed;
  if (next.listen != old.listen) changed.push_back("listen");
  if (next.max_snmp_requests != old.max_snmp_requests) {
    changed.push_back("max_snmp_requests");
  }
  if (next.version_memory != old.version_memory)
    changed.push_back("version_memory");
  // The comparisons come first, since nothing would differ after these copies. As the old values
  // go into the config put in force, a file with a new listen address is reported at each later
  // reload too, not just the first.
  next.listen = old.listen;
  next.max_snmp_requests = old.max_snmp_requests;
  next.version_memory = old.version_memory;
  return changed;
}

}  // namespace

ConfigReloader::ConfigReloader(LiveConfig& live, Loader load,
                               ExporterStats& stats, Clock& clock, WebPart web)
    : live_(live),
      load_(std::move(load)),
      web_(std::move(web)),
      stats_(stats),
      clock_(clock) {
  stats_.ConfigLoaded(true, UnixSeconds(clock_));
}

Result<void> ConfigReloader::Reload() {
  // First every part is read; a bad one ends the reload with nothing
  // changed.
  const std::shared_ptr<const ExporterConfig> in_force = live_.Current();
  Result<ExporterConfig> next = load_(*in_force);
  // The web loader is not run when the config already failed, so the config's error is the one
  // returned. An empty WebFront then fills the place, as it does with no web part, and counts as
  // good below.
  Result<web::WebFront> front = next.ok() && web_.load
                                    ? web_.load()
                                    : Result<web::WebFront>(web::WebFront());
  if (!next.ok() || !front.ok()) {
    const Error& error = !next.ok() ? next.error() : front.error();
    tjlog::Errorf("Config reload failed, the config in force stays: {}",
                  error.message());
    stats_.ConfigLoaded(false, UnixSeconds(clock_));
    return error;
  }
  // Then each is put in force: probes from now on take the new config.
  const std::vector<std::string> changed = KeepRestartKeys(*in_force, *next);
  if (!changed.empty()) {
    tjlog::Supportf("Config reload: {} changed; in force at the next start",
                    fmt::join(changed, ", "));
  }
  // Must come before the move below, which gives the list of files away.
  WarnOfExposedSecrets(next->secret_files);
  live_.Replace(std::move(*next));
  if (web_.use) {
    WarnOfExposedSecrets(front->config);
    web_.use(std::move(*front));
  }
  stats_.ConfigLoaded(true, UnixSeconds(clock_));
  tjlog::Supportf("Config reloaded");
  return {};
}

void WarnOfExposedSecrets(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (std::optional<std::string> warning =
            config::ExposedSecretWarning(file)) {
      tjlog::Supportf("{}", *warning);
    }
  }
}

void WarnOfExposedSecrets(const web::WebConfig& web) {
  if (web.tls) WarnOfExposedSecrets(std::vector<std::string>{web.tls->key_file});
}

}  // namespace tallyjet::exporter
