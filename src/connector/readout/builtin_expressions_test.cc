// The built-in device definitions through the readout parser and evaluator:
// every counter expression, table definition and information item parses,
// every table reference fits its definition's tables, and HP's colour share
// gives the hand-computed page counts.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "connector/readout/evaluate.h"
#include "connector/readout/expression.h"
#include "connector/readout/info_item.h"
#include "connector/readout/readings.h"
#include "connector/readout/table_def.h"
#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "testing/pdu_values.h"

namespace tallyjet::readout {
namespace {

namespace sc = snmpcollector::devices;

using Labelled = std::vector<std::pair<std::string, std::string>>;

void AddVendor(Labelled& out, const std::string& group,
               const std::vector<sc::counterDefVendor>& vendor) {
  for (const sc::counterDefVendor& v : vendor)
    out.emplace_back(group + " vendor " + v.Name, v.Expression);
}

template <sc::outputGroup G>
void AddOutput(Labelled& out, const std::string& group,
               const sc::counterDefOutput<G>& c) {
  out.emplace_back(group + ".Total", c.Total);
  out.emplace_back(group + ".Color", c.Color);
  out.emplace_back(group + ".Grayscale", c.Grayscale);
  out.emplace_back(group + ".Duplex", c.Duplex);
  out.emplace_back(group + ".Large", c.Large);
  out.emplace_back(group + ".Sheets", c.Sheets);
  out.emplace_back(group + ".Jobs", c.Jobs);
  AddVendor(out, group, c.Vendor);
}

// Every non-empty counter expression of `def`, labelled by its field.
Labelled CounterExpressions(const sc::DeviceDef& def) {
  const sc::CounterDef& c = def.Counters;
  Labelled all;
  AddOutput(all, "TotalOutput", c.TotalOutput);
  AddOutput(all, "Print", c.Print);
  AddOutput(all, "Copy", c.Copy);
  all.emplace_back("Scan.Total", c.Scan.Total);
  all.emplace_back("Scan.Color", c.Scan.Color);
  all.emplace_back("Scan.Grayscale", c.Scan.Grayscale);
  all.emplace_back("Scan.Jobs", c.Scan.Jobs);
  AddVendor(all, "Scan", c.Scan.Vendor);
  all.emplace_back("FaxSent.Total", c.FaxSent.Total);
  all.emplace_back("FaxSent.Jobs", c.FaxSent.Jobs);
  AddVendor(all, "FaxSent", c.FaxSent.Vendor);
  AddVendor(all, "Device", c.Vendor);
  Labelled out;
  for (auto& [label, text] : all) {
    if (!text.empty()) out.emplace_back(std::move(label), std::move(text));
  }
  return out;
}

TEST(BuiltinExpressions, EveryExpressionParsesAndFitsItsTables) {
  const std::vector<sc::DeviceDef> defs = sc::BuiltinDeviceDefs();
  ASSERT_EQ(defs.size(), 14u);
  size_t expressions = 0, table_refs = 0, info_items = 0;
  for (const sc::DeviceDef& def : defs) {
    SCOPED_TRACE(def.Name);
    Result<std::vector<TableDef>> tables =
        ParseTableDefs(def.Counters.SNMPTable);
    ASSERT_TRUE(tables.ok()) << tables.error().message();
    for (const auto& [label, text] : CounterExpressions(def)) {
      SCOPED_TRACE(label + ": " + text);
      Result<Expression> e = ParseExpression(text);
      ASSERT_TRUE(e.ok()) << e.error().message();
      EXPECT_FALSE(e->object_ids().empty() && e->table_ids().empty());
      Result<void> fits = CheckTableReferences(*e, *tables);
      EXPECT_TRUE(fits.ok()) << fits.error().message();
      ++expressions;
      table_refs += e->table_references().size();
    }
    for (const std::string& item :
         {def.Info.ModelName, def.Info.FirmwareMib, def.Info.MemorySizeKb,
          def.Info.SerialNumber}) {
      if (item.empty()) continue;
      SCOPED_TRACE(item);
      Result<ObjectReference> parsed = ParseInfoItem(item);
      EXPECT_TRUE(parsed.ok()) << parsed.error().message();
      ++info_items;
    }
  }
  // The built-in data is large; a walk that found little has gone wrong.
  EXPECT_GT(expressions, 300u);
  EXPECT_GT(table_refs, 200u);
  EXPECT_GT(info_items, 20u);
}

using testing::Counter;
using testing::Text;

constexpr char kCopies[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0";
constexpr char kMonoPrints[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0";
constexpr char kColorPrints[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0";
constexpr char kMonoCopies[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.2.0";
constexpr char kColorCopies[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.2.0";

// An HP printer with letter (row 2) and A3 (row 27) media:
//   all pages = simplex 12000 + 500 + 4000 + 200
//             + 2 * duplex (3000 + 100 + 1000 + 50)          = 25000
//   print pages = 25000 - 5000 copies                        = 20000
// The device's own counts: prints 12345 mono, 6789 colour (sum 19134);
// copies 3001 mono and "999" colour as text (sum 4000).
FetchedData HpPrinter() {
  FetchedData d;
  d.objects = {
      {kCopies, Counter(5000)},      {kMonoPrints, Counter(12345)},
      {kColorPrints, Counter(6789)}, {kMonoCopies, Counter(3001)},
      {kColorCopies, Text("999")},
  };
  d.tables = {{"PrintedMediaUsage", WalkedTable{
                                        {"2",
                                         {{"MonoSimplex", Counter(12000)},
                                          {"MonoDuplex", Counter(3000)},
                                          {"ColorSimplex", Counter(4000)},
                                          {"ColorDuplex", Counter(1000)}}},
                                        {"27",
                                         {{"MonoSimplex", Counter(500)},
                                          {"MonoDuplex", Counter(100)},
                                          {"ColorSimplex", Counter(200)},
                                          {"ColorDuplex", Counter(50)}}},
                                    }}};
  return d;
}

int64_t EvaluateOrFail(const std::string& text, const FetchedData& data) {
  Result<Expression> e = ParseExpression(text);
  EXPECT_TRUE(e.ok()) << e.error().message();
  if (!e.ok()) return -1;
  Result<CounterValue> v = Evaluate(*e, data);
  EXPECT_TRUE(v.ok()) << v.error().message();
  return v.ok() ? v->value : -1;
}

TEST(BuiltinExpressions, HpColourShare) {
  const sc::DeviceDef hp = sc::HpDeviceDef();
  const FetchedData data = HpPrinter();
  EXPECT_EQ(EvaluateOrFail(hp.Counters.TotalOutput.Total, data), 25000);
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Print.Total, data), 20000);
  // Colour: 20000 * 6789 / (19134 + (19134 < 1)) * (19134 > 0)
  //       = 135780000 / 19134 = 7096.268... -> 7096
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Print.Color, data), 7096);
  // Grayscale: 20000 * 12345 / 19134 = 12903.731... -> 12904; the two
  // shares add up to the print total.
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Print.Grayscale, data), 12904);
  // Copies: 5000 * 999 / 4000 = 1248.75 -> 1249; 5000 * 3001 / 4000 =
  // 3751.25 -> 3751.
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Copy.Color, data), 1249);
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Copy.Grayscale, data), 3751);

  // A device that has counted nothing: both counts take their default 0, the
  // divisor becomes 0 + (0 < 1) = 1, and the factor (0 > 0) makes the share
  // 0 rather than a division by zero.
  FetchedData fresh = data;
  fresh.objects.erase(kMonoPrints);
  fresh.objects.erase(kColorPrints);
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Print.Color, fresh), 0);
  EXPECT_EQ(EvaluateOrFail(hp.Counters.Print.Grayscale, fresh), 0);
}

}  // namespace
}  // namespace tallyjet::readout
