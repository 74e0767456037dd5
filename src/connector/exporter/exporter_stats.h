// ExporterStats: the exporter's own counters, and the /metrics page made of
// them, of the SNMP engine's counters and of the process's CPU and memory.
//
//   stats.ProbeDone("status", /*success=*/true, 0.42);
//   std::string page = stats.Write(snmp.counters(), ReadProcessStats());
//
// Families on the page:
//   tallyjet_exporter_probes_total{module,result}   result: success, failure
//   tallyjet_exporter_probe_refusals_total{code}    /probe answers 400, 403, 501
//   tallyjet_exporter_probe_duration_seconds{module} histogram
//   tallyjet_exporter_probes_in_flight, _probes_waiting, _http_connections
//   tallyjet_exporter_basic_auth_bcrypt_runs_total
//   tallyjet_exporter_basic_auth_refusals_total{code}  401, 429
//   tallyjet_exporter_snmp_requests_total, _snmp_datagrams_total,
//   _snmp_retries_total, _snmp_timeouts_total, _snmp_dropped_datagrams_total,
//   _snmp_requests_in_flight, _snmp_requests_waiting
//   tallyjet_config_last_reload_successful           1 or 0 (config_reloader.h)
//   tallyjet_config_last_reload_success_timestamp_seconds
//   process_cpu_seconds_total, process_resident_memory_bytes
// Module names come from the config, so the label sets stay bounded.
//
// Owned by the event loop's thread: every call from that thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_EXPORTER_STATS_H_
#define TALLYJET_CONNECTOR_EXPORTER_EXPORTER_STATS_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "connector/engine/async_snmp.h"
#include "connector/loop/process_stats.h"
#include "connector/web/web_stats.h"

namespace tallyjet::exporter {

class ExporterStats {
 public:
  // Upper bounds of the probe duration histogram, in seconds.
  static constexpr std::array<double, 10> kDurationBounds = {
      0.01, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

  void ProbeDone(std::string_view module, bool success, double seconds);
  void Refused(int status_code);
  // A load of the config, at start or at a reload: whether it was good, and
  // the time (seconds since the epoch), which a bad one leaves as it was.
  void ConfigLoaded(bool success, double unix_seconds);

  // Current values, set by their owners.
  int probes_in_flight = 0;
  int probes_waiting = 0;

  // The HTTP server's: its connections open now, and what its basic
  // authentication counts (web_stats.h). Shared with the server, which
  // counts into it (http_server.h).
  const std::shared_ptr<web::WebStats> http = std::make_shared<web::WebStats>();

  std::string Write(const engine::AsyncSnmpCounters& snmp,
                    const Result<loop::ProcessStats>& process) const;

 private:
  struct ModuleStats {
    uint64_t success = 0;
    uint64_t failure = 0;
    std::array<uint64_t, kDurationBounds.size()> buckets{};  // cumulative
    double sum = 0;
    uint64_t count = 0;
  };
  std::map<std::string, ModuleStats, std::less<>> modules_;
  std::map<int, uint64_t> refusals_;
  bool config_loaded_ = true;
  double config_load_time_ = 0;
};

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_EXPORTER_STATS_H_
