/*
 * Packs a device's status objects, the remembered hook objects and the first rows of its supply
 * walk into one GetBulk, then takes the answer apart again. FirstRequest() and Split() agree by
 * position alone: status names first, then Riders(), then the walk's columns. What an earlier
 * probe left in `recalled_` sizes the request and picks the riders, and Learnt() makes the memo
 * for the next probe. A refusal noted by Split() reaches that memo only if Learnt() is called
 * afterwards.
 */
#include "connector/readout/supplies_plan.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "connector/snmpcollector/mib_data.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::readout {

// Mixing in shifted bits makes the order of the two texts count and keeps equal texts from
// cancelling to 0, as a bare XOR would. std::hash promises equal results only within one run of
// the program, so the value is not one to store beyond it.
uint64_t DescriptionsHash(std::string_view sys_descr,
                          std::string_view hr_device_descr) {
  const uint64_t a = std::hash<std::string_view>{}(sys_descr);
  const uint64_t b = std::hash<std::string_view>{}(hr_device_descr);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

int SuppliesPlan::FirstRows() const {
  if (!recalls_) return kSupplyRows;
  // One row more than last time lets each column run past its end in the same request: 4
  // remembered rows ask for 5. The cap keeps the result at 10001 or less.
  return static_cast<int>(std::min<size_t>(recalled_.walked_rows, kMaxWalkRows) + 1);
}

const CompiledDefinition* SuppliesPlan::RecalledDefinition(
    uint64_t descriptions) const {
  return recalled_.descriptions == descriptions ? recalled_.definition : nullptr;
}

const std::vector<std::string>& SuppliesPlan::Riders() const {
  static const std::vector<std::string> none;
  const std::vector<std::string>* recalled = recalled_.hook_objects.get();
  if (recalled == nullptr || recalled_.hook_objects_refused ||
      recalled->size() > static_cast<size_t>(snmp::kMaxOidsPerRequest)) {
    // An empty list also stands for one refused before or too long for a request.
    return none;
  }
  return *recalled;
}

SnmpRequest SuppliesPlan::FirstRequest(SnmpRequest walk) const {
  static const std::vector<std::string> before = [] {
    std::vector<std::string> names;
    for (const std::string& oid : snmpcollector::MibDataOids()) {
      names.push_back(NameBefore(oid));
    }
    return names;
  }();
  const std::vector<std::string>& riders = Riders();
  std::vector<std::string> oids;
  oids.reserve(before.size() + riders.size() + walk.oids.size());
  oids.insert(oids.end(), before.begin(), before.end());
  for (const std::string& oid : riders) oids.push_back(NameBefore(oid));
  oids.insert(oids.end(), std::make_move_iterator(walk.oids.begin()),
              std::make_move_iterator(walk.oids.end()));
  walk.oids = std::move(oids);
  walk.non_repeaters = static_cast<int>(before.size() + riders.size());
  return walk;
}

SuppliesPlan::FirstAnswer SuppliesPlan::Split(snmp::SnmpPacket answer) {
  const std::vector<std::string>& oids = snmpcollector::MibDataOids();
  const std::vector<std::string>& riders = Riders();
  const size_t leading = oids.size() + riders.size();
  FirstAnswer out;
  if (answer.ErrorStatus != 0 || answer.Variables.size() < leading) {
    // Blames the riders only if the request carried some.
    riders_refused_ = !riders.empty();
    return out;  // everything to be asked apart
  }
  snmp::SnmpPacket status;
  for (size_t i = 0; i < oids.size(); ++i) {
    std::optional<snmp::SnmpPDU> v =
        GetFromNext(oids[i], std::move(answer.Variables[i]));
    // Status is all or nothing: one undecided object leaves `out.status` unset, while an undecided
    // rider is merely missing from `out.hook`.
    if (!v) break;
    status.Variables.push_back(std::move(*v));
  }
  if (status.Variables.size() == oids.size()) out.status = std::move(status);
  for (size_t i = 0; i < riders.size(); ++i) {
    std::optional<snmp::SnmpPDU> v =
        GetFromNext(riders[i], std::move(answer.Variables[oids.size() + i]));
    if (v) out.hook.insert_or_assign(riders[i], std::move(*v));
  }
  if (answer.Variables.size() == leading) return out;  // no room for rows
  answer.Variables.erase(
      answer.Variables.begin(),
      answer.Variables.begin() + static_cast<std::ptrdiff_t>(leading));
  out.rows = std::move(answer);
  return out;
}

PrinterMemo SuppliesPlan::Learnt(
    uint64_t descriptions, const CompiledDefinition* chosen, size_t walked_rows,
    const std::vector<std::string>& hook_objects) const {
  std::shared_ptr<const std::vector<std::string>> list;
  if (!hook_objects.empty()) {
    // An unchanged list is shared with the old memo rather than copied.
    list = recalled_.hook_objects != nullptr &&
                   *recalled_.hook_objects == hook_objects
               ? recalled_.hook_objects
               : std::make_shared<const std::vector<std::string>>(hook_objects);
  }
  // Once set, the refusal passes from memo to memo, so riders stay off.
  return {.descriptions = descriptions,
          .definition = chosen,
          .walked_rows = walked_rows,
          .hook_objects = std::move(list),
          .hook_objects_refused = recalled_.hook_objects_refused || riders_refused_};
}

}  // namespace tallyjet::readout
