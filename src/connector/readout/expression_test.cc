/*
 * Checks the parser of counter expressions through its public functions alone, comparing either
 * the parsed parts or the whole error message with expected values. The success cases look at the
 * two views of one parse: the lists of references and identifiers, and the postfix steps that
 * point into or stand beside them. The failure cases pin wording and positions, so rewording an
 * error in the parser means changing the table here too. Nothing is evaluated and no device is
 * asked. The tests share no state and can run in any order.
 */
#include "connector/readout/expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyjet::readout {
namespace {

using ::testing::ElementsAre;

// The same object may be written several times with different conversions and defaults. The five
// operands here name only three objects, so the identifiers shrink to three while the references
// stay at five.
TEST(ParseExpression, ObjectReferencesInFirstUseOrder) {
  Result<Expression> e = ParseExpression(
      "{1.3.6.1} + {.1.3.6.1 | 0} * {float(.1.2) | -4} - { .1.1 }"
      " + {float ( 1.2 )}");
  // Stops the test on a parse error, because the lines below reach into the parsed value.
  ASSERT_TRUE(e.ok()) << e.error().message();
  // Identifiers are written with a leading dot, each once.
  EXPECT_THAT(e->object_ids(), ElementsAre(".1.3.6.1", ".1.2", ".1.1"));
  const std::vector<ObjectReference>& refs = e->object_references();
  ASSERT_EQ(refs.size(), 5u);
  EXPECT_EQ(refs[0].conversion, Conversion::kNone);
  EXPECT_FALSE(refs[0].fallback.has_value());
  // The default belongs to the reference and not to the object: the first two operands read the
  // same identifier, but only the second has one. Comparing the optional with 0 also fails when it
  // is empty, so "no default" and "default 0" stay distinct.
  EXPECT_EQ(refs[1].fallback, 0);
  EXPECT_EQ(refs[2].conversion, Conversion::kFloat);
  EXPECT_EQ(refs[2].fallback, -4);
  EXPECT_EQ(refs[3].oid, ".1.1");
  // Spaces before "(" and an identifier without its dot keep the conversion.
  EXPECT_EQ(refs[4].conversion, Conversion::kFloat);
  EXPECT_EQ(refs[4].oid, ".1.2");
  EXPECT_TRUE(e->table_references().empty());
}

TEST(ParseExpression, TableReferenceParts) {
  Result<Expression> e = ParseExpression(
      R"([CounterTable/Name=Scan to E-mail\/FTP, Kind = * /Value | 0])"
      R"(+[ GeneralTable /CounterName=matches(Black (Impressions)\s*),X=a & b/Value/-2])"
      "+[CounterTable/Name=Duplex/Value]");
  ASSERT_TRUE(e.ok()) << e.error().message();
  // Three references name two tables; the third operand's CounterTable adds no second entry.
  EXPECT_THAT(e->table_ids(), ElementsAre("CounterTable", "GeneralTable"));
  const std::vector<TableReference>& refs = e->table_references();
  ASSERT_EQ(refs.size(), 3u);

  // The text keeps the brackets, the default and the inner spaces exactly as written.
  EXPECT_EQ(refs[0].text,
            R"([CounterTable/Name=Scan to E-mail\/FTP, Kind = * /Value | 0])");
  EXPECT_EQ(refs[0].table, "CounterTable");
  // The selector loses the blank before its closing slash but keeps "\/" and its inner spaces; the
  // escape is undone only in the condition's value, checked below.
  EXPECT_EQ(refs[0].selector, R"(Name=Scan to E-mail\/FTP, Kind = *)");
  EXPECT_EQ(refs[0].column, "Value");
  EXPECT_EQ(refs[0].fallback, 0);
  ASSERT_EQ(refs[0].conditions.size(), 2u);
  EXPECT_EQ(refs[0].conditions[0].column, "Name");
  EXPECT_EQ(refs[0].conditions[0].kind, RowCondition::Kind::kEquals);
  EXPECT_EQ(refs[0].conditions[0].value, "Scan to E-mail/FTP");
  EXPECT_EQ(refs[0].conditions[1].column, "Kind");
  EXPECT_EQ(refs[0].conditions[1].kind, RowCondition::Kind::kAny);

  EXPECT_EQ(refs[1].table, "GeneralTable");
  EXPECT_EQ(refs[1].fallback, -2);  // a slash in place of the bar
  ASSERT_EQ(refs[1].conditions.size(), 2u);
  // The parentheses inside the pattern are balanced, so matches( ends at the one before ",X" and
  // not at the one after "Impressions".
  EXPECT_EQ(refs[1].conditions[0].kind, RowCondition::Kind::kMatches);
  EXPECT_EQ(refs[1].conditions[0].value, R"(Black (Impressions)\s*)");
  // Must stop the test on null, since the next check dereferences the pattern.
  ASSERT_NE(refs[1].conditions[0].regexp, nullptr);
  // FullMatch has to consume the whole text, so the two trailing blanks pass only because of the
  // "\s*" in the pattern.
  EXPECT_TRUE(
      RE2::FullMatch("Black Impressions  ", *refs[1].conditions[0].regexp));
  EXPECT_EQ(refs[1].conditions[1].value, "a & b");

  EXPECT_FALSE(refs[2].fallback.has_value());
}

TEST(ParseExpression, ProgramIsPostfixWithPrecedence) {
  using K = Expression::Step::Kind;
  // Mixes every precedence level with a parenthesised group. The two comparisons group from the
  // left, so kLess comes before the 7 is pushed and kGreater is last.
  Result<Expression> e = ParseExpression("1 < 2 + 3 * -4 / (5 - 6) > 7");
  ASSERT_TRUE(e.ok()) << e.error().message();
  std::vector<K> kinds;
  std::vector<int64_t> literals;
  for (const Expression::Step& s : e->steps()) {
    kinds.push_back(s.kind);
    if (s.kind == K::kLiteral) literals.push_back(s.literal);
  }
  // ((1 < (2 + ((3 * -4) / (5 - 6)))) > 7)
  EXPECT_THAT(kinds,
              ElementsAre(K::kLiteral, K::kLiteral, K::kLiteral, K::kLiteral,
                          K::kNegate, K::kMultiply, K::kLiteral, K::kLiteral,
                          K::kSubtract, K::kDivide, K::kAdd, K::kLess,
                          K::kLiteral, K::kGreater));
  // Postfix order moves the operators but leaves the operands in the order written.
  EXPECT_THAT(literals, ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

TEST(ParseExpression, Errors) {
  struct Row {
    std::string text;
    std::string error;
  };
  // Running out of text is reported one past the last character: "1 +" has three, so the position
  // is 4. Errors inside a reference give the position of its opening bracket, as in "1 + {.1.3" at
  // 5. In "[T/Name=a/b/V]" the selector ends after "a", which makes "b" the column and "V" the
  // default.
  const Row rows[] = {
      {"", "empty expression"},
      {" \t ", "empty expression"},
      {"1 +", "unexpected end of expression at 4"},
      {"(1 + 2", "missing ')' at 7 for '(' at 1"},
      {"1 + 2)", "unexpected ')' at 6"},
      {"()", "unexpected ')' at 2"},
      {"* 2", "unexpected '*' at 1"},
      {"1 2", "unexpected number '2' at 3"},
      {"2 {.1.3}", "unexpected object reference at 3"},
      {"(1) [T/A=1/V]", "unexpected table reference at 5"},
      {"1 $ 2", "unexpected '$' at 3"},
      {"1 \x01", "unexpected byte 0x01 at 3"},
      {"99999999999999999999",
       "number '99999999999999999999' out of range at 1"},
      // Object references.
      {"1 + {.1.3", "unterminated object reference at 5"},
      {"{foo(.1.3)}", "unknown conversion 'foo' at 1"},
      {"{float(.1.3}", "missing ')' after float( at 1"},
      {"{.1.3)}", "unexpected ')' in object reference at 1"},
      {"{.1..3}", "malformed object identifier '.1..3' at 1"},
      {"{.1.3.}", "malformed object identifier '.1.3.' at 1"},
      {"{}", "malformed object reference at 1"},
      {"{.1.3 | x}", "malformed object reference at 1"},
      {"{.1.3 | 1 | 2}", "malformed object reference at 1"},
      {"{.1.3 | 99999999999999999999}",
       "default '99999999999999999999' out of range at 1"},
      {"{split(.1.3)}", R"(conversion 'split' needs the argument ";" at 1)"},
      {R"({float(.1.3,";")})", "unexpected argument in object reference at 1"},
      {"1 + {string(.1.3)}",
       "a text conversion cannot stand in arithmetic at 5"},
      {R"({split(.1.3,";")})",
       "a text conversion cannot stand in arithmetic at 1"},
      // Table references.
      {"[T/A=1/V", "unterminated table reference at 1"},
      {"[/A=1/V]", "malformed table reference at 1"},
      {"[T/A=1]", "malformed table reference at 1"},
      {"[T/A=1/V | n/a]", "default 'n/a' is not an integer at 1"},
      {"[T/A=1/V |]", "missing default after '|' at 1"},
      {"[T/A=1/V 5]", "expected '|' before '5' at 1"},
      {"[T/A=1/V | 0 |]", "unexpected '|' at the end of table reference at 1"},
      // An unescaped slash in a value ends the selector.
      {"[T/Name=a/b/V]", "default 'V' is not an integer at 1"},
      {"[T/A/V]", "condition 'A' has no '=' at 1"},
      {"[T/A=1,B/V]", "condition 'B' has no '=' at 1"},
      {"[T/A=1,=2/V]", "malformed column name '' at 1"},
      {"[T/A b=1/V]", "malformed column name 'A b' at 1"},
      {"[T/A=/V]", "condition 'A=' has no value at 1"},
      {"[T/A=1,B= /V]", "condition 'B=' has no value at 1"},
      {"[T/A=matches(a(b)/V]", "missing ')' after matches( at 1"},
      {"[T/A=matches(a++)/V]",
       "regular expression 'a++' does not compile at 1: bad repetition "
       "operator: ++"},
      {"[T/A=matches(x)y/V]", "unexpected 'y' after matches(...) at 1"},
      {"1 + [T/A=1/V.x]", "malformed column name 'V.x' at 5"},
  };
  for (const Row& row : rows) {
    // Adds the row's text to any failure message, which otherwise would not tell which row it came
    // from.
    SCOPED_TRACE(row.text);
    Result<Expression> e = ParseExpression(row.text);
    // A row that parses by mistake ends the whole test here, while a wrong message below lets the
    // remaining rows run.
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message(), row.error);
  }
}

TEST(ParseExpression, NestingAndLengthAreBounded) {
  // The 64 repeats kMaxNestingDepth, as do the messages below, so all change together with the
  // constant.
  const std::string ok = std::string(64, '(') + "1" + std::string(64, ')');
  EXPECT_TRUE(ParseExpression(ok).ok());
  const std::string deep = std::string(65, '(') + "1" + std::string(65, ')');
  Result<Expression> e = ParseExpression(deep);
  ASSERT_FALSE(e.ok());
  // The position is that of the first parenthesis over the limit, the 65th character.
  EXPECT_EQ(e.error().message(), "expression nested deeper than 64 at 65");

  Result<Expression> minus = ParseExpression(std::string(65, '-') + "1");
  ASSERT_FALSE(minus.ok());
  EXPECT_EQ(minus.error().message(), "expression nested deeper than 64 at 65");
  // Parentheses and signs count together.
  Result<Expression> mixed = ParseExpression(
      std::string(40, '(') + std::string(30, '-') + "1" + std::string(40, ')'));
  // Forty parentheses and thirty signs are each within the limit, but together they reach 70.
  ASSERT_FALSE(mixed.ok());

  // A long chain of operators is a loop, not nesting.
  std::string chain = "1";
  while (chain.size() + 2 <= kMaxExpressionLength) chain += "+1";
  // The chain grows by two from one character, so it stops at 16383, the longest odd length within
  // 16384.
  Result<Expression> sum = ParseExpression(chain);
  ASSERT_TRUE(sum.ok()) << sum.error().message();
  // Each character yields one step: 8192 literals and 8191 additions.
  EXPECT_EQ(sum->steps().size(), chain.size());

  // Two more characters make 16385, one over the limit.
  Result<Expression> too_long = ParseExpression(chain + "+1");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(),
            "expression longer than 16384 characters");
}

// A text conversion is accepted here, although ParseExpression refuses it as an operand of
// arithmetic.
TEST(ParseObjectReference, PositionsCountWithinTheText) {
  Result<ObjectReference> ok =
      ParseObjectReference(R"(  {split(1.3.6,";") | 7} )");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->oid, ".1.3.6");
  EXPECT_EQ(ok->conversion, Conversion::kSplit);
  EXPECT_EQ(ok->fallback, 7);

  Result<ObjectReference> bad = ParseObjectReference("  {bar(.1)}");
  ASSERT_FALSE(bad.ok());
  // The two leading spaces count, which puts the brace at 3.
  EXPECT_EQ(bad.error().message(), "unknown conversion 'bar' at 3");
}

}  // namespace
}  // namespace tallyjet::readout
