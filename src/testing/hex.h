// Bytes written as hex in tests: Hex("30 0a 02 01") for the bytes, and
// ToHex(bytes) for text a failing comparison prints readably; Same(a, b)
// for two keys, whose bytes a test compares without printing them.
#ifndef TALLYJET_TESTING_HEX_H_
#define TALLYJET_TESTING_HEX_H_

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "utils/snmp/snmp_value.h"
#include "utils/snmp/usm_keys.h"

namespace tallyjet::testing {

// "9faf 3283" -> bytes; blanks are skipped.
inline snmp::Bytes Hex(std::string_view hex) {
  snmp::Bytes out;
  int half = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (half < 0) {
      half = d;
    } else {
      out.push_back(static_cast<uint8_t>(half << 4 | d));
      half = -1;
    }
  }
  return out;
}

// Lower-case hex, no blanks.
inline std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Whether two keys hold the same bytes.
inline bool Same(const snmp::SecretBytes& a, const snmp::SecretBytes& b) {
  return std::equal(a.view().begin(), a.view().end(), b.view().begin(), b.view().end());
}

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_HEX_H_
