/*
 * Checks the supply vocabulary's two lookup tables by size, end keys and sample entries, then runs
 * its colorant and non-printable patterns against short texts that should and should not match.
 */
#include "connector/snmpcollector/devices/supply_vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyjet::snmpcollector::devices {
namespace {

TEST(SupplyVocabulary, TablesCoverTheirEnumerations) {
  const auto& types = supplyTypes();
  // This has to be an ASSERT, since begin() and rbegin() below must not be dereferenced on an
  // empty table. In ascending key order, 34 entries running from 1 to 34 leave no gap.
  ASSERT_EQ(types.size(), 34u);
  EXPECT_EQ(types.begin()->first, 1);
  EXPECT_EQ(types.rbegin()->first, 34);
  EXPECT_EQ(types.at(3), "toner");
  EXPECT_EQ(types.at(21), "tonerCartridge");
  EXPECT_EQ(types.at(34), "covers");

  const auto& classes = supplyClasses();
  EXPECT_EQ(classes.size(), 3u);
  // Looked up with count() because at() throws for a missing key.
  EXPECT_EQ(classes.count(2), 0u);
  EXPECT_EQ(classes.at(4), "filled");
}

TEST(SupplyVocabulary, ColorantPatterns) {
  struct Row {
    const RE2* pattern;
    std::string text;
    std::string want;  // empty: no match
  };
  const Row rows[] = {
      {&ColorantAtEndPattern(), "TonerK", "K"},
      {&ColorantAtEndPattern(), "Tonerk", ""},
      {&ColorantAtEndPattern(), "TonerK ", ""},
      {&ColorantBeforeLastPattern(), "TonerM1", "M"},
      {&ColorantBeforeLastPattern(), "TonerM", ""},
      {&ColorantAtStartPattern(), "Yellow", "Y"},
      {&ColorantAtStartPattern(), " Yellow", ""},
      {&ColorWordPattern(), "Black Cartridge", "Black"},
      {&ColorWordPattern(), "toner (MAGENTA)", "MAGENTA"},
      {&ColorWordPattern(), "Cyan-Toner", "Cyan"},
      {&ColorWordPattern(), "Redundant blackish", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern->pattern() + " on " + row.text);
    // PartialMatch leaves its output untouched when nothing matches, so got stays empty and equals
    // an empty want.
    std::string got;
    RE2::PartialMatch(row.text, *row.pattern, &got);
    EXPECT_EQ(got, row.want);
  }
  EXPECT_TRUE(RE2::PartialMatch("Toner\x01", NonPrintablePattern()));
  // Space (0x20) and tilde (0x7e) are the two ends of printable ASCII, so neither may count as
  // non-printable.
  EXPECT_FALSE(RE2::PartialMatch("Toner ~", NonPrintablePattern()));
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
