/*
 * Checks the two patterns through RE2 itself: full matches for object references, whose five
 * groups are compared one by one, and partial matches for the search for unprintable characters.
 */
#include "connector/snmpcollector/expression/object_patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyjet::snmpcollector::expression {
namespace {

TEST(ObjectPatterns, ObjectReferenceParts) {
  struct Row {
    std::string text;
    std::string conversion, open, oid, close, dflt;
  };
  // Parts that the text leaves out are expected as empty strings, so a missing default differs
  // from a default of "0".
  const Row rows[] = {
      {"{.1.3.6.1.2.1.43.10.2.1.4.1.1}", "", "", ".1.3.6.1.2.1.43.10.2.1.4.1.1",
       "", ""},
      {"{.1.3.6.1.4.1.641.2.1.5.2.0 | 0}", "", "", ".1.3.6.1.4.1.641.2.1.5.2.0",
       "", "0"},
      {"{ .1.3.6 |-12 }", "", "", ".1.3.6", "", "-12"},
      {"{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}", "float", "(",
       ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0", ")", "0"},
      {"{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}", "string", "(",
       ".1.3.6.1.4.1.641.2.1.2.1.2.1", ")", ""},
      {R"({split(.1.3.6.1.2.1.25.3.2.1.3.1,";")})", "split", "(",
       R"(.1.3.6.1.2.1.25.3.2.1.3.1,";")", ")", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string conversion, open, oid, close, dflt;
    ASSERT_TRUE(RE2::FullMatch(row.text, ObjectReference(), &conversion, &open,
                               &oid, &close, &dflt));
    EXPECT_EQ(conversion, row.conversion);
    EXPECT_EQ(open, row.open);
    EXPECT_EQ(oid, row.oid);
    EXPECT_EQ(close, row.close);
    EXPECT_EQ(dflt, row.dflt);
  }
}

// Each text breaks one rule: no identifier, a default that is a word, a default with a fraction, a
// name with no digits or dots, and no braces.
TEST(ObjectPatterns, NotAnObjectReference) {
  for (const char* text : {"{}", "{.1.3.6 | zero}", "{.1.3.6 | 1.5}",
                           "{sysDescr}", ".1.3.6.1.2.1.25.2.2.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RE2::FullMatch(text, ObjectReference()));
  }
}

TEST(ObjectPatterns, NonPrintableIsAnythingOutsideSpaceToTilde) {
  for (const char* text : {" ", "~", "A", "0"}) {
    EXPECT_FALSE(RE2::PartialMatch(text, NonPrintable())) << text;
  }
  // 0x1f and 0x7f sit just outside space and tilde; the last text is one two-byte UTF-8 character.
  for (const char* text : {"\x1f", "\x7f", "\t", "\xc3\xa9"}) {
    EXPECT_TRUE(RE2::PartialMatch(text, NonPrintable())) << text;
  }
}

}  // namespace
}  // namespace tallyjet::snmpcollector::expression
