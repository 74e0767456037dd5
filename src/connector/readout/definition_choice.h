// FindCandidates: the definitions that may read a device, from its two
// descriptions (sysDescr and hrDeviceDescr).
//
//   Candidates c = FindCandidates(defs, sys_descr, hr_device_descr);
//   for (const CompiledDefinition* d : c.probed) ...   // ask d's probe
//   const CompiledDefinition* d = c.unprobed ? c.unprobed : c.fallback;
//
// A session (readout_session.h) asks the probed candidates' probes in order
// and takes the first that answers yes; else `unprobed`; else `fallback`.
// ForcedDefinition finds the definition a read names instead of choosing.
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_DEFINITION_CHOICE_H_
#define TALLYJET_CONNECTOR_READOUT_DEFINITION_CHOICE_H_

#include <string>
#include <vector>

#include "connector/readout/definition.h"
#include "utils/result.h"

namespace tallyjet::readout {

// The candidates are the definitions, in order, but "device_def_default",
// whose make pattern (when set) finds a match in sysDescr or in
// hrDeviceDescr and whose model pattern (when set) does too. `probed` holds
// the candidates with a probe, in order; `unprobed` the first without one;
// `fallback` the "device_def_default" definition. Pointers into `defs`;
// null when none.
struct Candidates {
  std::vector<const CompiledDefinition*> probed;
  const CompiledDefinition* unprobed = nullptr;
  const CompiledDefinition* fallback = nullptr;
};
Candidates FindCandidates(const std::vector<CompiledDefinition>& defs,
                          const std::string& sys_descr,
                          const std::string& hr_device_descr);

// The definition of `defs` named `name`, which a read then uses without
// choosing. Error: "unknown definition \"<name>\"".
Result<const CompiledDefinition*> ForcedDefinition(
    const std::vector<CompiledDefinition>& defs, const std::string& name);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_DEFINITION_CHOICE_H_
