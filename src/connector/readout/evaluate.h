// Evaluate: the value of a parsed counter expression over fetched data, and
// whether any object or table cell it refers to was read.
//
//   Result<Expression> e =
//       ParseExpression("[PaperCount/Type=17,Unit=4/Value | 0]");
//   Result<CounterValue> pages = Evaluate(*e, readings);   // readings.h
//   if (!pages.ok()) pages.error().message() ...  // counter unavailable
//   pages->value, pages->from_defaults
//
// Operands:
//   - an object reference stands for its variable's number (variable_value.h);
//     float(...) makes it a fraction.
//   - a table reference stands for the sum of its column over every row that
//     matches all its conditions: "*" always; "matches(RE)" when RE matches
//     the whole cell text; a literal when it equals the cell text. Cell
//     texts are TextOf's (numbers in decimal, text cleaned). Cells without a
//     number are skipped.
//   - a missing object, or a table reference without a matching row or
//     without any number in its column, takes its default; without one the
//     counter is unavailable.
// Read or defaulted (CounterValue::from_defaults):
//   - an object reference is read when its variable gave a number; when the
//     object is missing, not a number or its request failed, its default
//     stands in and it is not read.
//   - a table reference is read when at least one matching row gave a
//     number in its column. A selector that matches no row, matching rows
//     without a number in the column, or a table that could not be walked:
//     the default stands in and nothing of the table is read.
//   - a comparison is an operator like the others: its 0 or 1 is no reading
//     of its own. An object or table inside it counts by the rules above,
//     so "({A | 0} > 0)" with A missing reads nothing, and with A present it
//     reads A.
//   - literals are no readings.
// A counter is from defaults when its expression refers to at least one
// object or table and none of them was read: every reference was replaced
// by its default (an unread reference without one makes the counter
// unavailable instead). One reference read is enough for a reading, however
// many others took their defaults; an expression of literals alone is not
// from defaults.
//
// Arithmetic is in signed 64-bit integers, and in doubles once an operand is
// a fraction; integer division truncates toward zero; a comparison gives 1
// or 0. A fractional result is rounded to the nearest integer, halves away
// from zero.
//
// Error texts (the counter is unavailable):
//   "missing {.1.3.6.1.2.1.43.10.2.1.4.1.1}: noSuchInstance"
//       (after the colon: the variable's state or the fetch's error)
//   "no row of PaperCount matches Type=17,Unit=4"
//   "no number in column Value of PaperCount rows matching Type=17,Unit=4"
//   "table PaperCount not read: <the walk's error>"
//   "division by zero"
//   "integer overflow"   (also "integer overflow in {oid}" and
//                         "integer overflow in [table reference]")
//   "result out of range" (a fraction that is not finite or does not fit)
//
// Pure function of its arguments; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_EVALUATE_H_
#define TALLYJET_CONNECTOR_READOUT_EVALUATE_H_

#include <cstdint>

#include "connector/readout/expression.h"
#include "connector/readout/readings.h"
#include "utils/result.h"

namespace tallyjet::readout {

// A counter's value, and whether only defaults made it (see above).
struct CounterValue {
  int64_t value = 0;
  bool from_defaults = false;
};

Result<CounterValue> Evaluate(const Expression& expression,
                              const Readings& readings);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_EVALUATE_H_
