/*
 * Turns a form-encoded query into a ProbeRequest, and a scrape timeout header into seconds.
 * ParseProbeQuery cuts at '&' and '=' before PercentDecode runs, so an encoded separator stays
 * part of its value. It hands the decoded target to ParseTarget only after the last parameter.
 * Module and auth are checked for form alone; whether the config has them is left to the caller.
 */
#include "connector/exporter/probe_request.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tallyjet::exporter {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// inet_pton reads up to the first NUL, so a text holding one is refused
// first: "192.0.2.7\0junk" is not an address.
bool IsIPv4(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  in_addr addr;
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

// inet_pton takes no zone, so "fe80::1%eth0" is refused.
bool IsIPv6(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  in6_addr addr;
  return inet_pton(AF_INET6, text.c_str(), &addr) == 1;
}

// `label` counts the characters since the last dot, so zero at a dot or at the end means an empty
// label. One final dot is dropped first: "a." passes, while "a.." and "." do not. The length limit
// counts that dot.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostNameLength) return false;
  std::string_view rest = name;
  if (rest.ends_with('.')) rest.remove_suffix(1);  // fully qualified
  size_t label = 0;
  for (char c : rest) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
    ++label;
  }
  return label > 0;
}

// "host:port" or "192.0.2.7:161": one colon, digits after it.
bool IsHostPort(std::string_view text) {
  // Digits must fill all that follows the first colon, so "a:1:2" is not taken for a port.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<void> ParseTarget(const std::string& raw, ProbeRequest& out) {
  // Two bytes more than a name may have, for the brackets; a target without them meets the exact
  // limit further down.
  if (raw.size() > kMaxHostNameLength + 2) {
    return Error("target is longer than 253 bytes");
  }
  if (raw.starts_with('[')) {
    const size_t close = raw.find(']');
    // Whatever follows the bracket counts as a port, "[::1]x" as well as "[::1]:161".
    if (close != std::string::npos && close + 1 < raw.size()) {
      return Error("target must not name a port: devices answer on port 161");
    }
    // In "[::1]" the bracket closes at 4, so three characters from 1 give "::1". Without a closing
    // bracket the text is empty, which IsIPv6 refuses.
    const std::string inner =
        close == std::string::npos ? "" : raw.substr(1, close - 1);
    if (!IsIPv6(inner)) {
      return Error("target is not an IP address or a host name");
    }
    out.target = inner;
    out.kind = TargetKind::kIPv6;
    return {};
  }
  if (raw.size() > kMaxHostNameLength) {
    return Error("target is longer than 253 bytes");
  }
  if (IsIPv4(raw)) {
    out.kind = TargetKind::kIPv4;
  } else if (IsIPv6(raw)) {
    out.kind = TargetKind::kIPv6;
  } else if (IsHostPort(raw)) {
    return Error("target must not name a port: devices answer on port 161");
  } else if (IsHostName(raw)) {
    out.kind = TargetKind::kName;
  } else {
    return Error("target is not an IP address or a host name");
  }
  out.target = raw;
  return {};
}

}  // namespace

bool IsEntryName(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryNameLength) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// On false, `out` holds what was decoded so far.
bool PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      // Both digits must exist: in "ab%2" the '%' is at 2, and 2 + 2 reaches the size of 4.
      if (i + 2 >= text.size()) return false;
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // "%7e" gives 7 * 16 + 14 = 126, '~'. Any byte can result, NUL included, so callers check
      // the decoded text.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return true;
}

Result<ProbeRequest> ParseProbeQuery(std::string_view query) {
  if (query.size() > kMaxQueryLength) {
    return Error(fmt::format("query longer than {} bytes", kMaxQueryLength));
  }
  std::string target;
  bool has_target = false;
  bool has_module = false;
  bool has_auth = false;
  ProbeRequest request;
  size_t count = 0;
  std::string name;
  std::string value;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    if (part.empty()) continue;
    // Unknown parameters count towards the limit, empty parts do not.
    if (++count > kMaxQueryParameters) {
      return Error(fmt::format("more than {} parameters", kMaxQueryParameters));
    }
    const size_t eq = part.find('=');
    // Without '=' the whole part is the name and the value is empty, so "module" is refused just
    // as "module=" is.
    if (!PercentDecode(part.substr(0, eq), name) ||
        !PercentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1),
                       value)) {
      return Error("invalid percent-encoding in the query");
    }
    // Matched after decoding, so "%74arget" counts as a second target.
    bool* seen = name == "target"   ? &has_target
                 : name == "module" ? &has_module
                 : name == "auth"   ? &has_auth
                                    : nullptr;
    if (seen == nullptr) continue;
    if (*seen) return Error(fmt::format("parameter {} given more than once", name));
    *seen = true;
    if (name == "target") {
      target = value;
    } else if (!IsEntryName(value)) {
      return Error(fmt::format(
          "{} must be 1 to {} letters, digits, '_', '-' or '.'", name,
          kMaxEntryNameLength));
    } else {
      (name == "module" ? request.module : request.auth) = value;
    }
  }
  if (!has_target) return Error("missing parameter target");
  // Parsed last, so an error in module or auth is reported before a bad target. ParseTarget sets
  // only target and kind.
  if (Result<void> ok = ParseTarget(target, request); !ok.ok()) return ok.error();
  return request;
}

// Read with strtod, whose forms beyond a decimal number (leading space or
// sign, hexadecimal, "inf", "nan") the character check keeps out; the
// floating-point std::from_chars would bring the maths library into the
// program for this one header.
std::optional<double> ParseScrapeTimeout(std::string_view text) {
  constexpr size_t kLongest = 64;
  if (text.empty() || text.size() > kLongest ||
      !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-')) {
      return std::nullopt;
    }
  }
  // strtod needs a closing NUL, which a view does not promise; the length check above keeps the
  // copy within bounds.
  char copy[kLongest + 1];
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  char* end = nullptr;
  const double seconds = std::strtod(copy, &end);
  // strtod stops early in "1e" and "1..2", gives infinity for "1e400" and rounds "1e-400" to zero;
  // each is refused here.
  if (end != copy + text.size() || !std::isfinite(seconds) || seconds <= 0) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace tallyjet::exporter
