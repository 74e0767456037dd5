/*
 * Compares the definitions that start-up registered with expected values written out below, then
 * checks that their expressions are consistent in themselves. Groups() flattens a definition's
 * differently shaped counter groups into one list, from which the summaries and the list of
 * expressions are built. The syntax tests take a copy of each expression and cut out its bracketed
 * references, checking these against the collector's own patterns and what remains against plain
 * arithmetic. Tests reach the definitions through Registered(), which makes start-up run first.
 * Changing a built-in definition usually means changing an expected string here too.
 */
#include "connector/snmpcollector/devices/builtin_device_defs.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "connector/snmpcollector/devices/device_def.h"
#include "connector/snmpcollector/expression/object_patterns.h"
#include "connector/snmpcollector/devices/expression_tokens.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "connector/snmpcollector/startup.h"
#include "connector/snmpcollector/tables/table_patterns.h"
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::snmpcollector::devices {
namespace {

// Start-up registers each name once per process, so it runs once, on first
// use, and every test reads what it registered.
const std::vector<DeviceDef>& Registered() {
  // The comma expression calls Startup() and yields true, so the one-time initialization of the
  // static is what keeps Startup() from running twice. The flag's value is not used, hence
  // maybe_unused.
  [[maybe_unused]] static const bool started = (Startup(), true);
  return DeviceDefs();
}

// One counter group of a definition, in a uniform shape.
struct Group {
  std::string name;
  // Field name and a pointer to its expression text. These pointers, like the vendor pointer,
  // refer into the CounterDef given to Groups(), so a Group must not outlive that definition or be
  // built from a temporary one.
  std::vector<std::pair<std::string, const std::string*>> fields;
  const std::vector<counterDefVendor>* vendor;
};

// A template because the output groups are distinct types, one for each outputGroup value, though
// they share the same fields. The order of the fields here is the order in which
// CountersProvided() prints them, so reordering them breaks the expected strings.
template <outputGroup G>
Group OutputGroup(std::string name, const counterDefOutput<G>& c) {
  return {std::move(name),
          {{"Total", &c.Total},
           {"Color", &c.Color},
           {"Grayscale", &c.Grayscale},
           {"Duplex", &c.Duplex},
           {"Large", &c.Large},
           {"Sheets", &c.Sheets},
           {"Jobs", &c.Jobs}},
          &c.Vendor};
}

// Scan and FaxSent have fewer fields than the output groups and are spelled out by hand; the
// device-wide entry has no fields, only a vendor list. A counter field added to a definition stays
// unseen by these tests until it is listed here. The order of the groups is also their order in
// the expected summaries.
std::vector<Group> Groups(const CounterDef& c) {
  return {
      OutputGroup("TotalOutput", c.TotalOutput),
      OutputGroup("Print", c.Print),
      OutputGroup("Copy", c.Copy),
      {"Scan",
       {{"Total", &c.Scan.Total},
        {"Color", &c.Scan.Color},
        {"Grayscale", &c.Scan.Grayscale},
        {"Jobs", &c.Scan.Jobs}},
       &c.Scan.Vendor},
      {"FaxSent",
       {{"Total", &c.FaxSent.Total}, {"Jobs", &c.FaxSent.Jobs}},
       &c.FaxSent.Vendor},
      {"device-wide", {}, &c.Vendor},
  };
}

// "TotalOutput Total, Color, 5 vendor; Copy 2 vendor; device-wide Vendor 1":
// the counter fields that hold an expression and the length of each vendor
// list, group by group.
std::string CountersProvided(const DeviceDef& def) {
  std::vector<std::string> groups;
  for (const Group& g : Groups(def.Counters)) {
    std::vector<std::string> items;
    for (const auto& [field, text] : g.fields) {
      if (!text->empty()) items.push_back(field);
    }
    // The device-wide list is worded "Vendor 4" and the others "4 vendor". The comparison depends
    // on the exact name given in Groups(), so the two must change together.
    if (g.name == "device-wide") {
      if (!g.vendor->empty())
        items.push_back(fmt::format("Vendor {}", g.vendor->size()));
    } else if (!g.vendor->empty()) {
      items.push_back(fmt::format("{} vendor", g.vendor->size()));
    }
    // A group with neither an expression nor a vendor counter is left out, so it shows up in the
    // expected strings by its absence. A definition with only a total output reads "TotalOutput
    // Total".
    if (!items.empty()) {
      groups.push_back(g.name + " " +
                       fmt::format("{}", fmt::join(items, ", ")));
    }
  }
  return fmt::format("{}", fmt::join(groups, "; "));
}

// `TotalOutput: "Single Color", "Duplex (sheets)" ("sheets")`: the vendor
// labels group by group, with the unit when it is not pages.
std::string VendorLabels(const DeviceDef& def) {
  std::vector<std::string> groups;
  for (const Group& g : Groups(def.Counters)) {
    std::vector<std::string> labels;
    for (const counterDefVendor& v : *g.vendor) {
      // Pages are the silent default. A label with any other type gets its unit in parentheses, as
      // in "USB Direct Jobs" ("jobs"), so a changed unit alters the string even when the name
      // stays the same.
      labels.push_back(v.Type == kPages ? fmt::format("\"{}\"", v.Name)
                                        : fmt::format("\"{}\" (\"{}\")", v.Name,
                                                      v.Type.str()));
    }
    if (!labels.empty()) {
      groups.push_back(g.name + ": " +
                       fmt::format("{}", fmt::join(labels, ", ")));
    }
  }
  return fmt::format("{}", fmt::join(groups, "; "));
}

struct Expression {
  std::string where;  // "TotalOutput Total", "Print vendor Single Color"
  std::string text;
};

// Copies the texts out, so that a test can cut up an expression without touching the registered
// definition. Empty counter fields are skipped as not provided, but vendor expressions are taken
// even when empty. The where part serves only to name the expression in failure messages.
std::vector<Expression> Expressions(const DeviceDef& def) {
  std::vector<Expression> out;
  for (const Group& g : Groups(def.Counters)) {
    for (const auto& [field, text] : g.fields) {
      if (!text->empty()) out.push_back({g.name + " " + field, *text});
    }
    for (const counterDefVendor& v : *g.vendor) {
      out.push_back({g.name + " vendor " + v.Name, v.Expression});
    }
  }
  return out;
}

// The texts between `open` and the next `close`, and `text` with each of
// them (brackets included) replaced by "x".
std::vector<std::string> Cut(std::string& text, char open, char close) {
  // Works in place: with '[' and ']', the text "[a] + [b]" becomes "x + x" and the result is {"a",
  // "b"}. Brackets do not nest, since the first closing one ends the piece. The single x keeps an
  // operand's place, so the remainder can still be checked as arithmetic.
  std::vector<std::string> inside;
  std::string rest;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != open) {
      rest += text[i];
      continue;
    }
    size_t end = text.find(close, i);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unclosed " << open << " in " << text;
      // Stops at the unclosed bracket. The assignment after the loop still runs, so the caller
      // gets the text before that bracket, with the failure already recorded.
      break;
    }
    inside.push_back(text.substr(i + 1, end - i - 1));
    rest += 'x';
    // Lands on the closing bracket; the loop's increment then steps past it.
    i = end;
  }
  text = rest;
  return inside;
}

