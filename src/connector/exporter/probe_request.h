// ProbeRequest and ParseProbeQuery: what one /probe URL asks for.
//
//   Result<ProbeRequest> r = ParseProbeQuery("target=192.0.2.7&module=status");
//   if (!r.ok()) ... answer 400 with r.error().message() ...
//   r->target   // "192.0.2.7", r->kind == TargetKind::kIPv4
//
// The query is the part of the URL after '?', in form encoding: parameters
// separated by '&', name and value by the first '=', "%XX" and '+' (a space)
// decoded in both. Parameters other than target, module and auth are
// ignored; each of the three may be given once. A device always answers on
// UDP port 161, so a target never carries a port.
//
// Targets: an IPv4 address in dotted-quad form, an IPv6 address (bare or in
// brackets), or a host name: 1 to 253 octets of letters, digits, '-', '_'
// and dots, no empty label. Labels are not limited to 63 octets here; the
// resolver refuses such a name, without asking any server, and the probe
// fails as for any name that does not resolve.
//
// Error texts (one line each; parameter values are not echoed, so the text
// never carries more than this function's own words):
//   "query longer than <n> bytes"
//   "more than <n> parameters"
//   "invalid percent-encoding in the query"
//   "parameter <name> given more than once"
//   "missing parameter target"
//   "target is longer than 253 bytes"
//   "target must not name a port: devices answer on port 161"
//   "target is not an IP address or a host name"
//   "module must be 1 to 64 letters, digits, '_', '-' or '.'"  (auth alike)
//
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_PROBE_REQUEST_H_
#define TALLYJET_CONNECTOR_EXPORTER_PROBE_REQUEST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace tallyjet::exporter {

inline constexpr size_t kMaxQueryLength = 4096;
inline constexpr size_t kMaxQueryParameters = 32;
inline constexpr size_t kMaxHostNameLength = 253;
inline constexpr size_t kMaxEntryNameLength = 64;

enum class TargetKind { kIPv4, kIPv6, kName };

struct ProbeRequest {
  std::string target;  // brackets of an IPv6 address removed
  TargetKind kind = TargetKind::kName;
  std::string module;  // empty when not given
  std::string auth;    // empty when not given
  friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
};

// The request a /probe query asks for, or why it is a bad request.
Result<ProbeRequest> ParseProbeQuery(std::string_view query);

// True for the name of a module or an auth: 1 to kMaxEntryNameLength
// letters, digits, '_', '-' or '.'. The config holds its entry names to the
// same rule, so that a name is safe in a log line and a label.
bool IsEntryName(std::string_view name);

// Decodes "%XX" escapes and '+' of form encoding into `out` (replacing it);
// false on a '%' without two hex digits after it.
bool PercentDecode(std::string_view text, std::string& out);

// The value of Prometheus's X-Prometheus-Scrape-Timeout-Seconds header in
// seconds, when it is a positive decimal number ("10", "9.5", "1e1");
// nothing for any other text.
std::optional<double> ParseScrapeTimeout(std::string_view text);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_PROBE_REQUEST_H_
