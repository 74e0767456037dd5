// The object notation of counter expressions: the pattern that recognises an
// object reference, and the one that finds characters outside printable
// ASCII.
//
// An object reference is an object identifier in braces, optionally wrapped
// in a conversion and followed by an integer default:
//
//   {.1.3.6.1.2.1.43.10.2.1.4.1.1}
//   {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}
//   {split(.1.3.6.1.2.1.25.3.2.1.3.1,";")}
//
//   std::string conv, open, oid, close, dflt;
//   RE2::FullMatch("{float(.1.3.6) | 0}", ObjectReference(),
//                  &conv, &open, &oid, &close, &dflt);  //
//                  "float","(",".1.3.6",")","0"
//
// CompilePatterns() builds both at start-up; each accessor also builds its
// own pattern on first use. A pattern that does not compile stops the
// process (utils/builtin_pattern.h). The patterns are never destroyed and
// may be used from any thread.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_EXPRESSION_OBJECT_PATTERNS_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_EXPRESSION_OBJECT_PATTERNS_H_

#include <re2/re2.h>

namespace tallyjet::snmpcollector::expression {

// Builds the two patterns below.
void CompilePatterns();

// An object reference with its braces. Groups: the conversion name; the
// opening parentheses; the identifier with any `,";"` arguments; the closing
// parentheses; the default.
const RE2& ObjectReference();

// One character outside printable ASCII (space to tilde).
const RE2& NonPrintable();

}  // namespace tallyjet::snmpcollector::expression

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_EXPRESSION_OBJECT_PATTERNS_H_
