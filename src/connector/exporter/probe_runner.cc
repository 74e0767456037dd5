#include "connector/exporter/probe_runner.h"

#include <charconv>
#include <cmath>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "connector/exporter/exposition.h"
#include "connector/exporter/probe_request.h"
#include "connector/exporter/status_metrics.h"
#include "connector/snmpcollector/mib_data.h"
#include "tjlog/log.h"

namespace tallyjet::exporter {
namespace {

using Clock = std::chrono::steady_clock;

// The scrape timeout header in seconds, when it is a positive number.
std::optional<double> ScrapeSeconds(std::string_view text) {
  double seconds = 0;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds <= 0) {
    return std::nullopt;
  }
  return seconds;
}

void WriteUp(Exposition& out, bool up) {
  (void)out.Family("tallyjet_up", MetricType::kGauge,
                   "1 when the device answered the probe");
  (void)out.Sample({}, up ? 1 : 0);
}

void WriteProbeCost(Exposition& out, double seconds, int sent) {
  (void)out.Family("tallyjet_probe_duration_seconds", MetricType::kGauge,
                   "Time the probe took");
  (void)out.Sample({}, seconds);
  (void)out.Family("tallyjet_probe_snmp_requests", MetricType::kGauge,
                   "SNMP request datagrams the probe sent");
  (void)out.Sample({}, sent);
}

}  // namespace

// One probe from its request to its answer.
struct ProbeRunner::Run {
  explicit Run(boost::asio::io_context& io) : deadline(io) {}
  ProbeRequest request;
  std::string module_name;
  const Module* module = nullptr;
  const Auth* auth = nullptr;
  Clock::time_point start;
  std::optional<Clock::time_point> until;  // from the scrape's timeout
  boost::asio::steady_timer deadline;
  std::function<void(HttpAnswer)> done;
  bool waiting = false;
  bool holds_place = false;
  bool finished = false;
  int sent = 0;  // SNMP datagrams
};

HttpAnswer TextAnswer(int status, std::string_view line) {
  return {status, "text/plain; charset=utf-8", std::string(line) + "\n"};
}

ProbeRunner::ProbeRunner(boost::asio::io_context& io,
                         const ExporterConfig& config, AsyncSnmp& snmp,
                         ExporterStats& stats)
    : io_(io), config_(config), snmp_(snmp), stats_(stats) {}

void ProbeRunner::Probe(std::string_view query, std::string_view scrape_timeout,
                        std::function<void(HttpAnswer)> done) {
  const auto refuse = [&](int status, std::string line) {
    stats_.Refused(status);
    boost::asio::post(io_, [done = std::move(done), status, line = std::move(line)] {
      done(TextAnswer(status, line));
    });
  };
  Result<ProbeRequest> request = ParseProbeQuery(query);
  if (!request.ok()) return refuse(400, request.error().message());

  auto run = std::make_shared<Run>(io_);
  run->start = Clock::now();
  run->request = std::move(*request);
  run->module_name = run->request.module.empty() ? std::string(kDefaultModule)
                                                 : run->request.module;
  const auto module = config_.modules.find(run->module_name);
  if (module == config_.modules.end()) {
    return refuse(400, "unknown module " + run->module_name);
  }
  const std::string auth_name =
      run->request.auth.empty() ? std::string(kDefaultAuth) : run->request.auth;
  const auto auth = config_.auths.find(auth_name);
  if (auth == config_.auths.end()) return refuse(400, "unknown auth " + auth_name);
  run->module = &module->second;
  run->auth = &auth->second;
  if (run->module->kind != ModuleKind::kStatus) {
    // The readout plugs in here for the supplies and full kinds.
    return refuse(501, fmt::format("module {} reads {}, which this build does "
                                   "not read yet",
                                   run->module_name,
                                   ModuleKindName(run->module->kind)));
  }
  if (run->request.kind != TargetKind::kName &&
      !Allowed(boost::asio::ip::make_address(run->request.target))) {
    return refuse(403, fmt::format("target {} is outside the allowed networks",
                                   run->request.target));
  }

  run->done = std::move(done);
  if (std::optional<double> seconds = ScrapeSeconds(scrape_timeout)) {
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(*seconds));
    const Clock::duration margin = std::min<Clock::duration>(kScrapeMargin, timeout / 10);
    run->until = run->start + timeout - margin;
    run->deadline.expires_at(*run->until);
    run->deadline.async_wait([this, run](const boost::system::error_code& ec) {
      if (!ec) Failed(run, "probe deadline exceeded");
    });
  }
  if (running_ < config_.max_concurrent_probes) {
    boost::asio::post(io_, [this, run] { Begin(run); });
  } else {
    run->waiting = true;
    ++stats_.probes_waiting;
    waiting_.push_back(run);
  }
}