// Table id to its column names, from the definition's table definitions.
std::map<std::string, std::set<std::string>> Tables(const DeviceDef& def) {
  // An entry comes into being when its first column is inserted, so a definition without a
  // readable column leaves no entry, and two definitions with the same id merge into one. Either
  // makes the map smaller than the SNMPTable list, which the table reference test checks.
  std::map<std::string, std::set<std::string>> tables;
  for (const std::string& table : def.Counters.SNMPTable) {
    std::string id, columns;
    if (!RE2::FullMatch(table, tables::TableDefinition(), &id, &columns)) {
      ADD_FAILURE() << def.Name
                    << ": table definition does not match: " << table;
      continue;
    }
    re2::StringPiece rest(columns);
    std::string column, oid;
    // FindAndConsume moves rest past each match, so every pass reads the next column and the loop
    // ends when no further one is found. The pattern need not match at the start of rest, so text
    // between columns is skipped.
    while (
        RE2::FindAndConsume(&rest, tables::ColumnDefinition(), &column, &oid)) {
      tables[id].insert(column);
    }
  }
  return tables;
}

// Keeps empty parts and always returns at least one: "a,,b" gives "a", "" and "b", and an empty
// text gives a single empty part. The part after the last separator is added once the loop ends.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos;
       from = at + 1) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

