// ParseExposition: a strict reader of the Prometheus text format, used by
// tests and the fuzzer to show that what the exporter's Exposition
// (connector/exporter/exposition.h) writes is well formed. Tests only.
//
//   Result<std::vector<ParsedSample>> r = ParseExposition(body);
//   ASSERT_TRUE(r.ok()) << r.error().message();   // "line 3: ..."
//
// What it holds a text to, beyond the grammar of HELP, TYPE and sample
// lines: the text is UTF-8 and ends with a line feed; names are valid;
// label values use only the escapes \\ \" \n; a label name appears once per
// sample; a family has at most one HELP and one TYPE, its TYPE comes before
// its samples, and its lines are not split by another family's; a sample's
// value is a decimal number, NaN or +-Inf; a histogram's _bucket samples
// carry "le"; no series (name and label set) appears twice. Empty lines and
// other comments are allowed, as the format says.
//
// Pure function; safe from any thread.
#ifndef TALLYJET_TESTING_EXPOSITION_CHECK_H_
#define TALLYJET_TESTING_EXPOSITION_CHECK_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace tallyjet::testing {

// One sample line, its label values unescaped, its labels in line order.
struct ParsedSample {
  std::string name;
  std::vector<std::pair<std::string, std::string>> labels;
  std::string value;  // as written
  friend bool operator==(const ParsedSample&, const ParsedSample&) = default;
};

// The samples of `text` in order, or "line <n>: <what is wrong>" for the
// first fault (line 0 for a fault of the whole text).
Result<std::vector<ParsedSample>> ParseExposition(std::string_view text);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_EXPOSITION_CHECK_H_
