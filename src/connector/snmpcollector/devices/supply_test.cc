/*
 * Compares the JSON of whole supply records with literal text, so key order, omitted keys and
 * spacing are all checked at once. A second test covers device texts that are not valid UTF-8.
 */
#include "connector/snmpcollector/devices/supply.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyjet::snmpcollector::devices {
namespace {

TEST(SupplyJSON, WritesKeysInFieldOrderAndLeavesOutEmptyOptionalOnes) {
  struct Row {
    const char* name;
    Supply supply;
    std::string want;
  };
  // The first row leaves each optional field empty or 0 and sets only fields that are never
  // written. In the second, the vendor entries are given as z, a but expected as a, z, because
  // std::map iterates in key order. In the last, -5 is written because only a pagesRemaining of 0
  // is left out.
  const Row rows[] = {
      {"bare record: index fields and class never written",
       {.oidSupplyIndex = 3, .oidColorantIndex = 2, .Class = "consumed"},
       R"({"type":"","colorant":"","description":"","capacity":0,"level":0})"},
      {"every field set",
       {.oidSupplyIndex = 1,
        .oidColorantIndex = 1,
        .Type = "toner",
        .Colorant = "black",
        .Description = "Black Cartridge HP CF400X",
        .Capacity = 100,
        .Level = 63,
        .Class = "consumed",
        .PartNo = "CF400X",
        .Serial = "CN1",
        .Manufacturer = "HP",
        .InstallTime = "2019-03-15T00:00:00Z",
        .PagesRemaining = 1500,
        .Vendor = {{"z", "last"}, {"a", "first"}}},
       R"({"type":"toner","colorant":"black",)"
       R"("description":"Black Cartridge HP CF400X","capacity":100,)"
       R"("level":63,"partNo":"CF400X","serial":"CN1","manufacturer":"HP",)"
       R"("installTime":"2019-03-15T00:00:00Z","pagesRemaining":1500,)"
       R"("vendor":{"a":"first","z":"last"}})"},
      {"failure values of the hooks are written",
       {.Capacity = -2, .Level = -3, .PagesRemaining = -5},
       R"({"type":"","colorant":"","description":"","capacity":-2,)"
       R"("level":-3,"pagesRemaining":-5})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SupplyJSON(row.supply), row.want);
  }
}

TEST(SupplyJSON, BytesThatAreNotUTF8BecomeReplacementCharacters) {
  Supply s{.Description = "Toner \xff\xfe", .Serial = "CN\x80"};
  // Each bad byte yields its own EF BF BD, the UTF-8 form of U+FFFD, so the two adjacent bytes
  // after "Toner " give two replacements. The lone 0x80 shows that a bad byte at the very end of a
  // text is replaced too.
  EXPECT_EQ(SupplyJSON(s),
            "{\"type\":\"\",\"colorant\":\"\",\"description\":\"Toner "
            "\xef\xbf\xbd\xef\xbf\xbd\",\"capacity\":0,\"level\":0,"
            "\"serial\":\"CN\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
