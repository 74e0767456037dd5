#include "connector/exporter/probe_runner.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "connector/exporter/exposition.h"
#include "connector/exporter/probe_request.h"
#include "connector/exporter/readout_metrics.h"
#include "connector/exporter/result_page.h"
#include "connector/exporter/status_metrics.h"
#include "connector/readout/readout_session.h"
#include "tjlog/log.h"

namespace tallyjet::exporter {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// The families' names are this file's own and valid.
void WriteUp(Exposition& out, bool up) {
  static const Exposition::Header header = *Exposition::Header::Of(
      "tallyjet_up", MetricType::kGauge, "1 when the device answered the probe");
  (void)out.Family(header);
  (void)out.Sample({}, up ? 1 : 0);
}

void WriteProbeCost(Exposition& out, double seconds, int sent) {
  static const Exposition::Header duration = *Exposition::Header::Of(
      "tallyjet_probe_duration_seconds", MetricType::kGauge, "Time the probe took");
  static const Exposition::Header requests = *Exposition::Header::Of(
      "tallyjet_probe_snmp_requests", MetricType::kGauge,
      "SNMP request datagrams the probe sent");
  (void)out.Family(duration);
  (void)out.Sample({}, seconds);
  (void)out.Family(requests);
  (void)out.Sample({}, sent);
}

// The built-in definitions compiled by `compile` (whole, or only their
// patterns). They are checked by their own tests; one that does not compile
// is left out, with a line in the log.
std::vector<readout::CompiledDefinition> CompileBuiltins(
    Result<readout::CompiledDefinition> (*compile)(const readout::Definition&)) {
  std::vector<readout::CompiledDefinition> out;
  for (const readout::Definition& d : readout::BuiltinDefinitions()) {
    Result<readout::CompiledDefinition> c = compile(d);
    if (!c.ok()) {
      tjlog::Errorf("Definition {} left out: {}", d.def.Name, c.error().message());
      continue;
    }
    out.push_back(std::move(*c));
  }
  return out;
}

size_t AddressKey(const boost::asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4().to_uint();
  const boost::asio::ip::address_v6::bytes_type bytes = a.to_v6().to_bytes();
  return std::hash<std::string_view>{}(std::string_view(
             reinterpret_cast<const char*>(bytes.data()), bytes.size())) ^
         a.to_v6().scope_id();
}

readout::ReadScope ScopeOf(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::kStatus: return readout::ReadScope::kStatus;
    case ModuleKind::kSupplies: return readout::ReadScope::kSupplies;
    case ModuleKind::kFull: break;
  }
  return readout::ReadScope::kFull;
}

}  // namespace

// One probe from its request to its answer.
struct ProbeRunner::Run : std::enable_shared_from_this<Run> {
  // The config in force when the probe arrived; module and auth are its.
  std::shared_ptr<const ExporterConfig> config;
  ProbeRequest request;
  std::string module_name;
  const Module* module = nullptr;
  const Auth* auth = nullptr;
  TimePoint start;
  std::optional<TimePoint> until;  // from the scrape's timeout
  loop::DeadlineQueue::Deadline deadline;  // armed with `until`
  std::function<void(web::HttpAnswer)> done;
  Form form = Form::kMetrics;
  std::string auth_name;
  engine::SnmpTarget target;                       // once the address is known
  std::optional<readout::ReadoutSession> session;  // once the address is known
  int requests = 0;   // SNMP requests of the session
  bool waiting = false;
  bool holds_place = false;
  bool finished = false;
  bool starting = false;  // Begin runs from within Probe or View
  int sent = 0;  // SNMP datagrams
};

ProbeRunner::ProbeRunner(boost::asio::io_context& io, const LiveConfig& config,
                         engine::SnmpEngine& snmp, Clock& clock,
                         ExporterStats& stats)
    : io_(io),
      config_(config),
      snmp_(snmp),
      clock_(clock),
      stats_(stats),
      matchers_(CompileBuiltins(&readout::CompileMatchers)),
      deadlines_(io) {}

void ProbeRunner::Probe(std::string_view query, std::string_view scrape_timeout,
                        std::function<void(web::HttpAnswer)> done) {
  Start(query, scrape_timeout, Form::kMetrics, std::move(done));
}

void ProbeRunner::View(std::string_view query,
                       std::function<void(web::HttpAnswer)> done) {
  Start(query, "", Form::kPage, std::move(done));
}

