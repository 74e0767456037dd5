/*
 * Gathers the definitions by calling a list of maker functions in turn and appending what each
 * returns. A maker left out of the list is never called, and the list's order is the result's
 * order.
 */
#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

std::vector<DeviceDef> BuiltinDeviceDefs() {
  std::vector<DeviceDef> defs;
  for (DeviceDef (*make)() : {
           CanonDeviceDef,
           DefaultDeviceDef,
           HpDeviceDef,
           Hpm277DeviceDef,
           KonicaDeviceDef,
           KyoceraDeviceDef,
           LexmarkBasicDeviceDef,
           LexmarkStandardDeviceDef,
           RicohDeviceDef,
           RisoDeviceDef,
           SamsungDeviceDef,
           SharpDeviceDef,
           ToshibaDeviceDef,
           XeroxDeviceDef,
       }) {
    defs.push_back(make());
  }
  return defs;
}

}  // namespace tallyjet::snmpcollector::devices
