/*
 * Runs ValidUtf8 over a table of octet strings and compares each result with the exact octets
 * expected, so both the place and the number of replacements count.
 */
#include "connector/web/utf8.h"

#include <gtest/gtest.h>

namespace tallyjet::web {
namespace {

TEST(ValidUtf8, ReplacesEachMaximalInvalidPrefixOnce) {
  // U+FFFD in UTF-8. The truncated E2 82 gives one r, as it could have begun a valid sequence; ED
  // A0 80 gives three, as A0 may not follow ED.
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    // A std::string rather than a pointer, so that the row with a NUL keeps its three octets.
    std::string in;
    std::string out;
  } rows[] = {
      {"ascii", "HP LaserJet 4250", "HP LaserJet 4250"},
      {"two, three and four octets", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"latin-1 byte", "Caf\xE9!", "Caf" + r + "!"},
      {"lone continuation", "\x80x", r + "x"},
      {"overlong two-octet", "\xC0\xAF", r + r},
      {"overlong three-octet", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"F5 and up", "\xF5\xFF", r + r},
      {"truncated three-octet at end", "ab\xE2\x82", "ab" + r},
      {"truncated four-octet then ascii", "\xF0\x9F\x96z", r + "z"},
      {"last valid code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ValidUtf8(row.in), row.out);
  }
}

}  // namespace
}  // namespace tallyjet::web
