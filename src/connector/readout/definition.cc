/*
 * Turns device definitions from text into checked, ready-to-evaluate form. Compile starts with
 * CompileMatchers for the patterns and the supply hook's objects, then parses the tables, collects
 * the counters, checks them against those tables, and ends with the information items and the
 * probe. The first error stops the work and is returned with the name of its field, so a caller
 * gets either a whole CompiledDefinition or none. The small lookups between them translate hooks,
 * probes and counter groups to and from the names and data that a definitions file can hold.
 */
#include "connector/readout/definition.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "connector/readout/info_item.h"
#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::readout {
namespace {

struct NamedHook {
  const char* name;
  devices::SupplyHook hook;
  const char* vendor;
};

// HookName, HookVendor and HookByName all search this table, so a hook listed here is known to all
// three at once.
constexpr NamedHook kHooks[] = {
    {"hpEnhanceSuppliesFunc", devices::hpEnhanceSuppliesFunc, "HP"},
    {"hpm277EnhanceSuppliesFunc", devices::hpm277EnhanceSuppliesFunc, "HP"},
};

// Collects the counters of a definition in definition order.
class CounterCollector {
 public:
  explicit CounterCollector(std::vector<CounterSpec>* out) : out_(out) {}

  Result<void> Standard(CounterGroup group, const char* name,
                        const std::string& text) {
    // An empty expression means the definition does not have this counter, which is no error; the
    // counter is left out of the list.
    if (text.empty()) return {};
    // The names are wrapped in std::string to compare their characters, not their addresses. Names
    // other than these two, such as "duplex" or "large", count pages.
    const std::string unit = std::string(name) == "sheets" ? "sheets"
                             : std::string(name) == "jobs" ? "jobs"
                                                           : "pages";
    return Add(group, name,
               fmt::format("counters.{}.{}", GroupName(group), name), unit,
               false, text);
  }

  Result<void> Vendor(CounterGroup group,
                      const std::vector<devices::counterDefVendor>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const devices::counterDefVendor& v = list[i];
      // The index is the position in the definition's own list, so the second vendor counter of
      // print is "counters.print.vendor[1]", while one of the device as a whole has no group part:
      // "counters.vendor[1]".
      const std::string field =
          group == CounterGroup::kDevice
              ? fmt::format("counters.vendor[{}]", i)
              : fmt::format("counters.{}.vendor[{}]", GroupName(group), i);
      // Unlike a standard counter, a vendor entry exists only because the definition lists it, so
      // an empty name or expression is an error rather than a skip.
      if (v.Name.empty()) return Error(field + ": counter has no name");
      if (v.Expression.empty()) return Error(field + ": empty expression");
      Result<void> r =
          Add(group, v.Name, field, v.Type.str(), true, v.Expression);
      if (!r.ok()) return r;
    }
    return {};
  }

  template <typename Output>
  Result<void> OutputGroup(CounterGroup g, const Output& o) {
    // Only the first entry spells out std::pair; the list takes its type from it. The pairs hold
    // pointers, so no expression text is copied.
    for (auto [name, text] : {std::pair{"total", &o.Total},
                              {"color", &o.Color},
                              {"grayscale", &o.Grayscale},
                              {"duplex", &o.Duplex},
                              {"large", &o.Large},
                              {"sheets", &o.Sheets},
                              {"jobs", &o.Jobs}}) {
      if (Result<void> r = Standard(g, name, *text); !r.ok()) return r;
    }
    return Vendor(g, o.Vendor);
  }

 private:
  Result<void> Add(CounterGroup group, std::string name, std::string field,
                   std::string unit, bool vendor, const std::string& text) {
    Result<Expression> e = ParseExpression(text);
    // The error text needs the field, which is moved into the spec only after parsing has
    // succeeded.
    if (!e.ok()) return Error(field + ": " + e.error().message());
    out_->push_back(CounterSpec{.group = group,
                                .name = std::move(name),
                                .field = std::move(field),
                                .unit = std::move(unit),
                                .vendor = vendor,
                                .expression = std::move(*e)});
    return {};
  }

  std::vector<CounterSpec>* out_;
};

