// The verify probes of the built-in definitions. Each gets one object and
// answers from its type tag alone; each is data (a TypeProbe, which the
// readout asks in its own requests) and the function that runs it:
//
//   probe              object                                   no for
//   hpm277VerifyFunc   .1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0    NoSuchObject,
//                                                               NoSuchInstance
//   lexmarkVerifyFunc  .1.3.6.1.4.1.641.6.4.1.1.1.2.1.1         NoSuchObject
//   xeroxVerifyFunc    .1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1    NoSuchObject
//
// Every other tag, EndOfMibView and Null included, answers yes. A failed
// request answers no with the request's error, and a response without
// variables answers no with "no variable in the response: OID=<oid>".
//
//   Result<bool> yes = lexmarkVerifyFunc(handle);
//   if (yes.ok() && *yes) ...
//   const TypeProbe* p = ProbeData(d.VerifyFunc);   // its object and tags
//
// Each is defined beside its definition: device_def_hpm277.cc,
// device_def_lexmark.cc and device_def_xerox.cc. One Get on the caller's
// thread; no state.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_VENDOR_PROBES_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_VENDOR_PROBES_H_

#include "connector/snmpcollector/devices/device_def.h"
#include "connector/snmpcollector/devices/vendor_lookup.h"
#include "utils/result.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::snmpcollector::devices {

Result<bool> hpm277VerifyFunc(snmp::SnmpHandle& handle);
Result<bool> lexmarkVerifyFunc(snmp::SnmpHandle& handle);
Result<bool> xeroxVerifyFunc(snmp::SnmpHandle& handle);

extern const TypeProbe kHpm277Probe;
extern const TypeProbe kLexmarkProbe;
extern const TypeProbe kXeroxProbe;

// The data of the built-in probe function `func`; null for any other
// function, and for none.
const TypeProbe* ProbeData(VerifyProbe func);

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_VENDOR_PROBES_H_
