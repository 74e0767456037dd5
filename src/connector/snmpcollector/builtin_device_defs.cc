/*
 * Calls one maker function for each definition and appends the result to a vector, so the order of
 * the function list is the order in which callers see the definitions.
 */
#include "connector/snmpcollector/builtin_device_defs.h"

namespace tallyjet::snmpcollector {

std::vector<DeviceDef> builtinDeviceDefs() {
  std::vector<DeviceDef> defs;
  for (DeviceDef (*make)() : {
           canonDeviceDef,
           defaultDeviceDef,
           hpDeviceDef,
           hpm277DeviceDef,
           konicaDeviceDef,
           kyoceraDeviceDef,
           lexmarkBasicDeviceDef,
           lexmarkStandardDeviceDef,
           ricohDeviceDef,
           risoDeviceDef,
           samsungDeviceDef,
           sharpDeviceDef,
           toshibaDeviceDef,
           xeroxDeviceDef,
       }) {
    defs.push_back(make());
  }
  return defs;
}

}  // namespace tallyjet::snmpcollector
