/*
 * Finds a built-in probe's data by comparing function pointers, so a null or unlisted function
 * falls through to null.
 */
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::snmpcollector::devices {

const TypeProbe* ProbeData(VerifyProbe func) {
  if (func == hpm277VerifyFunc) return &kHpm277Probe;
  if (func == lexmarkVerifyFunc) return &kLexmarkProbe;
  if (func == xeroxVerifyFunc) return &kXeroxProbe;
  return nullptr;
}

}  // namespace tallyjet::snmpcollector::devices
