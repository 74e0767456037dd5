// Evaluate: the value of a parsed counter expression over fetched data.
//
//   Result<Expression> e =
//   ParseExpression("[PaperCount/Type=17,Unit=4/Value]"); Result<int64_t> pages
//   = Evaluate(*e, readings);   // readings.h if (!pages.ok()) ...
//   pages.error().message() ...  // counter unavailable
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

Result<int64_t> Evaluate(const Expression& expression,
                         const Readings& readings);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_EVALUATE_H_
