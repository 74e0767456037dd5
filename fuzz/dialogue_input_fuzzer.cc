// Fuzzes the reader of the operator's answers with arbitrary input, served
// in reads of varying sizes (the first byte picks them) and ending in a
// failed read or the end of input.
//
// Beyond "no crash, bounded memory", each input checks:
//   - no line holds a line feed, and none is longer than the limit;
//   - the lines, each with the line end that followed it, add up to a prefix
//     of the input; the reader never invents or reorders bytes;
//   - once the input has ended, it stays ended.
// Every line is also judged as an answer. A broken invariant aborts.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "connector/cmd/test-status/dialogue.h"
#include "connector/cmd/test-status/line_reader.h"

namespace tallyjet::test_status {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Check(std::string_view input, size_t chunk, bool fail_at_end) {
  size_t pos = 0;
  LineReader in([&](char* buf, size_t n) -> ssize_t {
    if (pos == input.size()) return fail_at_end ? -1 : 0;
    const size_t k = std::min({n, chunk, input.size() - pos});
    std::memcpy(buf, input.data() + pos, k);
    pos += k;
    return static_cast<ssize_t>(k);
  });
  size_t consumed = 0;
  while (std::optional<std::string> line = in.ReadLine()) {
    if (line->find('\n') != std::string::npos) Broken("line feed in a line");
    if (line->size() > LineReader::kMaxLine) Broken("line over the limit");
    if (input.substr(consumed, line->size()) != *line) Broken("bytes changed");
    consumed += line->size();
    if (input.substr(consumed, 2) == "\r\n") {
      consumed += 2;
    } else if (input.substr(consumed, 1) == "\n") {
      consumed += 1;
    } else if (consumed != input.size()) {
      Broken("line ends before a line end or the end of input");
    }
    JudgeAnswer(*line);
  }
  if (in.ReadLine().has_value()) Broken("a line after the end");
}

}  // namespace
}  // namespace tallyjet::test_status

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + (data[0] & 0x7f) * 37;
  const bool fail_at_end = (data[0] & 0x80) != 0;
  tallyjet::test_status::Check(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
      chunk, fail_at_end);
  return 0;
}