Result<void> CollectCounters(const devices::CounterDef& c,
                             std::vector<CounterSpec>* out) {
  CounterCollector k(out);
  // r keeps the first error: each later step runs only while r is ok, so the returned error
  // belongs to the earliest bad counter. Counters collected before it stay in the output list.
  Result<void> r = k.OutputGroup(CounterGroup::kTotalOutput, c.TotalOutput);
  if (r.ok()) r = k.OutputGroup(CounterGroup::kPrint, c.Print);
  if (r.ok()) r = k.OutputGroup(CounterGroup::kCopy, c.Copy);
  for (auto [name, text] : {std::pair{"total", &c.Scan.Total},
                            {"color", &c.Scan.Color},
                            {"grayscale", &c.Scan.Grayscale},
                            {"jobs", &c.Scan.Jobs}}) {
    if (r.ok()) r = k.Standard(CounterGroup::kScan, name, *text);
  }
  if (r.ok()) r = k.Vendor(CounterGroup::kScan, c.Scan.Vendor);
  if (r.ok()) r = k.Standard(CounterGroup::kFaxSent, "total", c.FaxSent.Total);
  if (r.ok()) r = k.Standard(CounterGroup::kFaxSent, "jobs", c.FaxSent.Jobs);
  if (r.ok()) r = k.Vendor(CounterGroup::kFaxSent, c.FaxSent.Vendor);
  if (r.ok()) r = k.Vendor(CounterGroup::kDevice, c.Vendor);
  return r;
}

Result<std::shared_ptr<const RE2>> CompilePattern(const char* field,
                                                  const std::string& text) {
  // A null pointer with an ok result means there is no pattern, as distinct from a pattern that
  // fails to compile.
  if (text.empty()) return std::shared_ptr<const RE2>();
  RE2::Options options;
  // RE2 would otherwise log a bad pattern itself; here the caller gets the reason in the returned
  // error.
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(text, options);
  if (!re->ok()) {
    return Error(
        fmt::format("{}: pattern does not compile: {}", field, re->error()));
  }
  return std::shared_ptr<const RE2>(std::move(re));
}

void AddUnique(std::vector<std::string>* list, const std::string& item) {
  // A linear search instead of a set keeps the items in order of first use.
  if (std::find(list->begin(), list->end(), item) == list->end()) {
    list->push_back(item);
  }
}

}  // namespace

std::vector<Definition> BuiltinDefinitions() {
  std::vector<Definition> out;
  for (const devices::DeviceDef& d : devices::DeviceDefs()) {
    out.push_back(Definition{.def = d, .probe = std::nullopt});
  }
  return out;
}

std::optional<ProbeSpec> ProbeOf(const Definition& d) {
  // A declarative probe takes precedence; the built-in function is looked up only without one.
  if (d.probe) return d.probe;
  const devices::TypeProbe* builtin = devices::ProbeData(d.def.VerifyFunc);
  if (builtin == nullptr) return std::nullopt;
  ProbeSpec probe{std::string(builtin->oid), {}};
  for (snmp::Asn1BER tag : builtin->absent) {
    probe.no_when_tag.push_back(static_cast<int>(tag));
  }
  return probe;
}

std::string HookName(devices::SupplyHook hook) {
  for (const NamedHook& h : kHooks) {
    if (h.hook == hook) return h.name;
  }
  return "";
}

std::string HookVendor(devices::SupplyHook hook) {
  for (const NamedHook& h : kHooks) {
    if (h.hook == hook) return h.vendor;
  }
  return "Vendor";
}

devices::SupplyHook HookByName(const std::string& name) {
  for (const NamedHook& h : kHooks) {
    if (name == h.name) return h.hook;
  }
  return nullptr;
}

