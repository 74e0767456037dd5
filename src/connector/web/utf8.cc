#include "connector/web/utf8.h"

#include <cstddef>
#include <cstdint>

namespace tallyjet::web {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0
// when it does not start with one. `*maximal` receives how many octets form
// the longest prefix that could still have become a valid sequence (at
// least 1), which is what one replacement character stands for.
size_t SequenceLength(std::string_view s, size_t* maximal) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = at(0);
  *maximal = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    const uint8_t b = at(i);
    const uint8_t min = i == 1 ? lo : 0x80;
    const uint8_t max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    *maximal = i + 1;
  }
  return need;
}

}  // namespace

void AppendValidUtf8(std::string_view text, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t maximal = 1;
    const size_t n = SequenceLength(text.substr(i), &maximal);
    if (n == 0) {
      out.append(kReplacement);
      i += maximal;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendValidUtf8(text, out);
  return out;
}

}  // namespace tallyjet::web
