// Fuzzes the exporter's config reader with arbitrary YAML text.
//
// Beyond "no crash", each input checks what the exporter relies on at start:
//   - a refusal is one line that starts with the file's name;
//   - an accepted config holds only entry names for auths and modules,
//     settings within their documented ranges, and a listen address that
//     reads back.
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connector/exporter/config.h"
#include "connector/exporter/probe_request.h"
#include "connector/web/listen_address.h"

namespace tallyjet::exporter {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Check(std::string_view text) {
  Result<ExporterConfig> c = ParseConfig(text, "fuzz.yml");
  if (!c.ok()) {
    const std::string& m = c.error().message();
    if (!m.starts_with("fuzz.yml") || m.find('\n') != std::string::npos) {
      Broken("error is not one line naming the file");
    }
    return;
  }
  for (const auto& [name, auth] : c->auths) {
    if (!IsEntryName(name)) Broken("auth name is not an entry name");
  }
  for (const auto& [name, module] : c->modules) {
    if (!IsEntryName(name)) Broken("module name is not an entry name");
    if (module.timeout.count() < 1 || module.timeout.count() > 3600000 ||
        module.retries < 0 || module.retries > 10) {
      Broken("module setting out of range");
    }
  }
  if (c->max_concurrent_probes < 1 || c->max_connections < 1 ||
      c->max_snmp_requests < 1 || c->header_timeout.count() < 1 ||
      c->version_memory.count() < 1) {
    Broken("limit out of range");
  }
  if (!web::ParseListenAddress(c->listen).ok())
    Broken("listen does not read back");
}

}  // namespace
}  // namespace tallyjet::exporter

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::exporter::Check(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
