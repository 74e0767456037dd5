// The fourteen built-in device definitions, one per printer family or
// counter layout. Each lives in its own device_def_<vendor>.cc beside the
// vendor's probe or hooks.
//
//   for (DeviceDef& def : BuiltinDeviceDefs()) setDeviceDef(std::move(def));
//
// Each function builds a fresh copy of constant data; safe from any thread.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_BUILTIN_DEVICE_DEFS_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_BUILTIN_DEVICE_DEFS_H_

#include <vector>

#include "connector/snmpcollector/devices/device_def.h"

namespace tallyjet::snmpcollector::devices {

DeviceDef CanonDeviceDef();
DeviceDef DefaultDeviceDef();
DeviceDef HpDeviceDef();
DeviceDef Hpm277DeviceDef();
DeviceDef KonicaDeviceDef();
DeviceDef KyoceraDeviceDef();
DeviceDef LexmarkBasicDeviceDef();
DeviceDef LexmarkStandardDeviceDef();
DeviceDef RicohDeviceDef();
DeviceDef RisoDeviceDef();
DeviceDef SamsungDeviceDef();
DeviceDef SharpDeviceDef();
DeviceDef ToshibaDeviceDef();
DeviceDef XeroxDeviceDef();

// All fourteen, in registration order (the order above).
std::vector<DeviceDef> BuiltinDeviceDefs();

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_BUILTIN_DEVICE_DEFS_H_