void ProbeRunner::Start(std::string_view query, std::string_view scrape_timeout,
                        Form form, std::function<void(web::HttpAnswer)> done) {
  const auto refuse = [&](int status, std::string line) {
    stats_.Refused(status);
    boost::asio::post(io_,
                      [done = std::move(done), status, line = std::move(line)] {
                        done(web::TextAnswer(status, line));
                      });
  };
  Result<ProbeRequest> request = ParseProbeQuery(query);
  if (!request.ok()) return refuse(400, request.error().message());

  auto run = std::make_shared<Run>();
  run->config = config_.Current();
  const ExporterConfig& config = *run->config;
  run->start = clock_.SteadyNow();
  run->request = std::move(*request);
  run->module_name = run->request.module.empty() ? std::string(kDefaultModule)
                                                 : run->request.module;
  const auto module = config.modules.find(run->module_name);
  if (module == config.modules.end()) {
    return refuse(400, "unknown module " + run->module_name);
  }
  const std::string auth_name =
      run->request.auth.empty() ? std::string(kDefaultAuth) : run->request.auth;
  const auto auth = config.auths.find(auth_name);
  if (auth == config.auths.end()) return refuse(400, "unknown auth " + auth_name);
  run->module = &module->second;
  run->auth = &auth->second;
  run->auth_name = auth_name;
  run->form = form;
  if (run->request.kind != TargetKind::kName &&
      !Allowed(config, boost::asio::ip::make_address(run->request.target))) {
    return refuse(403, fmt::format("target {} is outside the allowed networks",
                                   run->request.target));
  }

  run->done = std::move(done);
  if (std::optional<double> seconds = ParseScrapeTimeout(scrape_timeout)) {
    using Duration = TimePoint::duration;
    const auto timeout = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(*seconds));
    const Duration margin = std::min<Duration>(kScrapeMargin, timeout / 10);
    run->until = run->start + timeout - margin;
    // The deadline is the run's own: it fires only while the run lives.
    // The loop's timer runs on the system's steady clock, whatever clock
    // the runner reads: it is armed for the time the probe has.
    deadlines_.Arm(run->deadline,
                   loop::DeadlineQueue::Clock::now() + (timeout - margin),
                   [this, r = run.get()] {
                     Failed(r->shared_from_this(), "probe deadline exceeded");
                   });
  }
  if (running_ < config.max_concurrent_probes) {
    // Begun at once (its first request leaves now); an answer it gives
    // before Start returns is posted, as every answer of Start is.
    TakePlace(*run);
    run->starting = true;
    Begin(run);
    run->starting = false;
  } else {
    run->waiting = true;
    ++stats_.probes_waiting;
    waiting_.push_back(run);
  }
}

bool ProbeRunner::Allowed(const ExporterConfig& config,
                          const boost::asio::ip::address& address) {
  for (const engine::IpNetwork& n : config.allowed_networks) {
    if (n.Contains(address)) return true;
  }
  return false;
}

void ProbeRunner::TakePlace(Run& run) {
  run.holds_place = true;
  ++running_;
  ++stats_.probes_in_flight;
}