TEST(BuiltinDeviceDefs, StartupRegistersTheFourteenInOrder) {
  struct Row {
    std::string name, make, model;
    std::vector<std::string> tables;
    VerifyProbe probe;
    SupplyHook hook;
  };
  // clang-format off
  const Row rows[] = {
      {"device_def_canon", "(?i)Canon", "", {"CounterTable"}, nullptr, nullptr},
      {"device_def_default", "", "", {}, nullptr, nullptr},
      {"device_def_hp", "(?i)HP", "", {"PrintedMediaUsage"}, nullptr,
       hpEnhanceSuppliesFunc},
      {"device_def_hpm277", "(?i)HP", "", {}, hpm277VerifyFunc,
       hpm277EnhanceSuppliesFunc},
      {"device_def_konica", "(?i)Konica|Minolta", "", {}, nullptr, nullptr},
      {"device_def_kyocera", "(?i)Kyocera", "",
       {"MediaCounter", "OutputCounter"}, nullptr, nullptr},
      {"device_def_lexmark_basic", "(?i)Lexmark", "", {}, nullptr, nullptr},
      {"device_def_lexmark_standard", "(?i)Lexmark", "",
       {"GeneralCount", "PaperCount", "ScanCount", "JobSizeCount"},
       lexmarkVerifyFunc, nullptr},
      {"device_def_ricoh", "(?i)RICOH|Savin|Nashuatec|Gestetner|infotec|Lanier",
       "", {"CounterTable"}, nullptr, nullptr},
      {"device_def_riso", "(?i)Linux", "(?i)ComColor", {}, nullptr, nullptr},
      {"device_def_samsung", "(?i)Samsung", "", {"CounterTable"}, nullptr,
       nullptr},
      {"device_def_sharp", "(?i)SHARP", "", {"CounterTable"}, nullptr, nullptr},
      {"device_def_toshiba", "(?i)Toshiba|OKI", "", {}, nullptr, nullptr},
      {"device_def_xerox", "(?i)Xerox|Fuji Xerox|Dell", "", {"GeneralTable"},
       xeroxVerifyFunc, nullptr},
  };
  // clang-format on
  const std::vector<DeviceDef>& defs = Registered();
  // Must be an assertion that stops the test, because the loop below indexes rows with positions
  // in defs.
  ASSERT_EQ(defs.size(), std::size(rows));
  for (size_t i = 0; i < defs.size(); ++i) {
    const DeviceDef& def = defs[i];
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(def.Name, row.name);
    EXPECT_EQ(def.Make, row.make);
    EXPECT_EQ(def.Model, row.model);
    // The table ids are collected in the order they are defined, so the comparison covers their
    // order as well as their names. A definition whose text does not match adds an empty id, which
    // no row expects.
    std::vector<std::string> ids;
    for (const std::string& table : def.Counters.SNMPTable) {
      std::string id;
      RE2::PartialMatch(table, tables::TableDefinition(), &id);
      ids.push_back(id);
    }
    EXPECT_EQ(ids, row.tables);
    EXPECT_EQ(def.VerifyFunc, row.probe);
    EXPECT_EQ(def.EnhanceSuppliesFunc, row.hook);
    EXPECT_EQ(def.sysDescr, "");
    EXPECT_EQ(def.hrDeviceDescr, "");
  }
}

