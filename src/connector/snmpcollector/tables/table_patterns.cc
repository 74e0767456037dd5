/*
 * Each accessor holds its compiled pattern in a function-local static, so the first call compiles
 * it and later calls return the same object; CompilePatterns calls them only for that effect.
 */
#include "connector/snmpcollector/tables/table_patterns.h"

#include "utils/builtin_pattern.h"

namespace tallyjet::snmpcollector::tables {

void CompilePatterns() {
  TableDefinition();
  TableDefinitionWithoutID();
  ColumnDefinition();
  TableReference();
}

const RE2& TableDefinition() {
  static const RE2& re = CompileBuiltinPattern(
      R"re(^\s*<(?i:table\s+id)\s*=\s*"([\w\s-]+)"((?:\s*[\w-]+\s*=\s*{[\d.]+}){2,})\s*>\s*$)re");
  return re;
}

const RE2& TableDefinitionWithoutID() {
  static const RE2& re = CompileBuiltinPattern(
      R"re(^\s*<(?i:table)\s+(?:[\w-]+={[\d.]+}\s*){2,}>\s*$)re");
  return re;
}

const RE2& ColumnDefinition() {
  static const RE2& re =
      CompileBuiltinPattern(R"re(([\w-]+)\s*=\s*{([\d.]+)})re");
  return re;
}

const RE2& TableReference() {
  // The selector is lazy and may not end in a backslash, so an escaped slash never closes it.
  static const RE2& re = CompileBuiltinPattern(
      R"re(([^/]+)\s*/\s*(.*?[^\\])\s*/\s*([^/|\s]+)\s*([/|]*)\s*([^|\s]*)\s*(\|)*)re");
  return re;
}

}  // namespace tallyjet::snmpcollector::tables
