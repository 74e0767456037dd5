// How supply rows become records: the colorant, the cleaned description,
// the type and class labels, the agent's row order; and a supply's
// percentage.
#include "connector/readout/supplies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connector/readout/readout_test_support.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/snmpcollector/devices/supply.h"
#include "connector/snmpcollector/startup.h"

namespace tallyjet::readout {
namespace {

using ::testing::ElementsAre;

class SuppliesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { snmpcollector::Startup(); }
};

TEST_F(SuppliesTest, RowsBecomeRecords) {
  // Columns in SupplyColumns() order: colorant index 0, class 1, type 2,
  // description 3, capacity 4, level 5, colorant value 6.
  WalkedColumns w;
  w["1.1"] = {{0, Int("c", 1)}, {1, Int("c", 3)}, {2, Int("c", 21)},
              {3, Text("c", " Toner \x01")}, {4, Int("c", 200)},
              {5, Int("c", 50)}, {6, Text("c", "Cyan")}};
  w["1.2"] = {{0, Int("c", 0)}, {1, Int("c", 4)}, {2, Int("c", 4)},
              {3, Text("c", "Waste Toner Box")}, {4, Int("c", 100)},
              {5, Int("c", 130)}};
  w["1.3"] = {{0, Int("c", 0)}, {1, Int("c", 3)}, {2, Int("c", 99)},
              {3, Text("c", "Maintenance Kit")}, {4, Int("c", -2)},
              {5, Int("c", -3)}};
  w["1.4"] = {{0, Int("c", 0)}, {1, Int("c", 7)}, {2, Int("c", 3)},
              {3, Text("c", "Toner TK-5230K")}, {4, Int("c", 0)},
              {5, Int("c", 10)}};
  w["1.5"] = {{0, Int("c", 0)}, {2, Int("c", 5)},
              {3, Text("c", "Photo ink, yellow")}, {4, Int("c", 8)},
              {5, Int("c", 3)}};
  const std::vector<snmpcollector::devices::Supply> s = BuildSupplies(w, 0);
  ASSERT_EQ(s.size(), 5u);
  // Colorant from the colorant table; description cleaned and trimmed.
  EXPECT_EQ(s[0].Colorant, "cyan");
  EXPECT_EQ(s[0].Description, "Toner");
  EXPECT_EQ(s[0].Type, "tonerCartridge");
  EXPECT_EQ(s[0].Class, "consumed");
  EXPECT_EQ(s[0].oidSupplyIndex, 1);
  EXPECT_EQ(s[0].oidColorantIndex, 1);
  // A receptacle; no colour for a waste box.
  EXPECT_EQ(s[1].Class, "filled");
  EXPECT_EQ(s[1].Colorant, "");
  // A type without a label; no colour from the capital M of "Maintenance".
  EXPECT_EQ(s[2].Type, "unknown");
  EXPECT_EQ(s[2].Colorant, "");
  EXPECT_EQ(s[2].Level, -3);
  // A toner's trailing K; a class number without a label is "other".
  EXPECT_EQ(s[3].Colorant, "black");
  EXPECT_EQ(s[3].Class, "other");
  // A colour word; no class cell at all.
  EXPECT_EQ(s[4].Colorant, "yellow");
  EXPECT_EQ(s[4].Class, "other");
}

TEST_F(SuppliesTest, AColourLetterNamesAColorantOnlyForSuppliesThatCarryOne) {
  // The same descriptions again and again, under types that carry a
  // colorant (toner 3) and types that do not (other 1), in turn: what was
  // found for one type never answers for the other.
  const auto colorant = [](int64_t type, const std::string& description) {
    WalkedColumns w;
    w["1.1"] = {{2, Int("c", type)}, {3, Text("c", description)}};
    return BuildSupplies(w, 0).at(0).Colorant;
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(colorant(3, "Toner TK-5230K"), "black");
    EXPECT_EQ(colorant(1, "Toner TK-5230K"), "");
    EXPECT_EQ(colorant(3, "C Toner"), "cyan");
    EXPECT_EQ(colorant(1, "C Toner"), "");
    EXPECT_EQ(colorant(1, "Magenta Drum"), "magenta");
    EXPECT_EQ(colorant(3, "Magenta Drum"), "magenta");
    // Long descriptions too, which are matched every time.
    const std::string long_one = std::string(150, 'a') + " Toner TK-5230K";
    EXPECT_EQ(colorant(3, long_one), "black");
    EXPECT_EQ(colorant(1, long_one), "");
  }
}

TEST_F(SuppliesTest, RowsComeInTheAgentsOrder) {
  WalkedColumns w;
  // Number by number, a prefix first, sub-identifiers past 32 bits; texts
  // that share leading characters but not sub-identifiers ("1.19", "1.2").
  // Long ones that part before and after their eighth character.
  for (const char* suffix : {"1.10", "1.2", "10", "1.1", "2.1", "1", "12.1",
                             "1.19", "1.100", "1.4294967296", "1.4294967295.1",
                             "1.1.1.1.1.1.1.1.10", "1.1.1.1.1.1.1.1.9",
                             "1.1.1.1.1.1.1.1", "1.1.1.2.1.1.1.1.1"}) {
    w[suffix] = {{3, Text("c", suffix)}};
  }
  std::vector<std::string> order;
  for (const auto& s : BuildSupplies(w, 0)) order.push_back(s.Description);
  EXPECT_THAT(order, ElementsAre("1", "1.1", "1.1.1.1.1.1.1.1",
                                 "1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.10",
                                 "1.1.1.2.1.1.1.1.1", "1.2", "1.10", "1.19", "1.100",
                                 "1.4294967295.1", "1.4294967296", "2.1", "10",
                                 "12.1"));
}

TEST(SupplyPercent, Table) {
  struct Case {
    int64_t level, capacity;
    std::optional<int> want;
  } cases[] = {
      {50, 200, 25},  {1, 3, 33},      {2, 3, 67},      {130, 100, 100},
      {0, 100, 0},    {-1, 100, {}},   {-2, 100, {}},   {-3, 100, {}},
      {10, 0, {}},    {10, -2, {}},    {1, 200, 1},     {1, 201, 0},
  };
  for (const Case& c : cases) {
    snmpcollector::devices::Supply s;
    s.Level = c.level;
    s.Capacity = c.capacity;
    EXPECT_EQ(SupplyPercent(s), c.want) << c.level << "/" << c.capacity;
  }
}

}  // namespace
}  // namespace tallyjet::readout