TEST(BuiltinDeviceDefs, CountersProvidedPerGroup) {
  // clang-format off
  const std::map<std::string, std::string> want = {
      {"device_def_canon",
       "TotalOutput Total, Color, Grayscale, Large, 5 vendor; "
       "Print Total, Color, Grayscale, Large; "
       "Copy Total, Color, Grayscale, Large"},
      {"device_def_default",
       "TotalOutput Total"},
      {"device_def_hp",
       "TotalOutput Total, Color, Grayscale, Duplex, Large, Sheets; "
       "Print Total, Color, Grayscale; "
       "Copy Total, Color, Grayscale; "
       "Scan Total; "
       "FaxSent Total"},
      {"device_def_hpm277",
       "TotalOutput Total, Color, Grayscale, Duplex, Sheets; "
       "Copy 2 vendor; "
       "Scan Total"},
      {"device_def_konica",
       "TotalOutput Total, Color, Grayscale, Duplex, Large; "
       "Print Total, Color, Grayscale, Large, 6 vendor; "
       "Copy Total, Color, Grayscale, Large, 6 vendor; "
       "Scan Total, 1 vendor"},
      {"device_def_kyocera",
       "TotalOutput Total, Color, Grayscale, Duplex, Large, 1 vendor; "
       "Print Total, Color, Grayscale, 1 vendor; "
       "Copy Total, Color, Grayscale, 1 vendor; "
       "Scan Total; "
       "FaxSent Total"},
      {"device_def_lexmark_basic",
       "TotalOutput Total, Color, Grayscale, 1 vendor; "
       "Print Total, Color, Grayscale; "
       "Copy Total, Color, Grayscale; "
       "FaxSent Total, 1 vendor"},
      {"device_def_lexmark_standard",
       "TotalOutput Total, Color, Grayscale, Duplex, Sheets, Jobs, "
       "1 vendor; "
       "Print Total, Color, Grayscale, Duplex, Sheets; "
       "Copy Total, Color, Grayscale, Duplex, Sheets; "
       "Scan Total; "
       "FaxSent Total, Jobs; "
       "device-wide Vendor 1"},
      {"device_def_ricoh",
       "TotalOutput Total, Color, Grayscale, Duplex, Large, 4 vendor; "
       "Print Total, Color, Grayscale, Duplex, 2 vendor; "
       "Copy Total, Color, Grayscale, Duplex, 2 vendor; "
       "Scan Total, Color, Grayscale; "
       "FaxSent Total; "
       "device-wide Vendor 4"},
      {"device_def_riso",
       "TotalOutput Total, Color, Grayscale, Large, 21 vendor"},
      {"device_def_samsung",
       "TotalOutput Total, Color, Grayscale, Duplex, Large, 4 vendor; "
       "Print Total, Color, Grayscale, Duplex, Large, 4 vendor; "
       "Copy Total, Color, Grayscale, Duplex, Large, 4 vendor; "
       "device-wide Vendor 10"},
      {"device_def_sharp",
       "TotalOutput Total, Color, Grayscale, Duplex, 2 vendor; "
       "Print Total, Color, Grayscale; "
       "Copy Total, Color, Grayscale, 2 vendor; "
       "Scan Total, Color, Grayscale"},
      {"device_def_toshiba",
       "TotalOutput Total, Color, Grayscale, Duplex, Large, Sheets, "
       "9 vendor; "
       "Print Total, Color, Grayscale, Duplex, Large, Sheets, 9 vendor; "
       "Copy Total, Color, Grayscale, Duplex, Large, Sheets, 9 vendor; "
       "Scan Total, Color, Grayscale, 16 vendor; "
       "FaxSent Total; "
       "device-wide Vendor 12"},
      {"device_def_xerox",
       "TotalOutput Total, Color, Grayscale, Duplex, Large, Sheets, "
       "7 vendor; "
       "Print Total, Color, Grayscale, Duplex, Sheets, 4 vendor; "
       "Copy Total, Color, Grayscale, Duplex, Sheets, 4 vendor; "
       "Scan Total, 2 vendor; "
       "FaxSent Total, Jobs, 2 vendor"},
  };
  // clang-format on
  ASSERT_EQ(want.size(), Registered().size());
  // With the sizes equal and names registered only once, finding each registered name in the map
  // also shows that the map has no leftover entry.
  for (const DeviceDef& def : Registered()) {
    // Ends the test with the missing name in the message; otherwise at() on the next line would
    // throw.
    ASSERT_TRUE(want.count(def.Name)) << def.Name;
    EXPECT_EQ(CountersProvided(def), want.at(def.Name)) << def.Name;
  }
}

