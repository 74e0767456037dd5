// LiveConfig: the exporter's config in force, which a reload
// (config_reloader.h) replaces whole. A probe takes the config once, at its
// start, and holds it to its end, so that a reload never changes a probe
// half way: the old config lives as long as a probe that began with it.
//
//   LiveConfig live(std::move(config));
//   std::shared_ptr<const ExporterConfig> c = live.Current();  // a probe's
//   live.Replace(std::move(next));     // probes started from now on see it
//
// Owned by the event loop's thread: every call from that thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_LIVE_CONFIG_H_
#define TALLYJET_CONNECTOR_EXPORTER_LIVE_CONFIG_H_

#include <memory>
#include <utility>

#include "connector/exporter/config.h"

namespace tallyjet::exporter {

class LiveConfig {
 public:
  explicit LiveConfig(ExporterConfig config)
      : current_(std::make_shared<const ExporterConfig>(std::move(config))) {}
  LiveConfig(const LiveConfig&) = delete;
  LiveConfig& operator=(const LiveConfig&) = delete;

  // The config in force; never null.
  const std::shared_ptr<const ExporterConfig>& Current() const {
    return current_;
  }

  void Replace(ExporterConfig next) {
    current_ = std::make_shared<const ExporterConfig>(std::move(next));
  }

 private:
  std::shared_ptr<const ExporterConfig> current_;
};

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_LIVE_CONFIG_H_
