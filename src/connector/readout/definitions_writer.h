// The definitions written for people and programs, what `tallyjet
// definitions` prints: in the definitions file's JSON form
// (definitions_file.h), which loads back as the same definitions, or as a
// listing of one line each.
//
//   std::string json = DefinitionsJson(BuiltinDefinitions());
//   std::string text = DefinitionsText(defs);
//
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_DEFINITIONS_WRITER_H_
#define TALLYJET_CONNECTOR_READOUT_DEFINITIONS_WRITER_H_

#include <string>
#include <vector>

#include "connector/readout/definition.h"

namespace tallyjet::readout {

// `defs` in the file form, indented by two spaces, with a final newline.
// Empty texts and lists are left out ("name" is always written); the probe
// is ProbeOf's and the hook HookName's. The text loads back as a file that
// gives the same definitions.
std::string DefinitionsJson(const std::vector<Definition>& defs);

// One line per definition for people: name, make and model patterns, the
// number of counters, and the probe and supply hook when it has them.
//   device_def_hp      make "(?i)HP"  model ""  14 counters  hook
//   hpEnhanceSuppliesFunc
//   device_def_xerox   make "(?i)Xerox|Fuji Xerox|Dell"  model ""  38 counters
//   probe ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1"
// (each on one line). A definition that does not compile shows "invalid:"
// and the reason in place of its counters.
std::string DefinitionsText(const std::vector<Definition>& defs);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_DEFINITIONS_WRITER_H_
