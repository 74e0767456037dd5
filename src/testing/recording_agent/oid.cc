/*
 * Converts object identifiers between dotted text and number lists, and tests whether one lies
 * under another.
 */
#include "testing/recording_agent/oid.h"

#include <algorithm>

namespace tallyjet::testing {

bool ParseOid(std::string_view text, Oid& out) {
  out.clear();
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  if (text.empty()) return false;
  size_t i = 0;
  for (;;) {
    const size_t start = i;
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
      // Tested before multiplying, so that v cannot wrap: with v at 1844674407370955161, a next
      // digit of 5 passes and 6 is refused.
      if (v > (UINT64_MAX - digit) / 10) return false;
      v = v * 10 + digit;
    }
    // No digit was read, as in "1..3", "1.3." or "..1".
    if (i == start) return false;
    out.push_back(v);
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
  }
}

std::string FormatOid(const Oid& oid) {
  std::string out;
  out.reserve(oid.size() * 4);
  for (uint64_t arc : oid) {
    out += '.';
    out += std::to_string(arc);
  }
  return out;
}

bool HasPrefix(const Oid& oid, const Oid& prefix) {
  return oid.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), oid.begin());
}

}  // namespace tallyjet::testing