void ProbeRunner::Begin(const std::shared_ptr<Run>& run) {
  if (run->finished) return;  // its deadline passed; Finish gave the place back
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

const std::vector<readout::CompiledDefinition>& ProbeRunner::Definitions(
    readout::ReadScope scope) {
  if (scope != readout::ReadScope::kFull) return matchers_;
  // Compiled on the first full readout and kept: an exporter that serves
  // only status and supplies never holds the counters' programs.
  if (!complete_) complete_ = CompileBuiltins(&readout::Compile);
  return *complete_;
}

void ProbeRunner::Target(const std::shared_ptr<Run>& run,
                         const boost::asio::ip::address& address) {
  if (!Allowed(*run->config, address)) {
    stats_.Refused(403);
    return Finish(
        run, web::TextAnswer(
                 403, fmt::format("target {} ({}) is outside the "
                                  "allowed networks",
                                  run->request.target, address.to_string())));
  }
  // An auto auth asks a printer that answered only v1 lately in v1 at once.
  snmp::VersionChoice version = run->auth->version;
  if (version == snmp::VersionChoice::kAuto && snmp_.RememberedV1(address)) {
    version = snmp::VersionChoice::kV1;
  }
  run->target = {.address = address,
                 .community = run->auth->community,
                 .version = snmp::FirstVersion(version),
                 .timeout = run->module->timeout,
                 .retries = run->module->retries,
                 .user = run->auth->user};
  const readout::ReadScope scope = ScopeOf(run->module->kind);
  run->session.emplace(run->request.target, version, scope, &Definitions(scope));
  if (scope == readout::ReadScope::kSupplies) {
    if (auto memo = memos_.find(AddressKey(address)); memo != memos_.end()) {
      run->session->Recall(memo->second);
    }
  }
  Step(run);
}

std::optional<std::chrono::nanoseconds> ProbeRunner::RequestTime(
    const Run& run) const {
  std::chrono::nanoseconds timeout = run.module->timeout;
  if (run.until) {
    const auto left = *run.until - clock_.SteadyNow();
    if (left <= std::chrono::nanoseconds::zero()) return std::nullopt;
    timeout = std::min<std::chrono::nanoseconds>(timeout, left);
  }
  return timeout;
}

// Versions: each request goes out in the version the session names. The
// session alone falls back from v2c to v1, once for the whole readout (its
// walk then sends GetNext instead of GetBulk). A readout of an auto auth
// that fell back is noted in the engine's v1 memory, which Target consults,
// so that the next probes of that printer, of any module, ask in v1 at once.
void ProbeRunner::Step(const std::shared_ptr<Run>& run) {
  // What the readout logs of the printer's data (a supply hook's failed
  // lookups, a status object of the wrong length) would come back at every
  // probe of that printer: the exporter logs it at DEV. Failed probes are
  // logged with their reason, at ERROR, by Failed.
  std::optional<readout::SnmpRequest> q;
  {
    tjlog::ScopedDemote demote;
    q = run->session->Next();
  }
  if (!q) {
    Result<readout::Readout> r = run->session->Take();
    if (!r.ok()) return Failed(run, r.error().message());
    if (run->session->FellBackToV1()) snmp_.RememberV1(run->target.address);
    if (run->module->kind == ModuleKind::kSupplies) {
      if (memos_.size() >= kMaxRemembered) {
        memos_.clear();
        hook_lists_.clear();
      }
      readout::PrinterMemo memo = run->session->Memo();
      if (memo.hook_objects != nullptr) {
        memo.hook_objects = *hook_lists_.insert(memo.hook_objects).first;
      }
      memos_[AddressKey(run->target.address)] = std::move(memo);
    }
    r->address = run->target.address.to_string();
    r->requests = run->requests;
    for (tjlog::HeldLine& l : r->hook_log) tjlog::ScopedHold::Write(std::move(l));
    r->hook_log.clear();
    return Succeeded(run, std::move(*r));
  }
  const std::optional<std::chrono::nanoseconds> time = RequestTime(*run);
  if (!time) return Failed(run, "probe deadline exceeded");
  engine::SnmpTarget target = run->target;
  target.timeout = *time;
  target.version = run->session->version();
  ++run->requests;
  snmp_.Send(target, std::move(*q),
             [this, run](Result<snmp::SnmpPacket> r, int sent) {
               run->sent += sent;
               if (run->finished) return;
               {
                 tjlog::ScopedDemote demote;
                 run->session->Answer(std::move(r));
               }
               Step(run);
             });
}

void ProbeRunner::Succeeded(const std::shared_ptr<Run>& run,
                            readout::Readout r) {
  const double seconds =
      std::chrono::duration<double>(clock_.SteadyNow() - run->start).count();
  stats_.ProbeDone(run->module_name, true, seconds);
  if (run->form == Form::kPage) {
    return Finish(run, {200, "text/html; charset=utf-8",
                        ResultPage({.target = run->request.target,
                                    .module = run->module_name,
                                    .auth = run->auth_name,
                                    .up = true,
                                    .readout = std::move(r),
                                    .seconds = seconds,
                                    .datagrams = run->sent})});
  }
  Exposition out;
  out.Reserve(answer_hint_);
  WriteUp(out, true);
  if (run->module->kind == ModuleKind::kStatus) {
    WriteStatusMetrics(r.status, out);
  } else {
    WriteReadoutMetrics(r, run->module->default_counters, out);
  }
  WriteProbeCost(out, seconds, run->sent);
  std::string body = std::move(out).Take();
  answer_hint_ = std::min(body.size() + body.size() / 4, kMaxAnswerHint);
  Finish(run, {200, std::string(kExpositionContentType), std::move(body)});
}

void ProbeRunner::Failed(const std::shared_ptr<Run>& run,
                         const std::string& reason) {
  if (run->finished) return;
  tjlog::Errorf("Probe failed: target={} module={}: {}", run->request.target,
                run->module_name, reason);
  const double seconds =
      std::chrono::duration<double>(clock_.SteadyNow() - run->start).count();
  stats_.ProbeDone(run->module_name, false, seconds);
  if (run->form == Form::kPage) {
    return Finish(run, {200, "text/html; charset=utf-8",
                        ResultPage({.target = run->request.target,
                                    .module = run->module_name,
                                    .auth = run->auth_name,
                                    .reason = reason,
                                    .seconds = seconds,
                                    .datagrams = run->sent})});
  }
  Exposition out;
  WriteUp(out, false);
  WriteProbeCost(out, seconds, run->sent);
  Finish(run, {200, std::string(kExpositionContentType), std::move(out).Take()});
}

void ProbeRunner::Finish(const std::shared_ptr<Run>& run,
                         web::HttpAnswer answer) {
  if (run->finished) return;
  run->finished = true;
  run->deadline.Disarm();
  if (run->waiting) {
    run->waiting = false;
    --stats_.probes_waiting;
  }
  if (run->holds_place) {
    run->holds_place = false;
    --running_;
    --stats_.probes_in_flight;
    const int places = config_.Current()->max_concurrent_probes;
    while (!waiting_.empty() && running_ < places) {
      std::shared_ptr<Run> next = std::move(waiting_.front());
      waiting_.pop_front();
      if (next->finished) continue;  // its deadline passed while it waited
      next->waiting = false;
      --stats_.probes_waiting;
      TakePlace(*next);
      Begin(next);
    }
  }
  auto done = std::move(run->done);
  if (run->starting) {
    boost::asio::post(io_, [done = std::move(done), answer = std::move(answer)]() mutable {
      done(std::move(answer));
    });
    return;
  }
  done(std::move(answer));
}

}  // namespace tallyjet::exporter