// The expected texts are raw strings with the delimiter x, because labels such as "Total 1
// (2-Sided)" contain a closing parenthesis followed by a quote, which would end a raw string
// without a delimiter. Adjacent pieces are joined by the compiler, so the separators ", " and "; "
// have to stand inside the pieces.
TEST(BuiltinDeviceDefs, VendorCounterLabelsAndUnits) {
  // clang-format off
  const std::map<std::string, std::string> want = {
      {"device_def_canon",
       R"x(TotalOutput: "Total 1 (Black/Small)", "Total 1 (Black/Large)", )x"
       R"x("Total 1 (Full Color + Single Color/Large)", )x"
       R"x("Total 1 (Full Color + Single Color/Small)", )x"
       R"x("Total 1 (2-Sided)" ("sheets"))x"},
      {"device_def_hpm277",
       R"x(Copy: "Copy Flatbed Images Scanned", "Copy ADF Images Scanned")x"},
      {"device_def_konica",
       R"x(Print: "Single Color", "Two Color", "Grayscale (Large Size)", )x"
       R"x("Color (Large Size)", "Single Color (Large Size)", )x"
       R"x("Two Color (Large Size)"; )x"
       R"x(Copy: "Single Color", "Two Color", "Grayscale (Large Size)", )x"
       R"x("Color (Large Size)", "Single Color (Large Size)", )x"
       R"x("Two Color (Large Size)"; )x"
       R"x(Scan: "Large")x"},
      {"device_def_kyocera",
       R"x(TotalOutput: "Single Color"; )x"
       R"x(Print: "Single Color"; )x"
       R"x(Copy: "Single Color")x"},
      {"device_def_lexmark_basic",
       R"x(TotalOutput: "Media Picked Sheets" ("sheets"); )x"
       R"x(FaxSent: "Color Fax")x"},
      {"device_def_lexmark_standard",
       R"x(TotalOutput: "USB Direct Jobs" ("jobs"); )x"
       R"x(device-wide: "USB Direct Insertions" ("times"))x"},
      {"device_def_ricoh",
       R"x(TotalOutput: "Total (Normalized)", )x"
       R"x("Duplex (sheets)" ("sheets"), "Total Single Color", )x"
       R"x("Total Two-Color"; )x"
       R"x(Print: "Printer Single Color", "Printer Two-color"; )x"
       R"x(Copy: "Copy Single Color", "Copy Two-color"; )x"
       R"x(device-wide: "Fax Received", "Duplex (Fax Received)", )x"
       R"x("Duplex (Storage)", "Duplex (Misc)")x"},
      {"device_def_riso",
       R"x(TotalOutput: "Full color: A3", "Full color: A4", )x"
       R"x("Full color: B4", "Full color: B5", "Full color: Foolscap", )x"
       R"x("Full color: Irregular size L", "Full color: Irregular size S", )x"
       R"x("Black: A3", "Black: A4", "Black: B4", "Black: B5", )x"
       R"x("Black: Foolscap", "Black: Irregular size L", )x"
       R"x("Black: Irregular size S", "Mono color: A3", "Mono color: A4", )x"
       R"x("Mono color: B4", "Mono color: B5", "Mono color: Foolscap", )x"
       R"x("Mono color: Irregular size L", "Mono color: Irregular size S")x"},
      {"device_def_samsung",
       R"x(TotalOutput: "Large Page Usage: Color Simplex", )x"
       R"x("Large Page Usage: Color Duplex", )x"
       R"x("Large Page Usage: Mono Simplex", )x"
       R"x("Large Page Usage: Mono Duplex"; )x"
       R"x(Print: "Large Page Usage: Color Simplex", )x"
       R"x("Large Page Usage: Color Duplex", )x"
       R"x("Large Page Usage: Mono Simplex", )x"
       R"x("Large Page Usage: Mono Duplex"; )x"
       R"x(Copy: "Large Page Usage: Color Simplex", )x"
       R"x("Large Page Usage: Color Duplex", )x"
       R"x("Large Page Usage: Mono Simplex", )x"
       R"x("Large Page Usage: Mono Duplex"; )x"
       R"x(device-wide: "Total Usage: Report Mono Simplex", )x"
       R"x("Total Usage: Report Mono Duplex", )x"
       R"x("Total Usage: Report Color Simplex", )x"
       R"x("Total Usage: Report Color Duplex", )x"
       R"x("Total Usage: Report Total Impressions", )x"
       R"x("Large Page Usage: Report Mono Simplex", )x"
       R"x("Large Page Usage: Report Mono Duplex", )x"
       R"x("Large Page Usage: Report Color Simplex", )x"
       R"x("Large Page Usage: Report Color Duplex", )x"
       R"x("Large Page Usage: Report Total Impressions")x"},
      {"device_def_sharp",
       R"x(TotalOutput: "Single Color", "Two Color"; )x"
       R"x(Copy: "Single Color", "Two Color")x"},
      {"device_def_toshiba",
       R"x(TotalOutput: "Two Color", "Small Color", "Small Two Color", )x"
       R"x("Small Black", "Large Color", "Large Two Color", "Large Black", )x"
       R"x("Sheets Large", "Sheets Small"; )x"
       R"x(Print: "Two Color", "Small Color", "Small Two Color", )x"
       R"x("Small Black", "Large Color", "Large Two Color", "Large Black", )x"
       R"x("Sheets Large", "Sheets Small"; )x"
       R"x(Copy: "Two Color", "Small Color", "Small Two Color", )x"
       R"x("Small Black", "Large Color", "Large Two Color", "Large Black", )x"
       R"x("Sheets Large", "Sheets Small"; )x"
       R"x(Scan: "Copy Color", "Copy Two Color", "Copy Black", )x"
       R"x("Fax Received Black", "Copy Small Color", )x"
       R"x("Copy Small Two Color", "Copy Small Black", )x"
       R"x("Network Small Color", "Network Small Black", )x"
       R"x("Fax Received Small Black", "Copy Large Color", )x"
       R"x("Copy Large Two Color", "Copy Large Black", )x"
       R"x("Network Large Color", "Network Large Black", )x"
       R"x("Fax Received Large Black"; )x"
       R"x(device-wide: "Fax Received Black", "Fax Received Small Black", )x"
       R"x("Fax Received Large Black", "Fax Received Sheets Total", )x"
       R"x("Fax Received Sheets Large", "Fax Received Sheets Small", )x"
       R"x("List Black", "List Small Black", "List Large Black", )x"
       R"x("List Sheets Total", "List Sheets Large", "List Sheets Small")x"},
      {"device_def_xerox",
       R"x(TotalOutput: "Power On Impressions", )x"
       R"x("Black + Color Level 1 Impressions", )x"
       R"x("Color Level 2 Impressions", "Color Level 3 Impressions", )x"
       R"x("Stored Image Printed Impressions", )x"
       R"x("Black Stored Image Printed Impressions", )x"
       R"x("Color Stored Image Printed Impressions"; )x"
       R"x(Print: "Black Printed Sheets" ("sheets"), )x"
       R"x("Color Printed Sheets" ("sheets"), )x"
       R"x("Black Printed 2 Sided Sheets" ("sheets"), )x"
       R"x("Color Printed 2 Sided Sheets" ("sheets"); )x"
       R"x(Copy: "Black Copied Sheets" ("sheets"), )x"
       R"x("Color Copied Sheets" ("sheets"), )x"
       R"x("Black Copied 2 Sided Sheets" ("sheets"), )x"
       R"x("Color Copied 2 Sided Sheets" ("sheets"); )x"
       R"x(Scan: "E-mail Images Sent", "Network Scanning Images Sent"; )x"
       R"x(FaxSent: "Fax Images Sent" ("jobs"), )x"
       R"x("Internet Fax Images Sent" ("jobs"))x"},
  };
  // clang-format on
  for (const DeviceDef& def : Registered()) {
    const auto it = want.find(def.Name);
    // A definition absent from the map is expected to have no vendor labels at all, as with
    // device_def_default and device_def_hp. A vendor counter added to one of them therefore fails
    // here until the map gets an entry.
    EXPECT_EQ(VendorLabels(def), it == want.end() ? "" : it->second)
        << def.Name;
  }
}

