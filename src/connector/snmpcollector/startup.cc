/*
 * Runs the builders one after another, dropping whatever they return, because the calls matter
 * here for their effect.
 */
#include "connector/snmpcollector/startup.h"

#include <utility>

#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "connector/snmpcollector/devices/expression_tokens.h"
#include "connector/snmpcollector/devices/supply_vocabulary.h"
#include "connector/snmpcollector/expression/object_patterns.h"
#include "connector/snmpcollector/tables/table_patterns.h"
#include "utils/perturbation/perturbation.h"

namespace tallyjet::snmpcollector {

void Startup() {
  tables::CompilePatterns();
  expression::CompilePatterns();
  devices::BuildSupplyVocabulary();
  devices::ExpressionTokenPattern();
  perturbation::Seed();
  // Each definition is passed on as an rvalue, so the entries of this list must not be read
  // afterwards.
  for (devices::DeviceDef& def : devices::BuiltinDeviceDefs()) {
    devices::setDeviceDef(std::move(def));
  }
}

}  // namespace tallyjet::snmpcollector
