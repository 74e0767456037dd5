/*
 * Runs the table parser and the reference check on literal entries and compares exact results,
 * error wording included. Good entries go through ParseTableDef, while bad ones go through
 * ParseTableDefs, so that one loop covers faults within an entry and an id repeated between two.
 * The reference test parses its own tables first and then checks parsed expressions against them.
 */
#include "connector/readout/table_def.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyjet::readout {
namespace {

using Column = TableDef::Column;

TEST(TableDef, Parses) {
  Result<TableDef> canon = ParseTableDef(
      R"(<table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>)");
  ASSERT_TRUE(canon.ok()) << canon.error().message();
  EXPECT_EQ(canon->id, "CounterTable");
  EXPECT_EQ(canon->columns,
            (std::vector<Column>{{"Index", ".1.3.6.1.4.1.1602.1.11.1.4.1.2"},
                                 {"Value", ".1.3.6.1.4.1.1602.1.11.1.4.1.4"}}));

  // Spaces around "=", identifiers without their dot, columns kept in order.
  Result<TableDef> lexmark = ParseTableDef(
      "<table id=\"GeneralCount\"Type  = {1.3.6.1.4.1.641.6.4.1.1.1.2.1}"
      "Units = {1.3.6.1.4.1.641.6.4.1.1.1.3.1} "
      "Value={1.3.6.1.4.1.641.6.4.1.1.1.4.1}>");
  ASSERT_TRUE(lexmark.ok()) << lexmark.error().message();
  EXPECT_EQ(lexmark->columns,
            (std::vector<Column>{{"Type", ".1.3.6.1.4.1.641.6.4.1.1.1.2.1"},
                                 {"Units", ".1.3.6.1.4.1.641.6.4.1.1.1.3.1"},
                                 {"Value", ".1.3.6.1.4.1.641.6.4.1.1.1.4.1"}}));
  // Stops the test on null, because the next check dereferences the result.
  ASSERT_NE(lexmark->FindColumn("Units"), nullptr);
  EXPECT_EQ(lexmark->FindColumn("Units")->oid,
            ".1.3.6.1.4.1.641.6.4.1.1.1.3.1");
  // "Unit" is a prefix of "Units" and must not find it: names are compared whole.
  EXPECT_EQ(lexmark->FindColumn("Unit"), nullptr);
}

TEST(TableDef, Errors) {
  struct Row {
    std::vector<std::string> texts;
    std::string error;
  };
  // The first row lacks an id and the second has a single column; they get different messages
  // although both fail the full pattern. The last row needs two texts, as each is valid by itself.
  const Row rows[] = {
      {{"<table A={.1.2}B={.1.3}>"},
       R"(table definition has no id: "<table A={.1.2}B={.1.3}>")"},
      {{R"(<table id="T"A={.1.2}>)"},
       R"(malformed table definition: "<table id=\"T\"A={.1.2}>")"},
      {{"[T/A=1/V]"}, R"(malformed table definition: "[T/A=1/V]")"},
      {{R"(<table id="T"A={.1..2}B={.1.3}>)"},
       "malformed object identifier '.1..2' in table T"},
      {{R"(<table id="T"A={.1.2}A={.1.3}>)"},
       "duplicate column 'A' in table T"},
      {{R"(<table id="T"A={.1.2}B={.1.3}>)",
        R"(<table id="T"C={.1.4}D={.1.5}>)"},
       "duplicate table id 'T'"},
  };
  for (const Row& row : rows) {
    // In the row with two texts the last one is the entry that fails, so it names the case best.
    SCOPED_TRACE(row.texts.back());
    Result<std::vector<TableDef>> defs = ParseTableDefs(row.texts);
    ASSERT_FALSE(defs.ok());
    EXPECT_EQ(defs.error().message(), row.error);
  }
}

TEST(TableDef, CheckTableReferences) {
  Result<std::vector<TableDef>> tables = ParseTableDefs({
      R"(<table id="PaperCount"Type={.1.1}Unit={.1.2}Value={.1.3}>)",
      R"(<table id="JobSizeCount"NumPageMin={.2.1}Jobs={.2.2}>)",
  });
  ASSERT_TRUE(tables.ok()) << tables.error().message();
  struct Row {
    std::string expression;
    std::string error;  // empty: fits
  };
  // The first row shows that a condition with * still needs its column to exist. In the third, the
  // default after the bar does not excuse a missing table, and the message quotes the reference
  // with that default, not the whole expression.
  const Row rows[] = {
      {"[PaperCount/Type=17,Unit=4/Value] + [JobSizeCount/NumPageMin=*/Jobs]",
       ""},
      {"{.1.3.6} * 2", ""},
      {"[PaperCount/Type=17/Value] + [ScanCount/Sides=1/Sheets | 0]",
       "[ScanCount/Sides=1/Sheets | 0]: no table ScanCount in the definition"},
      {"[PaperCount/Typo=17,Unit=4,Typo=3/Valu]",
       "[PaperCount/Typo=17,Unit=4,Typo=3/Valu]: table PaperCount has no "
       "column Typo, Valu"},
      {"[JobSizeCount/NumPageMin=*/Value]",
       "[JobSizeCount/NumPageMin=*/Value]: table JobSizeCount has no column "
       "Value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    Result<Expression> e = ParseExpression(row.expression);
    ASSERT_TRUE(e.ok()) << e.error().message();
    Result<void> fits = CheckTableReferences(*e, *tables);
    // A fitting expression counts as an empty message, so one comparison serves both outcomes.
    EXPECT_EQ(fits.ok() ? "" : fits.error().message(), row.error);
  }
}

}  // namespace
}  // namespace tallyjet::readout
