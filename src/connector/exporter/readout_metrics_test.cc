/*
 * Checks the exposition text that WriteReadoutMetrics makes of readouts built in memory, so no
 * device or network takes part. One test compares the whole text byte for byte; the others search
 * it for substrings or read it back through ParseExposition and look at names, labels and values.
 * FullReadout gives several tests a common start, which they trim or overwrite for their case; the
 * tests about repeated labels and special characters start from an empty Readout. Each output goes
 * to an Exposition of its own, so no samples carry over from one call to the next.
 */
#include "connector/exporter/readout_metrics.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/exporter/status_metrics.h"
#include "testing/exposition_check.h"
#include "testing/promtool_check.h"

namespace tallyjet::exporter {
namespace {

using readout::CounterGroup;
using readout::Readout;
using snmpcollector::devices::Supply;
using testing::HavePromtool;
using testing::ParseExposition;
using testing::ParsedSample;
using testing::PromtoolCheck;

// Makes one supply whose class is fixed to "consumed". With `pages_remaining` left at 0 the supply
// gets no pages-remaining sample, as that family takes only counts above 0.
readout::SupplyReading Reading(int index, std::string type, std::string colorant,
                               std::string description, int64_t capacity,
                               int64_t level, int64_t pages_remaining = 0) {
  // Designated initializers must follow the order in which Supply declares its members, so Class
  // stands after Level here although it is written as the third label.
  Supply s{.oidSupplyIndex = index,
           .Type = std::move(type),
           .Colorant = std::move(colorant),
           .Description = std::move(description),
           .Capacity = capacity,
           .Level = level,
           .Class = "consumed",
           .PagesRemaining = pages_remaining};
  // The metrics are made from the `supply` member alone, so the second member can stay empty.
  return {s, std::nullopt};
}

// A full readout: items, standard and vendor counters (two of one name),
// and supplies whose level ratio is a fraction, more than 1, not an amount
// (-3 "some remaining") and without capacity.
Readout FullReadout() {
  Readout r;
  // The target appears in no series: the device is named by its definition and information items
  // only.
  r.target = "127.0.0.9";
  r.definition = "device_def_hpm277";
  r.status = {.DeviceStatus = "running", .PrinterStatus = "idle",
              .PrinterErrorState = {"noPaper"}};
  r.info = {{"modelName", "M130nw"}, {"firmware", "20201023"},
            {"serialNumber", "VNC1234"}};
  // The fourth field marks a vendor counter and the fifth is its value. Both "ADF Scans" in pages
  // have the labels copy, ADF Scans, pages, so 12 is written and 99 dropped; the one in sheets
  // differs by its unit and keeps its own series. The color counter shows that a value of 0 still
  // counts as a value and gets a sample.
  r.counters = {
      {CounterGroup::kTotalOutput, "total", "pages", false, 15232},
      {CounterGroup::kPrint, "color", "pages", false, 0},
      {CounterGroup::kCopy, "ADF Scans", "pages", true, 12},
      {CounterGroup::kCopy, "ADF Scans", "pages", true, 99},
      {CounterGroup::kCopy, "ADF Scans", "sheets", true, 7},
  };
  // The level ratios come out as 28/100 = 0.28 for supply 1, none for supply 2 (level -3), 150/100
  // = 1.5 capped to 1 for supply 3, and none for supply 4, whose capacity of 0 must not become a
  // divisor. Pages remaining are written for supply 1 alone: the others hold 0 or -5.
  r.supplies = {
      Reading(1, "toner", "black", "Black Cartridge HP CF217A", 100, 28, 1500),
      Reading(2, "opc", "", "Drum", 100, -3),
      Reading(3, "wasteToner", "", "Waste", 100, 150, -5),
      Reading(4, "other", "", "Tray", 0, 7),
  };
  return r;
}

// Renders the status families by themselves, so that the expected text below can take them in at
// their place without repeating their format, which WriteStatusMetrics decides.
std::string StatusPart(const snmpcollector::MibData& data) {
  Exposition status;
  WriteStatusMetrics(data, status);
  return std::move(status).Take();
}

TEST(ReadoutMetrics, FullReadoutAsExactText) {
  const Readout r = FullReadout();
  Exposition out;
  WriteReadoutMetrics(r, false, out);
  const std::string text = std::move(out).Take();
  // Label order matters here, since the text is compared as a whole: it is the order of the names
  // that WriteSupplies passes to LabelsOf, not the order of Supply's members.
  const std::string supply1 =
      R"(index="1",type="toner",class="consumed",colorant="black",description="Black Cartridge HP CF217A")";
  const std::string supply2 =
      R"(index="2",type="opc",class="consumed",colorant="",description="Drum")";
  const std::string supply3 =
      R"(index="3",type="wasteToner",class="consumed",colorant="",description="Waste")";
  const std::string supply4 =
      R"(index="4",type="other",class="consumed",colorant="",description="Tray")";
  // Families stand in the order they are written: device, status, counters, supplies. Level and
  // capacity list all four supplies, the ratio only 1 and 3, and pages remaining only 1. A new
  // family, a changed help text or a moved call changes this string too.
  const std::string expected =
      "# HELP tallyjet_device_info The definition that read the device, and "
      "its model, firmware and serial number where read: always 1\n"
      "# TYPE tallyjet_device_info gauge\n"
      "tallyjet_device_info{definition=\"device_def_hpm277\",model=\"M130nw\","
      "firmware=\"20201023\",serial=\"VNC1234\"} 1\n" +
      StatusPart(r.status) +
      "# HELP tallyjet_pages_total Standard page counter of the device, by "
      "group and counter\n"
      "# TYPE tallyjet_pages_total counter\n"
      "tallyjet_pages_total{group=\"totalOutput\",counter=\"total\"} 15232\n"
      "tallyjet_pages_total{group=\"print\",counter=\"color\"} 0\n"
      "# HELP tallyjet_vendor_usage_total Usage count the device's vendor "
      "defines, by group, name and unit\n"
      "# TYPE tallyjet_vendor_usage_total counter\n"
      "tallyjet_vendor_usage_total{group=\"copy\",name=\"ADF Scans\","
      "unit=\"pages\"} 12\n"
      "tallyjet_vendor_usage_total{group=\"copy\",name=\"ADF Scans\","
      "unit=\"sheets\"} 7\n"
      "# HELP tallyjet_supply_level Supply level as the device gives it "
      "(prtMarkerSuppliesLevel; -1 other, -2 unknown, -3 some remaining)\n"
      "# TYPE tallyjet_supply_level gauge\n"
      "tallyjet_supply_level{" + supply1 + "} 28\n"
      "tallyjet_supply_level{" + supply2 + "} -3\n"
      "tallyjet_supply_level{" + supply3 + "} 150\n"
      "tallyjet_supply_level{" + supply4 + "} 7\n"
      "# HELP tallyjet_supply_capacity Supply capacity as the device gives it "
      "(prtMarkerSuppliesMaxCapacity)\n"
      "# TYPE tallyjet_supply_capacity gauge\n"
      "tallyjet_supply_capacity{" + supply1 + "} 100\n"
      "tallyjet_supply_capacity{" + supply2 + "} 100\n"
      "tallyjet_supply_capacity{" + supply3 + "} 100\n"
      "tallyjet_supply_capacity{" + supply4 + "} 0\n"
      "# HELP tallyjet_supply_level_ratio Supply level over capacity, 0 to 1, "
      "where both are amounts\n"
      "# TYPE tallyjet_supply_level_ratio gauge\n"
      "tallyjet_supply_level_ratio{" + supply1 + "} 0.28\n"
      "tallyjet_supply_level_ratio{" + supply3 + "} 1\n"
      "# HELP tallyjet_supply_pages_remaining Pages the supply still prints, "
      "as the device's vendor reports it\n"
      "# TYPE tallyjet_supply_pages_remaining gauge\n"
      "tallyjet_supply_pages_remaining{" + supply1 + "} 1500\n";
  EXPECT_EQ(text, expected);
  // The comparison shows only that the text is the one written above; parsing it shows that this
  // text is also well formed.
  Result<std::vector<ParsedSample>> parsed = ParseExposition(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  // The format's own checker, its lint of names and help texts included,
  // takes every family whole.
  if (HavePromtool()) {
    // Runs only where promtool is found, so the test still passes, with the checks above alone, on
    // a machine without it.
    EXPECT_EQ(PromtoolCheck(text), 0) << text;
  }
}

// The counter samples of `r`'s metrics as "name group/name-or-counter
// value", in order.
std::vector<std::string> CounterSamples(const Readout& r,
                                        bool default_counters) {
  Exposition out;
  WriteReadoutMetrics(r, default_counters, out);
  std::vector<std::string> samples;
  Result<std::vector<ParsedSample>> parsed = ParseExposition(out.text());
  // EXPECT and an explicit return are used because the ASSERT macros return without a value, which
  // a function returning a vector does not allow. The caller then compares an empty list.
  EXPECT_TRUE(parsed.ok()) << parsed.error().message();
  if (!parsed.ok()) return samples;
  for (const ParsedSample& s : *parsed) {
    if (s.name != "tallyjet_pages_total" &&
        !s.name.starts_with("tallyjet_vendor_")) {
      continue;
    }
    const bool vendor = s.name != "tallyjet_pages_total";
    // The first two labels are group and counter, or group and name. The unit is left out, so two
    // vendor counters that differ only by unit would look alike here.
    samples.push_back(fmt::format("{} {}/{} {}", vendor ? "vendor" : "pages",
                                  s.labels[0].second, s.labels[1].second,
                                  s.value));
  }
  return samples;
}

// Counters that defaults alone made have no series unless the module asks;
// a read counter whose labels repeat one of them is still written.
TEST(ReadoutMetrics, CountersFromDefaultsOnlyWhenAsked) {
  Readout r = FullReadout();
  // The last field is `from_defaults`. "Two Color" comes twice under one label set, first as a
  // default 0 and then as a read 5, so that the result shows which of the two was taken.
  r.counters = {
      {CounterGroup::kTotalOutput, "total", "pages", false, 15232, false},
      {CounterGroup::kPrint, "color", "pages", false, 0, true},
      {CounterGroup::kCopy, "Two Color", "pages", true, 0, true},
      {CounterGroup::kCopy, "Two Color", "pages", true, 5, false},
      {CounterGroup::kScan, "Copy Black", "pages", true, 0, true},
  };
  // The default 0 of "Two Color" gives no value, and FamilyOf marks a label set as written only
  // when it has one, so the 5 after it still gets through. With defaults asked for, the 0 comes
  // first and the 5 is dropped as a repeat.
  EXPECT_THAT(CounterSamples(r, false),
              ::testing::ElementsAre("pages totalOutput/total 15232",
                                     "vendor copy/Two Color 5"));
  // Asked for, they are written as any other, the first of a label set
  // kept as always.
  EXPECT_THAT(CounterSamples(r, true),
              ::testing::ElementsAre("pages totalOutput/total 15232",
                                     "pages print/color 0",
                                     "vendor copy/Two Color 0",
                                     "vendor scan/Copy Black 0"));
  // Nothing read: no counter family at all, not even its HELP and TYPE.
  r.counters = {{CounterGroup::kPrint, "color", "pages", false, 0, true},
                {CounterGroup::kScan, "Copy Black", "pages", true, 0, true}};
  Exposition out;
  WriteReadoutMetrics(r, false, out);
  const std::string text = std::move(out).Take();
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("tallyjet_pages_total")));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("tallyjet_vendor_")));
  // The supplies are still written, so the counter families are missing by choice and not because
  // the output is empty.
  EXPECT_THAT(text, ::testing::HasSubstr("tallyjet_supply_level{"));
}

