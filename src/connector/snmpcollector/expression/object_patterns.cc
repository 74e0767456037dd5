/*
 * Holds each pattern in a function-local static, which C++ initialises once even with concurrent
 * first callers; CompilePatterns calls both accessors just to force that work early.
 */
#include "connector/snmpcollector/expression/object_patterns.h"

#include "utils/builtin_pattern.h"

namespace tallyjet::snmpcollector::expression {

void CompilePatterns() {
  ObjectReference();
  NonPrintable();
}

const RE2& ObjectReference() {
  static const RE2& re = CompileBuiltinPattern(
      R"re({\s*(?:([\w]*)(\(*)\s*)*([\d.]+(?:\s*,\s*";")*)(?:\s*(\)*)*)(?:\s*\|\s*(-?\d+))?\s*})re");
  return re;
}

const RE2& NonPrintable() {
  static const RE2& re = CompileBuiltinPattern("[^[:print:]]");
  return re;
}

}  // namespace tallyjet::snmpcollector::expression