const char* GroupName(CounterGroup group) {
  switch (group) {
    case CounterGroup::kTotalOutput:
      return "totalOutput";
    case CounterGroup::kPrint:
      return "print";
    case CounterGroup::kCopy:
      return "copy";
    case CounterGroup::kScan:
      return "scan";
    case CounterGroup::kFaxSent:
      return "faxSent";
    case CounterGroup::kDevice:
      return "device";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers that
  // check for it can warn when a new group lacks a case.
  return "device";
}

const TableDef* CompiledDefinition::FindTable(const std::string& id) const {
  for (const TableDef& t : tables) {
    // The pointer leads into the tables vector, so adding a table may invalidate it.
    if (t.id == id) return &t;
  }
  return nullptr;
}

Result<CompiledDefinition> CompileMatchers(const Definition& d) {
  CompiledDefinition c;
  c.definition = d;
  Result<std::shared_ptr<const RE2>> make = CompilePattern("make", d.def.Make);
  if (!make.ok()) return make.error();
  c.make = *make;
  Result<std::shared_ptr<const RE2>> model =
      CompilePattern("model", d.def.Model);
  if (!model.ok()) return model.error();
  c.model = *model;
  if (d.def.EnhanceSuppliesFunc != nullptr) {
    // A list supplied with the definition wins over the one declared for a built-in hook. With
    // neither, compiling fails, so in a compiled definition null hook_objects means that there is
    // no hook.
    c.hook_objects = d.hook_objects != nullptr
                         ? d.hook_objects
                         : devices::HookObjectsOf(d.def.EnhanceSuppliesFunc);
    if (c.hook_objects == nullptr) {
      return Error("supply hook: the objects it reads are not declared");
    }
  }
  return c;
}

Result<CompiledDefinition> Compile(const Definition& d) {
  Result<CompiledDefinition> matchers = CompileMatchers(d);
  if (!matchers.ok()) return matchers.error();
  CompiledDefinition c = std::move(*matchers);
  // Set before the remaining steps, but c leaves this function only once they have all succeeded.
  c.complete = true;
  const devices::DeviceDef& def = d.def;

  for (size_t i = 0; i < def.Counters.SNMPTable.size(); ++i) {
    Result<TableDef> t = ParseTableDef(def.Counters.SNMPTable[i]);
    if (!t.ok()) return Error(fmt::format("tables[{}]: {}", i, t.error().message()));
    // FindTable returns the first match, so a second table with the same id could never be
    // reached. The check comes before the table is added, or it would find itself.
    if (c.FindTable(t->id) != nullptr) {
      return Error(fmt::format("tables[{}]: duplicate table id '{}'", i, t->id));
    }
    c.tables.push_back(std::move(*t));
  }

  if (Result<void> r = CollectCounters(def.Counters, &c.counters); !r.ok()) {
    return r.error();
  }
  // Runs after all tables are parsed, so the order of tables in the definition does not matter to
  // a reference. An object read by several counters is listed once, at its first use.
  for (const CounterSpec& k : c.counters) {
    if (Result<void> r = CheckTableReferences(k.expression, c.tables); !r.ok()) {
      return Error(k.field + ": " + r.error().message());
    }
    for (const std::string& oid : k.expression.object_ids()) {
      AddUnique(&c.object_ids, oid);
    }
    for (const std::string& id : k.expression.table_ids()) {
      AddUnique(&c.table_ids, id);
    }
  }

  for (auto [key, text] : {std::pair{"modelName", &def.Info.ModelName},
                           {"firmware", &def.Info.FirmwareMib},
                           {"memorySizeKb", &def.Info.MemorySizeKb},
                           {"serialNumber", &def.Info.SerialNumber}}) {
    if (text->empty()) continue;
    const std::string field = fmt::format("info.{}", key);
    Result<ObjectReference> item = ParseInfoItem(*text);
    if (!item.ok()) return Error(field + ": " + item.error().message());
    // Must come before the next statement, which moves the item and its oid away. An object that a
    // counter already reads is not added again.
    AddUnique(&c.object_ids, item->oid);
    c.info.push_back(InfoSpec{key, field, std::move(*item)});
  }

  if (d.probe) {
    // The normalized form serves only as a test; the compiled definition keeps the oid as it was
    // written.
    if (!NormalizeOid(d.probe->oid)) {
      return Error(fmt::format("probe.oid: malformed object identifier '{}'",
                               d.probe->oid));
    }
  }
  return c;
}

}  // namespace tallyjet::readout
