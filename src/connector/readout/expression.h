// Expression: one counter expression of a device definition, parsed.
//
// A counter expression is integer arithmetic over SNMP values:
//
//   Result<Expression> e = ParseExpression(
//       "[PaperCount/Type=17,Unit=4/Value] + {.1.3.6.1.4.1.641.2.1.5.3.0 |
//       0}");
//   if (!e.ok()) return e.error();          // "unexpected ')' at 12", ...
//   for (const std::string& oid : e->object_ids()) ...        // Get these
//   for (const TableReference& t : e->table_references()) ... // walk these
//   Result<CounterValue> n = Evaluate(*e, readings);          // evaluate.h
//
// Operands:
//   - integer literals: "2";
//   - object references "{oid}", "{float(oid)}", "{string(oid)}",
//     "{split(oid,";")}", each with an optional integer default "| -1";
//   - table references "[TableId/Col=Val,Col2=Val2/Column]" with an optional
//     integer default "| 0" (a "/" may stand for the bar). A selector value
//     is "*" (any row), "matches(RE)" (an RE2 pattern matched against the
//     whole cell text) or a literal in which "\/" stands for "/".
// Operators, loosest first: "<" ">"; "+" "-"; "*" "/"; unary "-". All are
// left-associative; parentheses group. Spaces may stand between any tokens.
//
// Parse errors name the position (counting characters from 1) and what is
// wrong: "unexpected ')' at 12", "unexpected end of expression at 8",
// "unknown conversion 'foo' at 3", "malformed object reference at 1",
// "malformed table reference at 5", "default 'n/a' is not an integer at 5",
// "regular expression 'a(' does not compile at 5: missing ): a(",
// "a text conversion cannot stand in arithmetic at 1" (string and split are
// for information items, info_item.h), "expression nested deeper than 64 at
// 130", "expression longer than 16384 characters", "empty expression".
//
// An Expression is an immutable value: copy it freely and evaluate it from
// any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_EXPRESSION_H_
#define TALLYJET_CONNECTOR_READOUT_EXPRESSION_H_

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace tallyjet::readout {

// Longest expression text ParseExpression accepts, and the deepest nesting
// of parentheses and unary minus signs.
inline constexpr size_t kMaxExpressionLength = 16384;
inline constexpr int kMaxNestingDepth = 64;

// What an object reference makes of its object's value.
enum class Conversion {
  kNone,    // the value as an integer
  kFloat,   // the value as a fractional number
  kString,  // the value as text (information items only)
  kSplit,   // the text before the first ";" (information items only)
};

// One "{...}" operand.
struct ObjectReference {
  std::string oid;  // dotted, always with a leading dot
  Conversion conversion = Conversion::kNone;
  std::optional<int64_t> fallback;  // the "| n" default
};

// One condition of a row selector: "Type=17", "Name=*",
// "CounterName=matches(Black Impressions\s*)".
struct RowCondition {
  enum class Kind { kAny, kEquals, kMatches };
  std::string column;
  Kind kind = Kind::kAny;
  std::string value;                  // kEquals: the literal, "\/" undone
  std::shared_ptr<const RE2> regexp;  // kMatches: the compiled pattern
};

// One "[...]" operand.
struct TableReference {
  std::string text;                      // "[PaperCount/Type=17,Unit=4/Value]"
  std::string table;                     // "PaperCount"
  std::string selector;                  // "Type=17,Unit=4", as written
  std::vector<RowCondition> conditions;  // the selector, one per condition
  std::string column;                    // the column summed: "Value"
  std::optional<int64_t> fallback;       // the "| n" default
};

class Expression {
 public:
  // One step of the expression in postfix order: operands push a value,
  // operators pop their operands and push the result.
  struct Step {
    enum class Kind {
      kLiteral,  // push `literal`
      kObject,   // push object_references()[index]
      kTable,    // push table_references()[index]
      kNegate,
      kAdd,
      kSubtract,
      kMultiply,
      kDivide,
      kLess,
      kGreater,
    };
    Kind kind = Kind::kLiteral;
    int64_t literal = 0;
    size_t index = 0;
  };

  // The text the expression was parsed from.
  const std::string& text() const { return text_; }

  // The object identifiers the expression reads, each once, in the order of
  // first use (what one Get should ask for).
  const std::vector<std::string>& object_ids() const { return object_ids_; }
  // The ids of the tables the expression reads, each once, in the order of
  // first use (what to walk).
  const std::vector<std::string>& table_ids() const { return table_ids_; }

  // Every object and table reference, in the order written.
  const std::vector<ObjectReference>& object_references() const {
    return objects_;
  }
  const std::vector<TableReference>& table_references() const {
    return tables_;
  }

  // The program: never empty, and it leaves exactly one value.
  const std::vector<Step>& steps() const { return steps_; }

 private:
  friend class ExpressionParser;

  std::string text_;
  std::vector<std::string> object_ids_;
  std::vector<std::string> table_ids_;
  std::vector<ObjectReference> objects_;
  std::vector<TableReference> tables_;
  std::vector<Step> steps_;
};

// Parses a counter expression; the error texts are listed above.
Result<Expression> ParseExpression(std::string_view text);

// `text` as a dotted object identifier with a leading dot (".1.3.6" for
// "1.3.6" or ".1.3.6"); nothing when it is not digits joined by single dots.
std::optional<std::string> NormalizeOid(std::string_view text);

// Parses one object reference with its braces, "{string(.1.3.6) | 0}",
// spaces around it allowed. Errors as ParseExpression's, with positions
// counted within `text`.
Result<ObjectReference> ParseObjectReference(std::string_view text);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_EXPRESSION_H_