TEST(BuiltinDeviceDefs, TableReferencesNameTablesAndColumnsOfTheirDefinition) {
  for (const DeviceDef& def : Registered()) {
    SCOPED_TRACE(def.Name);
    const std::map<std::string, std::set<std::string>> tables = Tables(def);
    // Tables() drops definitions it cannot read and merges equal ids, so equal sizes show that
    // each definition was read and has an id of its own.
    EXPECT_EQ(tables.size(), def.Counters.SNMPTable.size());
    std::set<std::string> used;
    // Taken by value, because Cut() rewrites the text.
    for (Expression e : Expressions(def)) {
      SCOPED_TRACE(e.where);
      for (const std::string& ref : Cut(e.text, '[', ']')) {
        std::string id, selector, column;
        ASSERT_TRUE(RE2::FullMatch(ref, tables::TableReference(), &id,
                                   &selector, &column))
            << ref;
        // Has to stop the test, since tables.at() below would throw for an unknown id.
        ASSERT_TRUE(tables.count(id)) << "no table " << id << " in " << ref;
        const std::set<std::string>& columns = tables.at(id);
        EXPECT_TRUE(columns.count(column))
            << "no column " << column << " in " << ref;
        // A selector is a comma-separated list of conditions, each a column name, an equals sign
        // and a value. In "A=1,B=2" the names looked up are A and B. Without an equals sign,
        // find() gives npos and substr() takes the whole condition as the name, so the missing
        // sign is reported by its own check.
        for (const std::string& condition : Split(selector, ',')) {
          const std::string name = condition.substr(0, condition.find('='));
          EXPECT_NE(condition.find('='), std::string::npos) << ref;
          EXPECT_TRUE(columns.count(name))
              << "no column " << name << " in " << ref;
        }
        used.insert(id);
      }
    }
    // Each id in used was found in tables above, so equal sizes mean that no table is left unread.
    // Such a table would be declared without any counter depending on it.
    EXPECT_EQ(used.size(), tables.size()) << "a table that nothing reads";
  }
}

