/*
 * Checks Evaluate against one made-up printer held in memory. Expressions are parsed, evaluated
 * and compared with an expected value or with the full error text, through tables of cases that
 * RunCases walks; the test of the defaults flag has a loop of its own because it compares two
 * results. The tests share the data from Printer(), so changing a cell there can shift expected
 * sums in several of them. Parsing has to succeed in these cases, so malformed expressions do not
 * belong here.
 */
#include "connector/readout/evaluate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "connector/readout/readings.h"
#include "testing/pdu_values.h"

namespace tallyjet::readout {
namespace {

using snmp::Asn1BER;
using snmp::SnmpPDU;

// The ends of the int64 range, where one more step has to be reported as an overflow.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using testing::Counter;
using testing::Counter64;
using testing::Empty;
using testing::Gauge;
using testing::Int;
using testing::Text;
using testing::Ticks;

// One printer's objects and tables, with a value of every form.
FetchedData Printer() {
  FetchedData d;
  // Identifiers carry the leading dot that parsing gives a reference; without it the lookups would
  // not find them. .1.14 and .1.15 hold the int64 limits, .1.13 and .1.22 hold numbers past them,
  // and .1.12 holds a failed request. .1.99 must stay absent, because the tests use it as an
  // object that was not fetched.
  d.objects = {
      {".1.1", Int(100)},
      {".1.2", Counter(250)},
      {".1.3", Gauge(7)},
      {".1.4", Counter64(5000000000)},
      {".1.5", Ticks(360000)},
      {".1.6", Text(" 42 ")},
      {".1.7", Text("abc")},
      {".1.8", Empty(Asn1BER::kNoSuchInstance)},
      {".1.9", Empty(Asn1BER::kNoSuchObject)},
      {".1.10", Empty(Asn1BER::kNull)},
      {".1.11", Empty(Asn1BER::kEndOfMibView)},
      {".1.12", Error("request timed out")},
      {".1.13", Counter64(std::numeric_limits<uint64_t>::max())},
      {".1.14", Int(kMax)},
      {".1.15", Int(kMin)},
      {".1.16", Text("12.5")},
      {".1.17", SnmpPDU{"", Asn1BER::kObjectIdentifier, std::string(".1.3.6")}},
      {".1.18", Int(0)},
      {".1.19", Int(3)},
      {".1.20", Int(-7)},
      {".1.21", SnmpPDU{"", Asn1BER::kIPAddress, std::string("10.0.0.1")}},
      {".1.22", Text("99999999999999999999")},
      {".1.23", Int(5)},
      {".1.24", Text("-8")},
      {".1.25", Counter64(static_cast<uint64_t>(kMax))},
      // Decimal texts beyond a double's range, above and below.
      {".1.26", Text("1" + std::string(400, '0') + ".5")},
      {".1.27", Text("0." + std::string(400, '0') + "1")},
  };
  // PaperCount has two rows with Type 17 and Unit 4, so that a selector can add cells up, and row
  // 5 matches Type 65 without holding a number. The rows of Huge overflow when added together, and
  // its third does so alone. Broken is a failed walk, while a table named Nope must stay absent.
  // In CounterTable the name of row 3 is given with its length, 16, because a plain literal would
  // end at the zero byte inside it.
  d.tables = {
      {"PaperCount",
       WalkedTable{
           {"1",
            {{"Type", Int(17)}, {"Unit", Int(4)}, {"Value", Counter(1000)}}},
           {"2",
            {{"Type", Int(18)}, {"Unit", Int(4)}, {"Value", Counter(300)}}},
           {"3",
            {{"Type", Int(16)}, {"Unit", Int(5)}, {"Value", Counter(800)}}},
           {"4", {{"Type", Int(17)}, {"Unit", Int(5)}, {"Value", Counter(5)}}},
           {"5",
            {{"Type", Int(65)},
             {"Unit", Int(4)},
             {"Value", Empty(Asn1BER::kNoSuchInstance)}}},
           {"6", {{"Type", Int(17)}, {"Unit", Int(4)}, {"Value", Counter(20)}}},
           // A row without a Unit cell.
           {"7", {{"Type", Int(18)}, {"Value", Counter(1)}}},
       }},
      {"CounterTable",
       WalkedTable{
           {"1", {{"Name", Text("Duplex")}, {"Value", Int(40)}}},
           {"2", {{"Name", Text("Scan to E-mail/FTP")}, {"Value", Int(12)}}},
           {"3",
            {{"Name", Text(std::string_view("  Scan to\x01 HDD\0 ", 16))},
             {"Value", Int(5)}}},
           {"4", {{"Name", Text("Copy & Print")}, {"Value", Int(9)}}},
           {"5",
            {{"Name", Text("Black Impressions  \x7f")}, {"Value", Int(77)}}},
           {"6",
            {{"Name", Text("Black Impressions Extra")}, {"Value", Int(1000)}}},
           {"7", {{"Name", Int(101)}, {"Value", Int(3)}}},
       }},
      {"Usage",
       WalkedTable{
           {"1",
            {{"Function", Int(6)},
             {"Type", Int(20)},
             {"Simplex_Duplex", Int(1)},
             {"Color_Mono", Int(3)},
             {"Value", Int(11)}}},
           {"2",
            {{"Function", Int(6)},
             {"Type", Int(20)},
             {"Simplex_Duplex", Int(2)},
             {"Color_Mono", Int(3)},
             {"Value", Int(22)}}},
           {"3",
            {{"Function", Int(6)},
             {"Type", Int(20)},
             {"Simplex_Duplex", Int(1)},
             {"Color_Mono", Int(1)},
             {"Value", Int(33)}}},
           {"4",
            {{"Function", Int(1)},
             {"Type", Int(5)},
             {"Simplex_Duplex", Int(1)},
             {"Color_Mono", Int(1)},
             {"Value", Int(44)}}},
       }},
      {"Huge",
       WalkedTable{
           {"1", {{"A", Int(1)}, {"Value", Int(kMax)}}},
           {"2", {{"A", Int(2)}, {"Value", Int(1)}}},
           {"3",
            {{"A", Int(3)},
             {"Value", Counter64(std::numeric_limits<uint64_t>::max())}}},
       }},
      {"Broken", Error("request timed out")},
  };
  return d;
}

struct Case {
  std::string expression;
  // The alternative held also decides whether the evaluation must succeed or fail.
  std::variant<int64_t, std::string> want;  // the value, or the error text
};

// A failed ASSERT returns from this function, so the rest of that table is skipped; a failed
// EXPECT lets the next case run. The trace puts the expression into the failure message, since the
// cases share the same source lines.
void RunCases(const FetchedData& data, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Result<Expression> e = ParseExpression(c.expression);
    // The message is read only when the assertion fails, which is when there is an error to read.
    // The value streamed in the failure branch below works the same way.
    ASSERT_TRUE(e.ok()) << e.error().message();
    Result<CounterValue> got = Evaluate(*e, data);
    // get_if gives null when the case holds an error text, which leads to the other branch.
    if (const int64_t* want = std::get_if<int64_t>(&c.want)) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->value, *want);
    } else {
      ASSERT_FALSE(got.ok()) << "value " << got->value;
      EXPECT_EQ(got.error().message(), std::get<std::string>(c.want));
    }
  }
}