bool ProbeRunner::Allowed(const boost::asio::ip::address& address) const {
  for (const IpNetwork& n : config_.allowed_networks) {
    if (n.Contains(address)) return true;
  }
  return false;
}

void ProbeRunner::Begin(const std::shared_ptr<Run>& run) {
  if (run->finished) return;
  run->holds_place = true;
  ++running_;
  ++stats_.probes_in_flight;
  if (run->request.kind != TargetKind::kName) {
    Target(run, boost::asio::ip::make_address(run->request.target));
    return;
  }
  snmp_.Resolve(run->request.target,
                [this, run](Result<std::vector<boost::asio::ip::address>> r) {
                  if (run->finished) return;
                  if (!r.ok()) return Failed(run, r.error().message());
                  Target(run, r->front());
                });
}

void ProbeRunner::Target(const std::shared_ptr<Run>& run,
                         const boost::asio::ip::address& address) {
  if (!Allowed(address)) {
    stats_.Refused(403);
    return Finish(run, TextAnswer(403, fmt::format(
                                           "target {} ({}) is outside the "
                                           "allowed networks",
                                           run->request.target,
                                           address.to_string())));
  }
  std::chrono::nanoseconds timeout = run->module->timeout;
  if (run->until) {
    const auto left = *run->until - Clock::now();
    if (left <= Clock::duration::zero()) return Failed(run, "probe deadline exceeded");
    timeout = std::min<std::chrono::nanoseconds>(timeout, left);
  }
  const SnmpTarget target{address, run->auth->community, run->auth->version,
                          timeout, run->module->retries};
  snmp_.Get(target, snmpcollector::MibDataOids(),
            [this, run](Result<snmp::SnmpPacket> r, int sent) {
              run->sent += sent;
              if (run->finished) return;
              if (!r.ok()) return Failed(run, r.error().message());
              const snmpcollector::MibData data =
                  snmpcollector::DecodeMibData(*r, run->request.target);
              Exposition out;
              WriteUp(out, true);
              WriteStatusMetrics(data, out);
              const double seconds =
                  std::chrono::duration<double>(Clock::now() - run->start).count();
              stats_.ProbeDone(run->module_name, true, seconds);
              WriteProbeCost(out, seconds, run->sent);
              Finish(run, {200, std::string(kExpositionContentType),
                           std::move(out).Take()});
            });
}

void ProbeRunner::Failed(const std::shared_ptr<Run>& run,
                         const std::string& reason) {
  if (run->finished) return;
  tjlog::Errorf("Probe failed: target={} module={}: {}", run->request.target,
                run->module_name, reason);
  const double seconds =
      std::chrono::duration<double>(Clock::now() - run->start).count();
  stats_.ProbeDone(run->module_name, false, seconds);
  Exposition out;
  WriteUp(out, false);
  WriteProbeCost(out, seconds, run->sent);
  Finish(run, {200, std::string(kExpositionContentType), std::move(out).Take()});
}

void ProbeRunner::Finish(const std::shared_ptr<Run>& run, HttpAnswer answer) {
  if (run->finished) return;
  run->finished = true;
  run->deadline.cancel();
  if (run->waiting) {
    run->waiting = false;
    --stats_.probes_waiting;
  }
  if (run->holds_place) {
    run->holds_place = false;
    --running_;
    --stats_.probes_in_flight;
    while (!waiting_.empty() && running_ < config_.max_concurrent_probes) {
      std::shared_ptr<Run> next = std::move(waiting_.front());
      waiting_.pop_front();
      if (next->finished) continue;  // its deadline passed while it waited
      next->waiting = false;
      --stats_.probes_waiting;
      Begin(next);
    }
  }
  auto done = std::move(run->done);
  done(std::move(answer));
}

}  // namespace tallyjet::exporter
