// Fuzzes the snmprec reader of the recording agent with arbitrary text.
//
// Beyond "no crash" (the sanitizers' part), each input checks what the
// agent relies on: the objects are in strictly increasing OID order, every
// object's name is its OID in dotted form and encodes, and the skipped lines
// are reported in line order with line numbers inside the text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testing/recording_agent/recording.h"
#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace
}  // namespace tallyjet::testing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallyjet::testing;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Recording::Issue> issues;
  const Recording rec = Recording::Parse(text, &issues);
  const auto& objects = rec.objects();
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i > 0 && !(objects[i - 1].oid < objects[i].oid)) {
      Broken("objects out of order at " + objects[i].binding.Name);
    }
    if (objects[i].binding.Name != FormatOid(objects[i].oid)) {
      Broken("name differs from oid: " + objects[i].binding.Name);
    }
    tallyjet::snmp::SnmpPacket p;
    p.Variables.push_back(objects[i].binding);
    if (!tallyjet::snmp::EncodeMessage(p).ok()) {
      Broken("object does not encode: " + objects[i].binding.Name);
    }
  }
  const int lines = static_cast<int>(
      std::count(text.begin(), text.end(), '\n') + 1);
  for (size_t i = 0; i < issues.size(); ++i) {
    if (issues[i].line < 1 || issues[i].line > lines ||
        (i > 0 && issues[i].line < issues[i - 1].line)) {
      Broken("issue line out of place: " + std::to_string(issues[i].line));
    }
  }
  return 0;
}