// These references have no conversion, so a text counts only when it is a whole integer: " 42 "
// does, "12.5" and "abc" do not.
TEST(Evaluate, ObjectValueForms) {
  // 5000000000 needs more than 32 bits and shows that a 64-bit counter is not cut. The error texts
  // are compared in full, so the name of the variable's state after the colon is part of what is
  // tested.
  RunCases(Printer(),
           {
               {"{.1.1}", 100},
               {"{.1.2}", 250},
               {"{.1.3}", 7},
               {"{.1.4}", 5000000000},
               {"{.1.5}", 360000},
               {"{.1.6}", 42},  // a decimal number in text, spaces around it
               {"{.1.24}", -8},
               {"{.1.25}", kMax},
               {"{.1.7}", R"(missing {.1.7}: not a number: "abc")"},
               {"{.1.16}", R"(missing {.1.16}: not a number: "12.5")"},
               {"{.1.8}", "missing {.1.8}: noSuchInstance"},
               {"{.1.9}", "missing {.1.9}: noSuchObject"},
               {"{.1.10}", "missing {.1.10}: null"},
               {"{.1.11}", "missing {.1.11}: endOfMibView"},
               {"{.1.12}", "missing {.1.12}: request timed out"},
               {"{.1.99}", "missing {.1.99}: not fetched"},
               {"{.1.17}", "missing {.1.17}: object identifier value"},
               {"{.1.21}", "missing {.1.21}: IP address value"},
               // The first missing operand is the one reported.
               {"{.1.1} + {.1.9} + {.1.8}", "missing {.1.9}: noSuchObject"},
               // Numbers beyond 64 bits are errors, default or not.
               {"{.1.13}", "integer overflow in {.1.13}"},
               {"{.1.13 | 0}", "integer overflow in {.1.13}"},
               {"{.1.22 | 0}", "integer overflow in {.1.22}"},
           });
}

