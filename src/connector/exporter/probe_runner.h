// ProbeRunner: answers /probe requests. It parses the query, picks the
// module and the auth, waits for a free place, resolves the target, checks
// it against the allowed networks, reads the device through the engine and
// writes the answer in the Prometheus text format.
//
//   runner.Probe("target=127.0.0.9&module=status", scrape_timeout_header,
//                [](HttpAnswer a) { ... send a.status, a.body ... });
//
// Answers:
//   400  one line: the query's fault (probe_request.h), "unknown module
//        <name>", "unknown auth <name>"
//   403  "target <target> is outside the allowed networks" (nothing sent)
//   501  "module <name> reads <kind>, which this build does not read yet"
//   200  the metrics; a probe that failed (no answer, a name that does not
//        resolve, the deadline passed) has "tallyjet_up 0" and its reason
//        goes to the log at ERROR:
//        "Probe failed: target=<target> module=<module>: <reason>"
//
// Deadline: when the scrape's timeout header is there (a number of seconds,
// as Prometheus sends it), the probe answers by that time less a margin
// (kScrapeMargin, or a tenth of the timeout when that is less), waiting
// included,
// and no SNMP request is given more time than is left. Without it the
// module's SNMP timeout bounds each request.
//
// At most config.max_concurrent_probes probes run at once; the others wait,
// in arrival order. Everything runs on the event loop's thread; `done` is
// called there, once, never from inside Probe. The config, the engine and
// the stats must outlive the runner; the io_context must outlive them all.
#ifndef TALLYJET_CONNECTOR_EXPORTER_PROBE_RUNNER_H_
#define TALLYJET_CONNECTOR_EXPORTER_PROBE_RUNNER_H_

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "connector/exporter/async_snmp.h"
#include "connector/exporter/config.h"
#include "connector/exporter/exporter_stats.h"

namespace tallyjet::exporter {

inline constexpr std::string_view kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

// One HTTP answer's status, type and body.
struct HttpAnswer {
  int status = 200;
  std::string content_type = std::string(kExpositionContentType);
  std::string body;
};

// The plain-text answer for a refused request: `line` and a line feed.
HttpAnswer TextAnswer(int status, std::string_view line);

class ProbeRunner {
 public:
  // Kept from a scrape's timeout for the answer to travel back.
  static constexpr std::chrono::milliseconds kScrapeMargin{500};

  ProbeRunner(boost::asio::io_context& io, const ExporterConfig& config,
              AsyncSnmp& snmp, ExporterStats& stats);
  ProbeRunner(const ProbeRunner&) = delete;
  ProbeRunner& operator=(const ProbeRunner&) = delete;

  // `scrape_timeout` is the X-Prometheus-Scrape-Timeout-Seconds header's
  // value, empty when there is none; a value that is not a positive number
  // is ignored.
  void Probe(std::string_view query, std::string_view scrape_timeout,
             std::function<void(HttpAnswer)> done);

 private:
  struct Run;

  void Begin(const std::shared_ptr<Run>& run);
  void Target(const std::shared_ptr<Run>& run,
              const boost::asio::ip::address& address);
  void Finish(const std::shared_ptr<Run>& run, HttpAnswer answer);
  void Failed(const std::shared_ptr<Run>& run, const std::string& reason);
  bool Allowed(const boost::asio::ip::address& address) const;

  // Constant after construction.
  boost::asio::io_context& io_;
  const ExporterConfig& config_;
  AsyncSnmp& snmp_;
  ExporterStats& stats_;

  // Owned by the loop's thread.
  int running_ = 0;
  std::deque<std::shared_ptr<Run>> waiting_;
};

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_PROBE_RUNNER_H_
