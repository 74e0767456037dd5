/*
 * Turns definitions into the JSON of the definitions file or into a listing for people. Both start
 * from the uncompiled Definition, and both take the probe from ProbeOf and the hook from HookName;
 * only the listing compiles, to count counters or show why it cannot. The JSON is built bottom up,
 * with empty parts dropped at each level, and ordered_json keeps keys in the order they are
 * inserted, so the order of the statements here is the order in the output.
 */
#include "connector/readout/definitions_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "connector/readout/definitions_form.h"
#include "utils/quote.h"

namespace tallyjet::readout {
namespace {

using Json = nlohmann::ordered_json;

// Adds the list to *out under `key`. An empty list returns before the index operator runs, because
// merely indexing would create the key and leave a null in the output.
void WriteVendor(const std::vector<devices::counterDefVendor>& list,
                 const char* key, Json* out) {
  if (list.empty()) return;
  Json& array = (*out)[key] = Json::array();
  for (const devices::counterDefVendor& k : list) {
    Json entry = Json::object();
    if (!k.Name.empty()) entry["name"] = k.Name;
    entry["unit"] = k.Type.str();
    if (!k.Expression.empty()) entry["expression"] = k.Expression;
    array.push_back(std::move(entry));
  }
}

// The keys and their order come from Fields<Record>, so a new text field is added there and not
// here. Records without a Vendor member skip the vendor call at compile time. The result may be an
// empty object, which callers test for and drop.
template <typename Record>
Json WriteFields(const Record& record) {
  Json out = Json::object();
  for (const auto& [name, member] : Fields<Record>::kList) {
    if (!(record.*member).empty()) out[name] = record.*member;
  }
  if constexpr (kHasVendor<Record>) WriteVendor(record.Vendor, "vendor", &out);
  return out;
}

Json WriteDefinition(const Definition& d) {
  const devices::DeviceDef& def = d.def;
  Json out = Json::object();
  out["name"] = def.Name;
  if (!def.Make.empty()) out["make"] = def.Make;
  if (!def.Model.empty()) out["model"] = def.Model;
  if (!def.Counters.SNMPTable.empty()) out["tables"] = def.Counters.SNMPTable;

  Json counters = Json::object();
  ForEachGroup(def.Counters, [&counters](const char* name, const auto& group) {
    Json g = WriteFields(group);
    if (!g.empty()) counters[name] = std::move(g);
  });
  // These are the vendor counters that belong to no group; they sit beside the groups under the
  // same key name that a group uses inside itself.
  WriteVendor(def.Counters.Vendor, "vendor", &counters);
  if (!counters.empty()) out["counters"] = std::move(counters);

  if (Json info = WriteFields(def.Info); !info.empty()) {
    out["info"] = std::move(info);
  }
  if (std::optional<ProbeSpec> probe = ProbeOf(d)) {
    // nlohmann reads a braced list of pairs that each begin with a string as an object, so this
    // gives {"oid": ..., "noWhenTag": [...]} and not nested arrays.
    out["probe"] = Json{{"oid", probe->oid}, {"noWhenTag", probe->no_when_tag}};
  }
  if (std::string hook = HookName(def.EnhanceSuppliesFunc); !hook.empty()) {
    out["supplyHook"] = hook;
  }
  return out;
}

}  // namespace

std::string DefinitionsJson(const std::vector<Definition>& defs) {
  Json out = Json::array();
  for (const Definition& d : defs) out.push_back(WriteDefinition(d));
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw from dump.
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string DefinitionsText(const std::vector<Definition>& defs) {
  size_t width = 0;
  // The longest name has to be known before the first line is formatted, hence two passes over the
  // list.
  for (const Definition& d : defs) width = std::max(width, d.def.Name.size());
  std::string out;
  for (const Definition& d : defs) {
    const Result<CompiledDefinition> c = Compile(d);
    std::string line =
        fmt::format("{:<{}}  make {}  model {}  ", OneLine(d.def.Name), width,
                    Quote(d.def.Make), Quote(d.def.Model));
    line += c.ok() ? fmt::format("{} counter{}", c->counters.size(),
                                 c->counters.size() == 1 ? "" : "s")
                   : "invalid: " + OneLine(c.error().message());
    if (std::optional<ProbeSpec> probe = ProbeOf(d)) {
      line += fmt::format("  probe {}", Quote(probe->oid));
    }
    if (std::string hook = HookName(d.def.EnhanceSuppliesFunc); !hook.empty()) {
      line += "  hook " + hook;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace tallyjet::readout