// Defaults stand in for an absent object, a text that is no number, a failed request, a selector
// without a matching row, a matching row without a number, and a table that is absent or failed.
TEST(Evaluate, Defaults) {
  // A default takes part in the arithmetic like a read value: -5 * 2 gives -10, and 6 + 100 gives
  // 106. In a table reference the default may also follow a slash, so "/7" at the end gives 7.
  RunCases(Printer(),
           {
               {"{.1.8 | 0}", 0},
               {"{.1.8 | -5} * 2", -10},
               {"{.1.7 | 3}", 3},
               {"{.1.12 | 4}", 4},
               {"{.1.99 | 6} + {.1.1 | 6}", 106},  // a present value wins
               {"[PaperCount/Type=99,Unit=4/Value | 0]", 0},
               {"[PaperCount/Type=99,Unit=4/Value | -1]", -1},
               {"[PaperCount/Type=99,Unit=4/Value/7]", 7},
               {"[PaperCount/Type=65,Unit=4/Value | 2]", 2},
               {"[Nope/A=1/Value | 9]", 9},
               {"[Broken/A=1/Value | 0] + 1", 1},
           });
}

// Whether a counter was read or made by its defaults alone, over every form
// of reference and default.
TEST(Evaluate, ReadOrFromDefaults) {
  // The value is checked along with the flag, because a read 0 and a default of 0 differ in the
  // flag alone. Errors carry no flag, so the cases here all evaluate.
  struct DefaultCase {
    std::string expression;
    int64_t value;
    bool from_defaults;
  };
  // The defaults 0 + 2 * 3 give 6 with nothing read. {float(.1.8) | 3} / 2 is 1.5 and rounds to 2.
  // The Usage rows with Function 6 and Type 20 add up to 11 + 22 + 33 = 66, which is a reading
  // although the PaperCount reference beside it took its default.
  const DefaultCase cases[] = {
      // Objects: one read, one defaulted, all defaulted.
      {"{.1.1 | 0}", 100, false},
      {"{.1.99 | 0}", 0, true},
      {"{.1.1} + {.1.99 | 0}", 100, false},
      {"{.1.99 | 0} + {.1.1}", 100, false},
      {"{.1.99 | 0} + {.1.8 | 2} * {.1.7 | 3}", 6, true},
      // A variable that holds no number, and a failed request, are not read.
      {"{.1.7 | 5}", 5, true},
      {"{.1.12 | 5}", 5, true},
      {"{float(.1.8) | 3} / 2", 2, true},
      // A read 0 is a reading.
      {"{.1.18 | 7}", 0, false},
      // Literals read nothing, and make no default.
      {"2 + 3", 5, false},
      {"{.1.99 | 1} + 41", 42, true},
      {"-{.1.99 | 4}", -4, true},
      // Comparisons: an object inside one counts as any other. A defaulted
      // object makes its 0 or 1 from the default; one read object anywhere
      // makes the counter a reading.
      {"{.1.99 | 0} > 0", 0, true},
      {"{.1.99 | 0} < 1", 1, true},
      {"{.1.99 | 0} * ({.1.99 | 0} > 0)", 0, true},
      {"{.1.1} > 0", 1, false},
      {"{.1.99 | 0} * ({.1.1} > 0)", 0, false},
      {"{.1.1} * ({.1.99 | 0} > 0)", 0, false},
      // Tables: a matching row with a number is read.
      {"[PaperCount/Type=17,Unit=4/Value | 0]", 1020, false},
      // A selector that matches no row, matching rows without a number in
      // the column, a table never walked or whose walk failed: the default.
      {"[PaperCount/Type=99,Unit=4/Value | 0]", 0, true},
      {"[PaperCount/Type=65,Unit=4/Value | 2]", 2, true},
      {"[PaperCount/Type=17/Missing | 3]", 3, true},
      {"[Nope/A=1/Value | 9]", 9, true},
      {"[Broken/A=1/Value | 0]", 0, true},
      {"[PaperCount/Type=99/Value | 0] + [Usage/Function=6,Type=20/Value]",
       66, false},
      {"[PaperCount/Type=99/Value | 0] + {.1.99 | 0}", 0, true},
      {"[PaperCount/Type=99/Value | 0] + {.1.1}", 100, false},
      {"{.1.99 | 0} + [PaperCount/Type=18,Unit=4/Value | 0]", 300, false},
  };
  // Built once for the whole loop; Evaluate takes it as const, so one case cannot disturb the
  // next.
  const FetchedData data = Printer();
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.expression);
    Result<Expression> e = ParseExpression(c.expression);
    ASSERT_TRUE(e.ok()) << e.error().message();
    Result<CounterValue> got = Evaluate(*e, data);
    ASSERT_TRUE(got.ok()) << got.error().message();
    // Both comparisons are EXPECTs, so a wrong value does not keep a wrong flag from being
    // reported.
    EXPECT_EQ(got->value, c.value);
    EXPECT_EQ(got->from_defaults, c.from_defaults);
  }
}