TEST(BuiltinDeviceDefs, ObjectReferencesMatchAndTheRestIsArithmetic) {
  // Accepts the placeholder x, digits, blanks, operators, comparison signs and parentheses. A
  // leftover bracket, brace or other letter fails. This checks the characters only, not whether
  // operators and operands alternate properly.
  const RE2 arithmetic(R"([x\d\s+\-*/<>()]*)");
  for (const DeviceDef& def : Registered()) {
    SCOPED_TRACE(def.Name);
    for (Expression e : Expressions(def)) {
      SCOPED_TRACE(e.where);
      // Called for its effect on the text; the table references themselves are checked in the test
      // above. Removing them first leaves only braces to cut, so "[t] + {o} * 2" becomes "x + {o}
      // * 2" here and "x + x * 2" after the next call.
      Cut(e.text, '[', ']');
      for (const std::string& ref : Cut(e.text, '{', '}')) {
        // Cut() strips the braces, but the pattern is matched against the reference with them, so
        // they are put back.
        EXPECT_TRUE(
            RE2::FullMatch("{" + ref + "}", expression::ObjectReference()))
            << ref;
      }
      EXPECT_TRUE(RE2::FullMatch(e.text, arithmetic)) << e.text;
      int depth = 0;
      for (char c : e.text) {
        // Adds one for an opening and subtracts one for a closing parenthesis. Checking at each
        // character catches ")(", which ends at zero but drops to -1 on the way.
        depth += (c == '(') - (c == ')');
        EXPECT_GE(depth, 0) << e.text;
      }
      EXPECT_EQ(depth, 0) << e.text;
    }
  }
}

