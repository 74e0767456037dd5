// ProbeRunner: answers /probe requests. It parses the query, picks the
// module and the auth, waits for a free place, resolves the target, checks
// it against the allowed networks, reads the device through the engine and
// writes the answer in the Prometheus text format.
//
//   runner.Probe("target=127.0.0.9&module=status", scrape_timeout_header,
//                [](HttpAnswer a) { ... send a.status, a.body ... });
//   runner.View("target=127.0.0.9&module=full", [](HttpAnswer a) { ... });
//
// What a module reads: a readout (readout_session.h) of its scope.
// "status" the status objects alone (status_metrics.h); "supplies" and
// "full" over the built-in definitions, compiled once: their patterns when
// the runner is built, the whole of them at the first "full" probe.
// "supplies" the status, the definition and the supplies with the
// definition's hook, "full" its information items and counters too
// (readout_metrics.h).
//
// Answers of Probe:
//   400  one line: the query's fault (probe_request.h), "unknown module
//        <name>", "unknown auth <name>"
//   403  "target <target> is outside the allowed networks" (nothing sent)
//   200  the metrics; a probe that failed (no answer, a name that does not
//        resolve, the deadline passed) has "tallyjet_up 0" and its reason
//        goes to the log at ERROR:
//        "Probe failed: target=<target> module=<module>: <reason>"
// What the readout logs of a printer's data on the way (a supply hook's
// failed lookups) goes to the log at DEV, since it would repeat at every
// probe of that printer.
// View runs the same probe (without a scrape timeout) and answers the same
// refusals, but its 200 is the HTML page of result_page.h.
//
// Deadline: when the scrape's timeout header is there (a number of seconds,
// as Prometheus sends it), the probe answers by that time less a margin
// (kScrapeMargin, or a tenth of the timeout when that is less), waiting
// and every request of a readout included, and no SNMP request is given
// more time than is left. Without it the module's SNMP timeout bounds each
// request.
//
// At most config.max_concurrent_probes probes run at once; the others wait,
// in arrival order. A probe takes the config in force when it arrives
// (live_config.h) and keeps it to its answer: its module, its auth and the
// allowed networks are those of that config, whatever a reload puts in
// force meanwhile. Everything runs on the event loop's thread; `done` is
// called there, once, never from inside Probe or View.
//
// Time: probes' durations and deadlines are read from the clock's
// SteadyNow(); the timer that ends a probe at its deadline runs on the
// event loop, armed for the time the probe has. The config, the engine,
// the clock and the stats must outlive the runner; the io_context must
// outlive them all. Build the runner after snmpcollector::Startup(), which
// registers the built-in definitions.
#ifndef TALLYJET_CONNECTOR_EXPORTER_PROBE_RUNNER_H_
#define TALLYJET_CONNECTOR_EXPORTER_PROBE_RUNNER_H_

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "connector/engine/snmp_engine.h"
#include "connector/exporter/config.h"
#include "connector/exporter/exporter_stats.h"
#include "connector/exporter/live_config.h"
#include "connector/loop/deadline_queue.h"
#include "connector/readout/definition.h"
#include "connector/readout/readout_record.h"
#include "connector/readout/readout_session.h"
#include "connector/web/http_answer.h"
#include "utils/clock.h"

namespace tallyjet::exporter {

inline constexpr std::string_view kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

class ProbeRunner {
 public:
  // Kept from a scrape's timeout for the answer to travel back.
  static constexpr std::chrono::milliseconds kScrapeMargin{500};

  ProbeRunner(boost::asio::io_context& io, const LiveConfig& config,
              engine::SnmpEngine& snmp, Clock& clock, ExporterStats& stats);
  ProbeRunner(const ProbeRunner&) = delete;
  ProbeRunner& operator=(const ProbeRunner&) = delete;

  // `scrape_timeout` is the X-Prometheus-Scrape-Timeout-Seconds header's
  // value, empty when there is none; a value that is not a positive number
  // is ignored.
  void Probe(std::string_view query, std::string_view scrape_timeout,
             std::function<void(web::HttpAnswer)> done);

  // The same probe, answered as an HTML page.
  void View(std::string_view query, std::function<void(web::HttpAnswer)> done);

 private:
  struct Run;
  enum class Form { kMetrics, kPage };

  void Start(std::string_view query, std::string_view scrape_timeout, Form form,
             std::function<void(web::HttpAnswer)> done);
  // Counts `run` among the probes running (config.max_concurrent_probes).
  void TakePlace(Run& run);
  void Begin(const std::shared_ptr<Run>& run);
  void Target(const std::shared_ptr<Run>& run,
              const boost::asio::ip::address& address);
  // Sends the readout session's next request, or ends the probe with its
  // readout.
  void Step(const std::shared_ptr<Run>& run);
  // The time the next request may take; nothing when the deadline passed.
  std::optional<std::chrono::nanoseconds> RequestTime(const Run& run) const;
  void Succeeded(const std::shared_ptr<Run>& run, readout::Readout r);
  void Finish(const std::shared_ptr<Run>& run, web::HttpAnswer answer);
  void Failed(const std::shared_ptr<Run>& run, const std::string& reason);
  static bool Allowed(const ExporterConfig& config,
                      const boost::asio::ip::address& address);
  // The built-in definitions a readout of `scope` chooses from.
  const std::vector<readout::CompiledDefinition>& Definitions(
      readout::ReadScope scope);

  // Constant after construction.
  boost::asio::io_context& io_;
  const LiveConfig& config_;
  engine::SnmpEngine& snmp_;
  Clock& clock_;
  ExporterStats& stats_;
  // Patterns and hooks of the built-in definitions: enough for status and
  // supplies.
  const std::vector<readout::CompiledDefinition> matchers_;

  // Owned by the loop's thread.
  std::optional<std::vector<readout::CompiledDefinition>> complete_;
  loop::DeadlineQueue deadlines_;  // of the probes with a scrape timeout
  int running_ = 0;
  std::deque<std::shared_ptr<Run>> waiting_;
  // What each printer's last supplies probe learnt: its definition and
  // the rows of its supply walk (readout_session.h), by a hash of its
  // address (small nodes: a site's whole fleet is remembered). Two
  // addresses of one hash would share a memo at the cost of a request at
  // most: a remembered definition serves only a printer whose descriptions
  // are the ones it was chosen for. Forgotten all at once when it holds
  // kMaxRemembered printers.
  static constexpr size_t kMaxRemembered = 65536;
  std::unordered_map<size_t, readout::PrinterMemo> memos_;
  // The memos' lists of supply hook objects, one of each: printers of one
  // model and supplies ask their hook the same objects. Forgotten with the
  // memos.
  struct ListLess {
    using List = std::shared_ptr<const std::vector<std::string>>;
    bool operator()(const List& a, const List& b) const { return *a < *b; }
  };
  std::set<ListLess::List, ListLess> hook_lists_;
  // Room reserved for the next answer's text: the last one's size and a
  // quarter, so that an answer's text is allocated once instead of growing
  // through every size up to its own (each step a copy, and the larger
  // ones a reshuffle of the allocator's free lists).
  static constexpr size_t kMaxAnswerHint = 64 * 1024;
  size_t answer_hint_ = 0;
};

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_PROBE_RUNNER_H_
