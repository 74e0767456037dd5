// The fourteen built-in device definitions, one per printer family or
// counter layout. Each lives in its own device_def_<vendor>.cc beside the
// vendor's probe or hooks.
//
//   for (DeviceDef& def : builtinDeviceDefs()) setDeviceDef(std::move(def));
//
// Each function builds a fresh copy of constant data; safe from any thread.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_BUILTIN_DEVICE_DEFS_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_BUILTIN_DEVICE_DEFS_H_

#include <vector>

#include "connector/snmpcollector/device_def.h"

namespace tallyjet::snmpcollector {

DeviceDef canonDeviceDef();
DeviceDef defaultDeviceDef();
DeviceDef hpDeviceDef();
DeviceDef hpm277DeviceDef();
DeviceDef konicaDeviceDef();
DeviceDef kyoceraDeviceDef();
DeviceDef lexmarkBasicDeviceDef();
DeviceDef lexmarkStandardDeviceDef();
DeviceDef ricohDeviceDef();
DeviceDef risoDeviceDef();
DeviceDef samsungDeviceDef();
DeviceDef sharpDeviceDef();
DeviceDef toshibaDeviceDef();
DeviceDef xeroxDeviceDef();

// All fourteen, in registration order (the order above).
std::vector<DeviceDef> builtinDeviceDefs();

}  // namespace tallyjet::snmpcollector

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_BUILTIN_DEVICE_DEFS_H_
