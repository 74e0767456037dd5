/*
 * Looks objects and tables up through one shared helper, which turns an absent entry and a stored
 * request failure alike into an error result.
 */
#include "connector/readout/readings.h"

namespace tallyjet::readout {

namespace {

template <typename T>
Result<const T*> Find(const std::map<std::string, Result<T>, std::less<>>& m,
                      std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) return Error("not fetched");
  if (!it->second.ok()) return it->second.error();
  // Points into the map itself, so erasing or replacing the entry ends the pointer's use.
  return &it->second.value();
}

}  // namespace

Result<const snmp::SnmpPDU*> FetchedData::Object(std::string_view oid) const {
  return Find(objects, oid);
}

Result<const WalkedTable*> FetchedData::Table(std::string_view id) const {
  return Find(tables, id);
}

}  // namespace tallyjet::readout
