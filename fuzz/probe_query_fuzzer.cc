// Fuzzes the /probe query parser with arbitrary query strings.
//
// Beyond "no crash", each input checks what the HTTP front relies on:
//   - a refusal is one line of text;
//   - an accepted target is non-empty, at most 253 bytes, holds no port, and
//     reads back as the same request when written again as a query;
//   - module and auth, when given, are entry names.
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connector/exporter/probe_request.h"

namespace tallyjet::exporter {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string Encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void Check(std::string_view query) {
  Result<ProbeRequest> r = ParseProbeQuery(query);
  if (!r.ok()) {
    const std::string& m = r.error().message();
    if (m.empty() || m.find('\n') != std::string::npos) Broken("bad error text");
    return;
  }
  if (r->target.empty() || r->target.size() > kMaxHostNameLength) {
    Broken("target length out of bounds");
  }
  if (r->kind != TargetKind::kIPv6 && r->target.find(':') != std::string::npos) {
    Broken("a port slipped through");
  }
  if ((!r->module.empty() && !IsEntryName(r->module)) ||
      (!r->auth.empty() && !IsEntryName(r->auth))) {
    Broken("module or auth is not an entry name");
  }
  std::string again = "target=" + Encode(r->target);
  if (!r->module.empty()) again += "&module=" + Encode(r->module);
  if (!r->auth.empty()) again += "&auth=" + Encode(r->auth);
  Result<ProbeRequest> round = ParseProbeQuery(again);
  if (!round.ok() || !(*round == *r)) Broken("request does not read back");
}

}  // namespace
}  // namespace tallyjet::exporter

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::exporter::Check(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
