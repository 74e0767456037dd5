// Definition: a device definition as the readout uses it, from the built-in
// registry or from a definitions file, and its compiled form.
//
//   std::vector<Definition> defs = BuiltinDefinitions();
//   Result<CompiledDefinition> c = Compile(defs[0]);
//   if (!c.ok()) ...   // "counters.print.color: unexpected ')' at 12"
//   for (const CounterSpec& k : c->counters) ...k.expression.object_ids()...
//
// A built-in definition carries its probe and supply hook as the functions
// of the device knowledge; a definition from a file carries a declarative
// probe (one object, and the type tags that answer no) and may name one of
// the built-in supply hooks. Built-in probes have the same declarative form
// (ProbeOf), so every definition can be written back as a file.
//
// Plain values; compiled definitions are immutable and may be shared by
// threads.
#ifndef TALLYJET_CONNECTOR_READOUT_DEFINITION_H_
#define TALLYJET_CONNECTOR_READOUT_DEFINITION_H_

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/readout/expression.h"
#include "connector/readout/table_def.h"
#include "connector/snmpcollector/devices/device_def.h"
#include "utils/result.h"

namespace tallyjet::readout {

namespace devices = snmpcollector::devices;

// A probe: Get `oid`; the answer is no when the first variable's type tag is
// one of `no_when_tag`, yes for every other tag.
struct ProbeSpec {
  std::string oid;
  std::vector<int> no_when_tag;

  friend bool operator==(const ProbeSpec&, const ProbeSpec&) = default;
};

struct Definition {
  devices::DeviceDef def;  // VerifyFunc and EnhanceSuppliesFunc as built in
  // The probe of a definition from a file (def.VerifyFunc is then null).
  std::optional<ProbeSpec> probe;
  // The objects def.EnhanceSuppliesFunc reads, for a hook that is not built
  // in (the built-in hooks declare theirs beside them: HookObjectsOf in
  // hp_supplies.h).
  devices::SupplyHookObjects hook_objects = nullptr;
};

// The built-in definitions, in registration order, as the registry holds
// them.
std::vector<Definition> BuiltinDefinitions();

// The declarative form of a definition's probe: its own, or the one that the
// built-in probe function asks; nothing when it has none.
std::optional<ProbeSpec> ProbeOf(const Definition& d);

// The names of the built-in supply hooks, "hpEnhanceSuppliesFunc" and
// "hpm277EnhanceSuppliesFunc", and back; "" / null for unknown ones.
std::string HookName(devices::SupplyHook hook);
devices::SupplyHook HookByName(const std::string& name);
// The maker a supply hook is for, as findings name it: "HP"; "Vendor" for a
// hook that is not built in.
std::string HookVendor(devices::SupplyHook hook);

// The counter groups, with the names shown to users.
enum class CounterGroup { kTotalOutput, kPrint, kCopy, kScan, kFaxSent, kDevice };
const char* GroupName(CounterGroup group);  // "totalOutput", ... "device"

// One counter of a compiled definition.
struct CounterSpec {
  CounterGroup group;
  std::string name;   // "total", "color", ... or the vendor label
  std::string field;  // where it is written: "counters.print.color",
                      // "counters.print.vendor[0]" (for error texts)
  std::string unit;   // "pages", "sheets", "jobs", "times"
  bool vendor = false;
  Expression expression;
};

// One information item of a compiled definition.
struct InfoSpec {
  std::string key;    // "modelName", "firmware", "memorySizeKb",
                      // "serialNumber"
  std::string field;  // "info.modelName"
  ObjectReference item;
};

struct CompiledDefinition {
  Definition definition;
  // False when only the patterns were compiled (CompileMatchers): enough to
  // choose a definition; Compile the chosen one before reading with it.
  bool complete = false;
  std::shared_ptr<const RE2> make;   // null when the definition has none
  std::shared_ptr<const RE2> model;  // likewise
  // The objects the definition's supply hook reads; null when it has none.
  devices::SupplyHookObjects hook_objects = nullptr;
  std::vector<TableDef> tables;
  std::vector<CounterSpec> counters;  // in definition order
  std::vector<InfoSpec> info;         // only the items the definition names
  // Every object the counters and information items read, each once, in
  // order of first use; and the ids of the tables the counters read.
  std::vector<std::string> object_ids;
  std::vector<std::string> table_ids;

  const std::string& name() const { return definition.def.Name; }
  const TableDef* FindTable(const std::string& id) const;
};

// Parses every pattern, table definition, expression and information item of
// `d` and checks that each table reference fits the definition's tables.
// Errors name the field and what is wrong:
//   "make: pattern does not compile: missing ): (?i)HP("
//   "counters.print.color: unexpected ')' at 12"
//   "counters.totalOutput.total: [PaperCount/Type=17/Value]: no table
//    PaperCount in the definition"
//   "tables[1]: malformed table definition: \"...\""
//   "info.serialNumber: malformed information item \"...\""
//   "supply hook: the objects it reads are not declared"
Result<CompiledDefinition> Compile(const Definition& d);

// Compiles only the make and model patterns and finds the supply hook's
// object list, which is all that choosing a definition and reading its
// supplies need; a program that reads one device compiles the rest of the
// chosen definition alone. Errors as Compile's for "make", "model" and the
// hook.
Result<CompiledDefinition> CompileMatchers(const Definition& d);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_DEFINITION_H_
