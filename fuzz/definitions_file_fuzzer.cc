// Fuzzes the definitions-file parser with arbitrary text.
//
// Beyond "no crash, no hang", each input checks what callers rely on:
//   - an error is one non-empty line that starts with the file's name;
//   - what loads has unique, non-empty names and compiles;
//   - what loads, written back as JSON, loads again and writes the same
//     text (the listing of a loaded file is itself a valid file).
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "connector/readout/definitions_file.h"
#include "connector/readout/definitions_writer.h"

namespace tallyjet::readout {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

constexpr char kPath[] = "fuzz.json";

void Check(std::string_view text) {
  Result<std::vector<Definition>> r = ParseDefinitions(text, kPath);
  if (!r.ok()) {
    const std::string& m = r.error().message();
    if (!m.starts_with(std::string(kPath) + ": ")) {
      Broken("error does not start with the file name");
    }
    if (m.size() <= sizeof(kPath) + 1) Broken("error says nothing");
    if (m.find('\n') != std::string::npos) Broken("error of several lines");
    return;
  }
  std::set<std::string> names;
  for (const Definition& d : *r) {
    if (d.def.Name.empty()) Broken("definition without a name");
    if (!names.insert(d.def.Name).second) Broken("name loaded twice");
    if (!Compile(d).ok()) Broken("loaded definition does not compile");
  }
  const std::string json = DefinitionsJson(*r);
  Result<std::vector<Definition>> again = ParseDefinitions(json, kPath);
  if (!again.ok()) Broken("written definitions do not load");
  if (DefinitionsJson(*again) != json) Broken("written form not stable");
}

}  // namespace
}  // namespace tallyjet::readout

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::readout::Check(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
