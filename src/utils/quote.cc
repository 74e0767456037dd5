/*
 * Builds the literal in one pass over bytes, not characters, so UTF-8 text beyond ASCII comes out
 * in hex: the two bytes of U+00E9 give \xc3\xa9.
 */
#include "utils/quote.h"

#include <fmt/format.h>

namespace tallyjet {

std::string Quote(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes make the string grow further.
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Unsigned, so that 0xff is 255 and prints as \xff, not as a negative number.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out.push_back(static_cast<char>(c));
        } else {
          out += fmt::format("\\x{:02x}", c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tallyjet
