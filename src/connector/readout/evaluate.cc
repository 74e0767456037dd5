/*
 * Runs an expression's postfix program over a stack of numbers. Operand steps look a value up in
 * the readings, let a default stand in when there is none, and push it; operator steps replace the
 * top entries with their result, in checked 64-bit integers or in doubles once a side is a
 * fraction. The first error ends the run. The number left at the end is rounded to an integer and
 * returned with a flag built from what the operand steps found. The stack is popped without a test
 * for emptiness, so the steps must be balanced, as the parser emits them.
 */
#include "connector/readout/evaluate.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/variable_value.h"
#include "utils/round.h"

namespace tallyjet::readout {

namespace {

using Kind = Expression::Step::Kind;

// An operand's value, or why it has none: `missing` lets a default stand in,
// `error` makes the counter unavailable.
struct Operand {
  std::optional<Number> number;
  std::string missing;
  std::optional<Error> error;
};

Number Integer(int64_t v) { return Number{false, v, static_cast<double>(v)}; }

Number Fraction(double v) { return Number{true, 0, v}; }

// Integers past 2^53 can lose precision here: 2^63 - 1 becomes 2^63.
double AsDouble(const Number& n) {
  return n.fractional ? n.fraction : static_cast<double>(n.integer);
}

// A failed request and a variable without a number both come back as missing, so a default can
// cover them; a number out of range comes back as an error, which no default hides.
Operand ReadObject(const ObjectReference& ref, const Readings& readings) {
  const bool fractional = ref.conversion == Conversion::kFloat;
  Result<const snmp::SnmpPDU*> pdu = readings.Object(ref.oid);
  if (!pdu.ok()) return {std::nullopt, pdu.error().message(), std::nullopt};
  VariableNumber n = NumberOf(**pdu, fractional);
  switch (n.kind) {
    case VariableNumber::Kind::kNumber:
      return {n.number, "", std::nullopt};
    case VariableNumber::Kind::kOverflow:
      return {std::nullopt, "",
              Error(fmt::format("integer overflow in {{{}}}", ref.oid))};
    case VariableNumber::Kind::kMissing:
      break;
  }
  return {std::nullopt, std::move(n.reason), std::nullopt};
}

// The conditions must hold together. "*" is passed before the lookup, so it holds even for a row
// without that cell; the other kinds fail when the cell is absent or has no text.
bool RowMatches(const TableRow& row, const TableReference& ref) {
  for (const RowCondition& cond : ref.conditions) {
    if (cond.kind == RowCondition::Kind::kAny) continue;
    auto cell = row.find(cond.column);
    if (cell == row.end()) return false;
    std::optional<std::string> text = TextOf(cell->second);
    if (!text) return false;
    if (cond.kind == RowCondition::Kind::kEquals) {
      if (*text != cond.value) return false;
    } else if (!RE2::FullMatch(*text, *cond.regexp)) {
      return false;
    }
  }
  return true;
}

Operand ReadTable(const TableReference& ref, const Readings& readings) {
  Result<const WalkedTable*> table = readings.Table(ref.table);
  if (!table.ok()) {
    return {std::nullopt,
            fmt::format("table {} not read: {}", ref.table,
                        table.error().message()),
            std::nullopt};
  }
  bool matched = false;
  // Stays empty until a cell gives a number, so a column of zeros counts as read with sum 0, while
  // a column without numbers is missing.
  std::optional<int64_t> sum;
  for (const auto& [suffix, row] : **table) {
    if (!RowMatches(row, ref)) continue;
    matched = true;
    auto cell = row.find(ref.column);
    if (cell == row.end()) continue;
    VariableNumber n = NumberOf(cell->second, /*fractional=*/false);
    if (n.kind == VariableNumber::Kind::kMissing) continue;
    // Partial sums are checked, so leaving the int64 range is an error even if a later negative
    // cell would bring the total back.
    int64_t total = 0;
    if (n.kind == VariableNumber::Kind::kOverflow ||
        __builtin_add_overflow(sum.value_or(0), n.number.integer, &total)) {
      return {std::nullopt, "", Error("integer overflow in " + ref.text)};
    }
    sum = total;
  }
  if (sum) return {Integer(*sum), "", std::nullopt};
  if (!matched) {
    return {std::nullopt,
            fmt::format("no row of {} matches {}", ref.table, ref.selector),
            std::nullopt};
  }
  return {std::nullopt,
          fmt::format("no number in column {} of {} rows matching {}",
                      ref.column, ref.table, ref.selector),
          std::nullopt};
}

// An operand's value, its default, or the counter's error.
Result<Number> Resolve(Operand operand, std::optional<int64_t> fallback,
                       bool fractional, std::string missing_prefix) {
  if (operand.error) return *operand.error;
  if (operand.number) return *operand.number;
  if (fallback) {
    // The default of a float reference is a fraction too: {float(x) | 3} / 2 is 1.5 and ends as 2,
    // where integer division would give 1.
    return fractional ? Fraction(static_cast<double>(*fallback))
                      : Integer(*fallback);
  }
  return Error(std::move(missing_prefix) + operand.missing);
}

Result<Number> ApplyFraction(Kind op, double a, double b) {
  double r = 0;
  switch (op) {
    case Kind::kAdd:
      r = a + b;
      break;
    case Kind::kSubtract:
      r = a - b;
      break;
    case Kind::kMultiply:
      r = a * b;
      break;
    case Kind::kDivide:
      if (b == 0) return Error("division by zero");
      r = a / b;
      break;
    case Kind::kLess:
      return Integer(a < b ? 1 : 0);
    case Kind::kGreater:
      return Integer(a > b ? 1 : 0);
    default:
      break;
  }
  // Tested at the operator that made it, so an infinity cannot reach a later comparison and come
  // out as a plain 0 or 1.
  if (!std::isfinite(r)) return Error("result out of range");
  return Fraction(r);
}

Result<Number> ApplyInteger(Kind op, int64_t a, int64_t b) {
  int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case Kind::kAdd:
      overflow = __builtin_add_overflow(a, b, &r);
      break;
    case Kind::kSubtract:
      overflow = __builtin_sub_overflow(a, b, &r);
      break;
    case Kind::kMultiply:
      overflow = __builtin_mul_overflow(a, b, &r);
      break;
    case Kind::kDivide:
      if (b == 0) return Error("division by zero");
      // -2^63 / -1 is 2^63, the one quotient that does not fit; carrying out the division would be
      // undefined behaviour.
      if (a == std::numeric_limits<int64_t>::min() && b == -1) {
        overflow = true;
      } else {
        r = a / b;  // truncates toward zero
      }
      break;
    case Kind::kLess:
      r = a < b ? 1 : 0;
      break;
    case Kind::kGreater:
      r = a > b ? 1 : 0;
      break;
    default:
      break;
  }
  if (overflow) return Error("integer overflow");
  return Integer(r);
}

Result<Number> Apply(Kind op, const Number& a, const Number& b) {
  if (a.fractional || b.fractional)
    return ApplyFraction(op, AsDouble(a), AsDouble(b));
  return ApplyInteger(op, a.integer, b.integer);
}

// Rounds halves away from zero; -2^63 <= r < 2^63 fits int64 exactly.
Result<int64_t> ToInteger(const Number& n) {
  if (!n.fractional) return n.integer;
  const double r = RoundHalfAway(n.fraction);
  // 2^63 is exact as a double while 2^63 - 1 is not, so the upper bound itself is refused and the
  // lower one allowed.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(r) || r < -kLimit || r >= kLimit)
    return Error("result out of range");
  return static_cast<int64_t>(r);
}

}  // namespace

