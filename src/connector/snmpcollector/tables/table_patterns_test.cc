/*
 * Checks the table patterns against texts that must match and texts that must not, and compares
 * the captured groups with the expected parts. A table definition is read in two steps, as its
 * pattern requires: TableDefinition yields the id and one run of column text, which SplitColumns
 * then cuts up with ColumnDefinition. The table-driven tests trace the row's text, so a failure
 * names its input.
 */
#include "connector/snmpcollector/tables/table_patterns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tallyjet::snmpcollector::tables {
namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Returns the name and identifier pairs in the order they are written. Each match moves `rest`
// past itself, and the loop ends when no further column is found.
Columns SplitColumns(std::string_view text) {
  Columns out;
  re2::StringPiece rest(text.data(), text.size());
  std::string name, oid;
  while (RE2::FindAndConsume(&rest, ColumnDefinition(), &name, &oid)) {
    out.emplace_back(name, oid);
  }
  return out;
}

TEST(TablePatterns, TableDefinitionWithID) {
  struct Row {
    std::string text;
    bool match;
    std::string id;
    Columns columns;
  };
  const Row rows[] = {
      {R"(<table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>)",
       true,
       "CounterTable",
       {{"Index", ".1.3.6.1.4.1.1602.1.11.1.4.1.2"},
        {"Value", ".1.3.6.1.4.1.1602.1.11.1.4.1.4"}}},
      // Spaces around "=" and between columns, identifiers without the
      // leading dot, the keywords in capitals, a line break before ">".
      {"  <TABLE ID = \"General Count-2\"  Type   = "
       "{1.3.6.1.4.1.641.6.4.1.1.1.2.1}"
       "  Units  = {1.3.6.1.4.1.641.6.4.1.1.1.3.1}\n>  ",
       true,
       "General Count-2",
       {{"Type", "1.3.6.1.4.1.641.6.4.1.1.1.2.1"},
        {"Units", "1.3.6.1.4.1.641.6.4.1.1.1.3.1"}}},
      // A table needs at least two columns.
      {R"(<table id="T"Index={.1.3.6}>)", false, "", {}},
      // A column name holds no spaces; an identifier holds no spaces.
      {R"(<table id="T"Col A={.1.3}B={.1.4}>)", false, "", {}},
      {R"(<table id="T"A={.1. 3}B={.1.4}>)", false, "", {}},
      // The id is quoted.
      {R"(<table id=T A={.1.3}B={.1.4}>)", false, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string id, columns;
    // A wrong match result ends the test here, before captures that were not filled in could be
    // compared.
    ASSERT_EQ(RE2::FullMatch(row.text, TableDefinition(), &id, &columns),
              row.match);
    if (!row.match) continue;
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(SplitColumns(columns), row.columns);
  }
}

TEST(TablePatterns, TableDefinitionWithoutID) {
  EXPECT_TRUE(
      RE2::FullMatch("<table A={.1.2}B={.1.3}>", TableDefinitionWithoutID()));
  EXPECT_TRUE(RE2::FullMatch(" <Table  A={.1.2} B={1.3} > ",
                             TableDefinitionWithoutID()));
  // The repeat count of two applies here as well, so a single column is refused.
  EXPECT_FALSE(RE2::FullMatch("<table A={.1.2}>", TableDefinitionWithoutID()));
  // The id is followed by a quote where this pattern needs an opening brace, so a definition with
  // an id matches TableDefinition alone.
  EXPECT_FALSE(RE2::FullMatch(R"(<table id="T"A={.1.2}B={.1.3}>)",
                              TableDefinitionWithoutID()));
  // Unlike TableDefinition, this pattern allows no spaces around the equals sign.
  EXPECT_FALSE(RE2::FullMatch("<table A = {.1.2}B = {.1.3}>",
                              TableDefinitionWithoutID()));
}

TEST(TablePatterns, TableReferenceParts) {
  struct Row {
    std::string text;
    std::string id, selector, column, separator, dflt, bar;
  };
  // In "Index=7/Value/-1" the column may not hold a slash, so the second one becomes the separator
  // and "-1" the default. In "Value | n/a |" the default may hold a slash; a longer selector,
  // "Index=7/Value | n" with column "a", would also fit, but the lazy group prefers the shorter
  // one.
  const Row rows[] = {
      {"CounterTable/Index=101/Value", "CounterTable", "Index=101", "Value", "",
       "", ""},
      {"PaperCount/Type=65,Unit=4/Value | 0", "PaperCount", "Type=65,Unit=4",
       "Value", "|", "0", ""},
      {"PrintedMediaUsage/MonoSimplex=*/MonoSimplex", "PrintedMediaUsage",
       "MonoSimplex=*", "MonoSimplex", "", "", ""},
      {R"(GeneralTable/CounterName=matches(Black Impressions\s*)/Value)",
       "GeneralTable", R"(CounterName=matches(Black Impressions\s*))", "Value",
       "", "", ""},
      // An escaped slash stays inside the selector.
      {R"(CounterTable/Name=Scan to E-mail\/FTP/Value | 0)", "CounterTable",
       R"(Name=Scan to E-mail\/FTP)", "Value", "|", "0", ""},
      {"CounterTable/Name=Copy & Print/Value", "CounterTable",
       "Name=Copy & Print", "Value", "", "", ""},
      // A slash in place of the bar, and a trailing bar.
      {"CounterTable/Index=7/Value/-1", "CounterTable", "Index=7", "Value", "/",
       "-1", ""},
      {"CounterTable/Index=7/Value | n/a |", "CounterTable", "Index=7", "Value",
       "|", "n/a", "|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string id, selector, column, separator, dflt, bar;
    // Every row must match; a part that is absent, such as the default or the bar, is captured as
    // an empty string.
    ASSERT_TRUE(RE2::FullMatch(row.text, TableReference(), &id, &selector,
                               &column, &separator, &dflt, &bar));
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(selector, row.selector);
    EXPECT_EQ(column, row.column);
    EXPECT_EQ(separator, row.separator);
    EXPECT_EQ(dflt, row.dflt);
    EXPECT_EQ(bar, row.bar);
  }
}

}  // namespace
}  // namespace tallyjet::snmpcollector::tables
