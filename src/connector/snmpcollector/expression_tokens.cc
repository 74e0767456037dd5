/*
 * Compiles on first use a pattern for a lone braced identifier, a single operator or bracket, or
 * blank ends.
 */
#include "connector/snmpcollector/expression_tokens.h"

#include "utils/builtin_pattern.h"

namespace tallyjet::snmpcollector {

const RE2& expressionTokenPattern() {
  static const RE2& re = CompileBuiltinPattern(
      R"re(^\s*{\s*([.\d]+)\s*}\s*$|\s*([-+*/<>(){}[\]=,|])\s*|^\s*|\s*$)re");
  return re;
}

}  // namespace tallyjet::snmpcollector