Result<CounterValue> Evaluate(const Expression& expression,
                              const Readings& readings) {
  std::vector<Number> stack;
  stack.reserve(expression.steps().size());
  // Whether the expression refers to anything, and whether any of it was
  // read (gave a number rather than its default).
  bool refers = false;
  bool read = false;
  // For 2 + 3 * 4 the steps are 2, 3, 4, multiply, add, and the stack goes from 2 3 4 to 2 12 to
  // 14.
  for (const Expression::Step& step : expression.steps()) {
    switch (step.kind) {
      case Kind::kLiteral:
        stack.push_back(Integer(step.literal));
        continue;
      case Kind::kObject: {
        const ObjectReference& ref = expression.object_references()[step.index];
        Operand operand = ReadObject(ref, readings);
        refers = true;
        // Noted before Resolve puts a default in place, after which a read number and a default
        // look the same.
        read = read || operand.number.has_value();
        Result<Number> n = Resolve(std::move(operand), ref.fallback,
                                   ref.conversion == Conversion::kFloat,
                                   fmt::format("missing {{{}}}: ", ref.oid));
        if (!n.ok()) return n.error();
        stack.push_back(*n);
        continue;
      }
      case Kind::kTable: {
        const TableReference& ref = expression.table_references()[step.index];
        Operand operand = ReadTable(ref, readings);
        refers = true;
        read = read || operand.number.has_value();
        Result<Number> n = Resolve(std::move(operand), ref.fallback,
                                   /*fractional=*/false, "");
        if (!n.ok()) return n.error();
        stack.push_back(*n);
        continue;
      }
      case Kind::kNegate: {
        // Negated in place. 0 - (-2^63) does not fit and is an error.
        Number& top = stack.back();
        if (top.fractional) {
          top.fraction = -top.fraction;
        } else if (__builtin_sub_overflow(int64_t{0}, top.integer,
                                          &top.integer)) {
          return Error("integer overflow");
        }
        continue;
      }
      default: {
        // The right operand was pushed last. It is copied because the pop ends the life of its
        // stack entry; the left one stays and is overwritten by the result.
        const Number b = stack.back();
        stack.pop_back();
        Result<Number> r = Apply(step.kind, stack.back(), b);
        if (!r.ok()) return r.error();
        stack.back() = *r;
        continue;
      }
    }
  }
  // Rounding waits until here, so 12.5 > 12 compares the unrounded value.
  Result<int64_t> value = ToInteger(stack.back());
  if (!value.ok()) return value.error();
  // Without the first test, an expression of literals alone would count as made from defaults.
  return CounterValue{*value, refers && !read};
}

}  // namespace tallyjet::readout