TEST(BuiltinDeviceDefs, InformationObjectsAreIdentifiersOrOneReference) {
  // Needs a dot before each number: ".1.3.6" matches, "1.3.6" does not.
  const RE2 bare_oid(R"((\.\d+)+)");
  for (const DeviceDef& def : Registered()) {
    SCOPED_TRACE(def.Name);
    for (const std::string* item :
         {&def.Info.ModelName, &def.Info.FirmwareMib, &def.Info.MemorySizeKb,
          &def.Info.SerialNumber}) {
      // An empty item is accepted, as a definition need not name an object for each piece of
      // information.
      if (item->empty() || RE2::FullMatch(*item, bare_oid)) continue;
      std::string conversion, open, oid, close;
      ASSERT_TRUE(RE2::FullMatch(*item, expression::ObjectReference(),
                                 &conversion, &open, &oid, &close))
          << *item;
      // A braced reference must carry one of these conversions here; one without a conversion
      // leaves the capture empty and fails. Comparing the lengths of the next two captures rejects
      // a parenthesis that is opened but not closed, or the reverse.
      EXPECT_THAT(conversion, ::testing::AnyOf("string", "split", "float"));
      EXPECT_EQ(open.size(), close.size()) << *item;
    }
  }
}

// The set is created anew for each group, so an ID may recur in another group of the same
// definition but not within one list. insert() returns false in second when the ID is already
// there, which makes the repeated one fail.
TEST(BuiltinDeviceDefs, VendorCounterIDsAreUniqueWithinEachList) {
  for (const DeviceDef& def : Registered()) {
    for (const Group& g : Groups(def.Counters)) {
      std::set<std::string> ids;
      for (const counterDefVendor& v : *g.vendor) {
        EXPECT_FALSE(v.GetID().empty()) << def.Name << " " << v.Name;
        EXPECT_TRUE(ids.insert(v.GetID()).second)
            << def.Name << " " << g.name << ": " << v.GetID();
      }
    }
  }
}

TEST(ExpressionTokens, LoneObjectReferenceIsOneTokenOfTheFirstAlternative) {
  // The result is not needed; the call makes sure start-up has run before the token pattern is
  // fetched.
  Registered();
  const RE2& tokens = ExpressionTokenPattern();
  const std::string text = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";
  re2::StringPiece match[3];
  ASSERT_TRUE(tokens.Match(text, 0, text.size(), RE2::UNANCHORED, match, 3));
  EXPECT_EQ(match[0], text);
  EXPECT_EQ(match[1], ".1.3.6.1.2.1.43.10.2.1.4.1.1");
  // RE2 gives a group that took no part in the match a null data pointer, whereas a group that
  // matched empty text has a non-null one. Comparing with an empty string would not tell the two
  // apart.
  EXPECT_EQ(match[2].data(), nullptr);

  // In a longer expression the same brace is an operator token of its own.
  const std::string sum = "{.1.3.6} + 2";
  ASSERT_TRUE(tokens.Match(sum, 0, sum.size(), RE2::UNANCHORED, match, 3));
  EXPECT_EQ(match[0], "{");
  EXPECT_EQ(match[1].data(), nullptr);
  EXPECT_EQ(match[2], "{");
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
