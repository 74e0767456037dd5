/*
 * Compiles the token pattern once. The whole-reference alternative comes first, since in a search
 * the single-character one would otherwise take just the opening brace.
 */
#include "connector/snmpcollector/devices/expression_tokens.h"

#include "utils/builtin_pattern.h"

namespace tallyjet::snmpcollector::devices {

const RE2& ExpressionTokenPattern() {
  static const RE2& re = CompileBuiltinPattern(
      R"re(^\s*{\s*([.\d]+)\s*}\s*$|\s*([-+*/<>(){}[\]=,|])\s*|^\s*|\s*$)re");
  return re;
}

}  // namespace tallyjet::snmpcollector::devices