// Expected sums follow from the rows of Printer(). Type=*,Unit=4 takes 1000 + 300 + 20 = 1320 and
// skips row 5, which has no number. Type=* takes every row with a number: 1000 + 300 + 800 + 5 +
// 20 + 1 = 2126. Type=18,Unit=* includes row 7, which has no Unit cell, and gives 300 + 1 = 301. A
// column used in conditions can be summed as well: Unit=5/Type is 16 + 17 = 33.
TEST(Evaluate, TableReferences) {
  // matches(Black.*) takes both Black rows, 77 + 1000 = 1077, while the narrower pattern leaves
  // out the one with Extra. Adding the cells of Huge fails at kMax + 1. The last case is 100 +
  // 1020 - (300 + 0) / 2 = 970, with the unmatched selector giving its default 0.
  RunCases(
      Printer(),
      {
          // Every matching row counts: rows 1 and 6.
          {"[PaperCount/Type=17,Unit=4/Value]", 1020},
          {"[PaperCount/Type=17,Unit=5/Value]", 5},
          {"[PaperCount/Type = 17 , Unit = 4/Value]", 1020},
          // "*" holds for every row, also one without the cell; the row whose
          // Value holds no number is skipped.
          {"[PaperCount/Type=*,Unit=4/Value]", 1320},
          {"[PaperCount/Type=*/Value]", 2126},
          {"[PaperCount/Type=18,Unit=*/Value]", 301},
          {"[PaperCount/Type=18,Unit=4/Value]", 300},
          {"[PaperCount/Unit=5/Type]", 33},
          {"[PaperCount/Type=99,Unit=4/Value]",
           "no row of PaperCount matches Type=99,Unit=4"},
          {"[PaperCount/Type=65,Unit=4/Value]",
           "no number in column Value of PaperCount rows matching "
           "Type=65,Unit=4"},
          {"[PaperCount/Type=17/Missing]",
           "no number in column Missing of PaperCount rows matching Type=17"},
          {"[Nope/A=1/Value]", "table Nope not read: not fetched"},
          {"[Broken/A=1/Value]", "table Broken not read: request timed out"},
          // Text cells: spaces and "&" in values, an escaped slash, cells
          // cleaned of non-printable bytes and outer spaces, numbers in
          // decimal.
          {"[CounterTable/Name=Duplex/Value] * 2", 80},
          {R"([CounterTable/Name=Scan to E-mail\/FTP/Value | 0])", 12},
          {"[CounterTable/Name=Scan to HDD/Value]", 5},
          {"[CounterTable/Name=Copy & Print/Value]", 9},
          {"[CounterTable/Name=101/Value]", 3},
          {"[CounterTable/Name=duplex/Value]",
           "no row of CounterTable matches Name=duplex"},
          // A pattern must match the whole cell text.
          {R"([CounterTable/Name=matches(Black Impressions\s*)/Value])", 77},
          {"[CounterTable/Name=matches(Black.*)/Value]", 1077},
          {"[CounterTable/Name=matches(Impressions)/Value]",
           "no row of CounterTable matches Name=matches(Impressions)"},
          {R"([CounterTable/Name=matches(\d+)/Value])", 3},
          // Three and four conditions.
          {"[Usage/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=3/Value]",
           11},
          {"[Usage/Function=6,Type=20,Color_Mono=3/Value]", 33},
          {"[Usage/Function=6,Type=20,Simplex_Duplex=*,Color_Mono=1/Value]",
           33},
          {"[Huge/A=1/Value]", kMax},
          {"[Huge/A=*/Value]", "integer overflow in [Huge/A=*/Value]"},
          {"[Huge/A=3/Value | 0]", "integer overflow in [Huge/A=3/Value | 0]"},
          // Objects and tables together, in the shape the definitions use.
          {"{.1.1} + [PaperCount/Type=17,Unit=4/Value] - ("
           "[PaperCount/Type=18,Unit=4/Value | 0] + "
           "[PaperCount/Type=99,Unit=4/Value | 0]) / 2",
           970},
      });
}

