/*
 * Keeps running totals in memory and renders them as one text page. ProbeDone, Refused and
 * ConfigLoaded update the members, while Write only reads them, so a scrape resets nothing. Both
 * maps are ordered, which lists modules and status codes in the same sorted order on every page.
 * Write depends on sequence: a sample goes under the family opened last.
 */
#include "connector/exporter/exporter_stats.h"

#include <fmt/format.h>

#include "connector/exporter/exposition.h"

namespace tallyjet::exporter {

void ExporterStats::ProbeDone(std::string_view module, bool success,
                              double seconds) {
  // The map's transparent comparator lets the view be looked up directly; a string is built only
  // for a module's first probe.
  auto it = modules_.find(module);
  if (it == modules_.end()) it = modules_.emplace(std::string(module), ModuleStats{}).first;
  ModuleStats& m = it->second;
  ++(success ? m.success : m.failure);
  // Buckets are cumulative, as Exposition::Histogram expects, so there is no break after the first
  // match: 0.42 s adds one to the six buckets from 0.5 to 30. A probe over 30 s enters none of
  // them and shows only in `count`, which becomes the "+Inf" bucket.
  for (size_t i = 0; i < kDurationBounds.size(); ++i) {
    if (seconds <= kDurationBounds[i]) ++m.buckets[i];
  }
  m.sum += seconds;
  ++m.count;
}

void ExporterStats::Refused(int status_code) { ++refusals_[status_code]; }

// A failed load clears the flag but keeps the earlier time, so the page can show both that the
// last load failed and when the last good one happened.
void ExporterStats::ConfigLoaded(bool success, double unix_seconds) {
  config_loaded_ = success;
  if (success) config_load_time_ = unix_seconds;
}

std::string ExporterStats::Write(
    const engine::AsyncSnmpCounters& snmp,
    const Result<loop::ProcessStats>& process) const {
  // Every name and label name here is a constant, so the writer's checks
  // cannot fail.
  Exposition out;
  (void)out.Family("tallyjet_exporter_probes_total", MetricType::kCounter,
                   "Probes answered, by module and result");
  // A module appears after its first finished probe, and then with both results, even when one is
  // still 0.
  for (const auto& [name, m] : modules_) {
    (void)out.Sample({{"module", name}, {"result", "success"}},
                     static_cast<double>(m.success));
    (void)out.Sample({{"module", name}, {"result", "failure"}},
                     static_cast<double>(m.failure));
  }
  (void)out.Family("tallyjet_exporter_probe_refusals_total", MetricType::kCounter,
                   "Probe requests refused, by HTTP status code");
  for (const auto& [code, n] : refusals_) {
    const std::string text = std::to_string(code);
    (void)out.Sample({{"code", text}}, static_cast<double>(n));
  }
  (void)out.Family("tallyjet_exporter_probe_duration_seconds",
                   MetricType::kHistogram, "Time to answer a probe, by module");
  // A second pass over the modules, because the histogram lines must follow their own family's
  // header and cannot be mixed with the totals above.
  for (const auto& [name, m] : modules_) {
    const Label labels[] = {{"module", name}};
    (void)out.Histogram(labels, kDurationBounds, m.buckets, m.sum, m.count);
  }
  // Names passed here must differ from every other family on the page. For a repeated one Family
  // would return an error, dropped here, and the sample would land under the family before it.
  const auto gauge = [&](std::string_view name, std::string_view help,
                         double value) {
    (void)out.Family(name, MetricType::kGauge, help);
    (void)out.Sample({}, value);
  };
  const auto counter = [&](std::string_view name, std::string_view help,
                           uint64_t value) {
    (void)out.Family(name, MetricType::kCounter, help);
    (void)out.Sample({}, static_cast<double>(value));
  };
  gauge("tallyjet_exporter_probes_in_flight", "Probes running now",
        probes_in_flight);
  gauge("tallyjet_exporter_probes_waiting",
        "Probes waiting for a free place", probes_waiting);
  gauge("tallyjet_exporter_http_connections", "HTTP connections open now",
        http->connections);
  counter("tallyjet_exporter_basic_auth_bcrypt_runs_total",
          "Passwords checked by bcrypt (a remembered success runs none)",
          http->bcrypt_runs);
  (void)out.Family("tallyjet_exporter_basic_auth_refusals_total",
                   MetricType::kCounter,
                   "Requests refused by basic authentication, by HTTP status code");
  (void)out.Sample({{"code", "401"}},
                   static_cast<double>(http->auth_unauthorized));
  (void)out.Sample({{"code", "429"}},
                   static_cast<double>(http->auth_throttled));
  counter("tallyjet_exporter_snmp_requests_total",
          "SNMP requests started (a v1 fallback counts again)", snmp.requests);
  counter("tallyjet_exporter_snmp_datagrams_total",
          "SNMP request datagrams sent, retries included", snmp.datagrams);
  counter("tallyjet_exporter_snmp_retries_total",
          "SNMP request attempts after the first", snmp.retries);
  counter("tallyjet_exporter_snmp_timeouts_total",
          "SNMP requests that got no answer in their time", snmp.timeouts);
  counter("tallyjet_exporter_snmp_dropped_datagrams_total",
          "Datagrams received that answered no request in flight", snmp.dropped);
  gauge("tallyjet_exporter_snmp_requests_in_flight",
        "SNMP requests waiting for an answer now", snmp.in_flight);
  gauge("tallyjet_exporter_snmp_requests_waiting",
        "SNMP requests waiting for a place now", snmp.waiting);
  // The names Prometheus gives its own reloads.
  gauge("tallyjet_config_last_reload_successful",
        "Whether the last config load succeeded", config_loaded_ ? 1 : 0);
  // Stays 0 until a load succeeds.
  gauge("tallyjet_config_last_reload_success_timestamp_seconds",
        "Time of the last good config load", config_load_time_);
  // When the process figures could not be read, both families are left out instead of being
  // reported as zero.
  if (process.ok()) {
    (void)out.Family("process_cpu_seconds_total", MetricType::kCounter,
                     "User and system CPU time of the process, in seconds");
    (void)out.Sample({}, process->cpu_seconds);
    gauge("process_resident_memory_bytes", "Resident memory of the process",
          static_cast<double>(process->resident_bytes));
  }
  return std::move(out).Take();
}

}  // namespace tallyjet::exporter
