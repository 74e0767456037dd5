#include "connector/snmpcollector/startup.h"

#include <utility>

#include "connector/snmpcollector/builtin_device_defs.h"
#include "connector/snmpcollector/expression/object_patterns.h"
#include "connector/snmpcollector/expression_tokens.h"
#include "connector/snmpcollector/supply_vocabulary.h"
#include "connector/snmpcollector/tables/table_patterns.h"
#include "utils/perturbation/perturbation.h"

namespace tallyjet::snmpcollector {

void Startup() {
  tables::CompilePatterns();
  expression::CompilePatterns();
  BuildSupplyVocabulary();
  expressionTokenPattern();
  perturbation::Seed();
  for (DeviceDef& def : builtinDeviceDefs()) setDeviceDef(std::move(def));
}

}  // namespace tallyjet::snmpcollector