// The numbers are chosen so that a wrong grouping changes the result: 10 - 4 - 3 would be 9 and
// 100 / 10 / 5 would be 50 if the right side went first.
TEST(Evaluate, ArithmeticAndPrecedence) {
  // 2 * 3 / 4 is 6 / 4 = 1, but 2 * (3 / 4) is 0 because the inner quotient is cut to 0 first. -5
  // / 2 gives -2 and -7 / 2 gives -3, where rounding down would give -3 and -4. In 1 < 2 < 3 the
  // first comparison gives 1, and 1 < 3 holds; grouped from the right it would be 1 < 1, which is
  // 0.
  RunCases(Printer(), {
                          {"2 + 3 * 4", 14},
                          {"(2 + 3) * 4", 20},
                          {"  (\t2+3 )*4 ", 20},
                          {"10 - 4 - 3", 3},
                          {"100 / 10 / 5", 2},
                          {"2 * 3 / 4", 1},
                          {"2 * (3 / 4)", 0},
                          {"-2 * -3", 6},
                          {"- (2 - 5)", 3},
                          {"1 - -1", 2},
                          // Integer division truncates toward zero.
                          {"{.1.23} / 2", 2},
                          {"-{.1.23} / 2", -2},
                          {"{.1.20} / 2", -3},
                          // Comparisons bind loosest and give 1 or 0.
                          {"1 + 2 > 2", 1},
                          {"1 + 2 < 2", 0},
                          {"{.1.1} > 99", 1},
                          {"{.1.1} < 99", 0},
                          {"{.1.1} < {.1.1}", 0},
                          {"2 * (3 > 2) + (3 < 2)", 2},
                          {"1 < 2 < 3", 1},  // (1 < 2) < 3
                          {"{.1.6} < {.1.1}", 1},
                      });
}