// A supplies readout holds no counters nor items: device_info keeps the
// definition, and no counter family is written.
TEST(ReadoutMetrics, SuppliesReadoutHasNoCounterFamilies) {
  Readout r = FullReadout();
  r.info.clear();
  r.counters.clear();
  r.supplies.resize(1);
  Exposition out;
  WriteReadoutMetrics(r, false, out);
  const std::string text = std::move(out).Take();
  // The device_info sample is written for every readout: an item that is not found becomes an
  // empty label value, and the label itself stays.
  EXPECT_THAT(text, ::testing::HasSubstr(
                        "tallyjet_device_info{definition=\"device_def_hpm277\","
                        "model=\"\",firmware=\"\",serial=\"\"} 1\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("tallyjet_pages_total")));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("tallyjet_vendor_usage")));
  EXPECT_TRUE(ParseExposition(text).ok());
}

// Two supplies whose labels are the same (the index is the supply's last
// sub-identifier, which rows of two devices share): each family writes the
// first that has a value there, so a family the first has no value in
// takes the second's.
TEST(ReadoutMetrics, SuppliesOfOneLabelSetAreWrittenOncePerFamily) {
  Readout r;
  r.definition = "d";
  // The first two supplies share all five labels. The first has a capacity of 0 and so no ratio,
  // which leaves the ratio series to the second: 50/200 = 0.25. Level and capacity take the first
  // one's 40 and 0.
  r.supplies = {Reading(1, "toner", "black", "Black", 0, 40),
                Reading(1, "toner", "black", "Black", 200, 50),
                Reading(2, "toner", "cyan", "Cyan", 100, 60)};
  Exposition out;
  WriteReadoutMetrics(r, false, out);
  std::vector<std::string> supplies;
  Result<std::vector<ParsedSample>> parsed = ParseExposition(out.text());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  for (const ParsedSample& s : *parsed) {
    // Searching backwards from position 0 can match only at the start, so this keeps names with
    // the prefix and skips the device and status samples.
    if (s.name.rfind("tallyjet_supply_", 0) != 0) continue;
    supplies.push_back(fmt::format("{} {} {}", s.name, s.labels[0].second,
                                   s.value));
  }
  EXPECT_THAT(supplies, ::testing::ElementsAre(
                            "tallyjet_supply_level 1 40",
                            "tallyjet_supply_level 2 60",
                            "tallyjet_supply_capacity 1 0",
                            "tallyjet_supply_capacity 2 100",
                            "tallyjet_supply_level_ratio 1 0.25",
                            "tallyjet_supply_level_ratio 2 0.6"));
}

// Device texts that hold the format's special characters, bytes that are
// not UTF-8, a line break and a would-be label: each label value reads back
// as one value, and the text stays valid.
TEST(ReadoutMetrics, HostileSupplyDescriptionsStayInsideTheirLabel) {
  // The first text tries to close its label and add a sample line of its own. In the third, each
  // invalid byte reads back as one U+FFFD, the bytes EF BF BD. The fourth gives its length, 4 + 1
  // + 7 = 12, because a string made from the bare literal would end at the NUL.
  const struct {
    std::string description;
    std::string read_back;
  } cases[] = {
      {"Toner \"black\"} 1\ntallyjet_up 0\n#", "Toner \"black\"} 1\ntallyjet_up 0\n#"},
      {"back\\slash\\", "back\\slash\\"},
      {std::string("bad \xff\xfe bytes"), "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {std::string("nul \0 inside", 12), std::string("nul \0 inside", 12)},
      {"",""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read_back);
    Readout r;
    r.definition = "d";
    r.supplies = {Reading(1, "toner", "black", c.description, 10, 5)};
    Exposition out;
    WriteReadoutMetrics(r, false, out);
    const std::string text = std::move(out).Take();
    Result<std::vector<ParsedSample>> parsed = ParseExposition(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message() << "\n" << text;
    int supplies = 0;
    for (const ParsedSample& s : *parsed) {
      if (s.name.rfind("tallyjet_supply_", 0) != 0) continue;
      ++supplies;
      // An ASSERT, since the lines below index the fifth label and must not run on a shorter list.
      ASSERT_EQ(s.labels.size(), 5u);
      EXPECT_EQ(s.labels[4].first, "description");
      EXPECT_EQ(s.labels[4].second, c.read_back);
    }
    // Without this count the test would also pass if no supply sample had been written, as the
    // loop would then check nothing.
    EXPECT_EQ(supplies, 3);  // level, capacity, ratio
    // None of the families written here has this name, so a sample called tallyjet_up could come
    // only from the description breaking out of its quotes.
    for (const ParsedSample& s : *parsed) EXPECT_NE(s.name, "tallyjet_up");
  }
}

}  // namespace
}  // namespace tallyjet::exporter
