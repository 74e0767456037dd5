/*
 * Holds the one list of device definitions and turns counter labels into identifiers. setDeviceDef
 * checks a new name against the list before it appends, and DeviceDefs hands out the same list as
 * const.
 */
#include "connector/snmpcollector/devices/device_def.h"

#include <utility>

#include "utils/fatal_stop.h"

namespace tallyjet::snmpcollector::devices {
namespace {

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Never destroyed: a task still running at exit may read it.
std::vector<DeviceDef>& Registry() {
  static auto* defs = new std::vector<DeviceDef>();
  return *defs;
}

}  // namespace

std::string counterDefVendor::GetID() const {
  std::string id;
  bool gap = false;
  for (char c : Name) {
    if (!IsAsciiLetterOrDigit(c)) {
      gap = true;
      continue;
    }
    // The underscore waits for the next letter or digit, so a gap at the end is never written, and
    // the empty-id test drops one at the start: "Duplex (sheets)" gives "duplex_sheets".
    if (gap && !id.empty()) id += '_';
    gap = false;
    id += AsciiLower(c);
  }
  return id;
}

void setDeviceDef(DeviceDef def) {
  if (def.Name.empty()) FatalStop("Definition does not have a name!");
  std::vector<DeviceDef>& defs = Registry();
  for (const DeviceDef& known : defs) {
    if (known.Name == def.Name) FatalStop("Duplicate device definition name");
  }
  // Growth may move the elements, so a reference to one definition does not outlive a later
  // registration.
  defs.push_back(std::move(def));
}

const std::vector<DeviceDef>& DeviceDefs() { return Registry(); }

}  // namespace tallyjet::snmpcollector::devices