// A fraction anywhere makes the operators it reaches work in doubles, and the rounding to an
// integer comes once, at the end.
TEST(Evaluate, Fractions) {
  // Twice float(.1.14) is 2^64, which no int64 holds, yet subtracting it from itself gives 0,
  // because the int64 range is tested on the final result alone. The long product multiplies 2^63
  // eighteen times; that would be 2^1134, past the range of a double near 2^1024, so it becomes
  // infinite and is refused. .1.15 converts exactly, since -2^63 is a power of two.
  RunCases(
      Printer(),
      {
          {"{float(.1.16)} * 2", 25},
          {"{float(.1.16)} > 12", 1},  // 12.5 > 12: no rounding before the end
          {"{float(.1.16)} < 13", 1},
          // Halves round away from zero; the rest to the nearest integer.
          {"{float(.1.23)} / 2", 3},    // 2.5
          {"-{float(.1.23)} / 2", -3},  // -2.5
          {"{float(.1.19)} / 2", 2},    // 1.5
          {"{float(.1.23)} / 4", 1},    // 1.25
          {"{float(.1.20)} / 4", -2},   // -1.75
          {"{float(.1.20)} / 2", -4},   // -3.5
          {"{float(.1.23)} / 3 * 3", 5},
          {"{float(.1.8) | 3} / 2", 2},  // the default of a float is a fraction
          {"{float(.1.26)}", "integer overflow in {.1.26}"},
          {"{float(.1.27)}", "integer overflow in {.1.27}"},
          {"{float(.1.6)} / 0", "division by zero"},
          {"{float(.1.7)}", R"(missing {.1.7}: not a number: "abc")"},
          // int64's largest value is 2^63 - 1; as a double it becomes 2^63.
          {"{float(.1.14)}", "result out of range"},
          {"{float(.1.14)} * 2 - {float(.1.14)} * 2", 0},
          {"{float(.1.15)}", kMin},
          {"{float(.1.14)} * {float(.1.14)} * {float(.1.14)} * {float(.1.14)}"
           " * {float(.1.14)} * {float(.1.14)} * {float(.1.14)} * "
           "{float(.1.14)}"
           " * {float(.1.14)} * {float(.1.14)} * {float(.1.14)} * "
           "{float(.1.14)}"
           " * {float(.1.14)} * {float(.1.14)} * {float(.1.14)} * "
           "{float(.1.14)}"
           " * {float(.1.14)} * {float(.1.14)}",
           "result out of range"},
      });
}

// Overflow is an error at the step where it happens, even when a later step would return into
// range.
TEST(Evaluate, DivisionByZeroAndOverflow) {
  // In 1 / (0 > 1) the comparison supplies the zero divisor. The smallest int64 is written as
  // -9223372036854775807 - 1, because a minus is applied after its number is read and
  // 9223372036854775808 alone is out of range.
  RunCases(Printer(), {
                          {"{.1.1} / {.1.18}", "division by zero"},
                          {"1 / (0 > 1)", "division by zero"},
                          {"{.1.14} + 1", "integer overflow"},
                          {"{.1.15} - 1", "integer overflow"},
                          {"{.1.14} * 2", "integer overflow"},
                          {"{.1.15} / -1", "integer overflow"},
                          {"-{.1.15}", "integer overflow"},
                          {"9223372036854775807 + 0", kMax},
                          {"-9223372036854775807 - 1", kMin},
                          {"{.1.14} + 1 - 1",
                           "integer overflow"},  // no wrap-around and back
                      });
}

}  // namespace
}  // namespace tallyjet::readout
