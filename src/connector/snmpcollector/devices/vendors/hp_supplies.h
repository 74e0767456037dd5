// HP supply enrichment: the lookups and hooks that add HP-specific data
// (part number, pages remaining, serial number, manufacturer, install date)
// to Supply records.
//
//   std::vector<Supply> supplies = ...;        // built by the consumer
//   hpEnhanceSuppliesFunc(handle, supplies);   // one Get per lookup
//   std::vector<std::string> asked = hpSupplyHookObjects(supplies);
//
// hpEnhanceSuppliesFunc, for each supply in list order: PartNo from the
// Description; PagesRemaining from ...10.5.1.1.<supply index>.0; then, when
// the supply has a colorant index n: Serial from ...10.1.1.3.n.0,
// Manufacturer (spaces trimmed) from ...10.1.1.20.n.0 and InstallTime from
// ...10.1.1.8.n.0 (all under .1.3.6.1.4.1.11.2.3.9.4.2.1.4.1).
// hpm277EnhanceSuppliesFunc: PartNo; then, only with a colorant index n,
// PagesRemaining from ...10.5.1.1.n.0 and Serial.
//
// A failed lookup never stops a hook: it writes one ERROR log line and the
// field gets the failure value (-5 pages, empty serial and manufacturer,
// "0001-01-01T00:00:00Z" install time). The lines:
//   "Fail to get the pages remaining: <error>"
//   "Fail to get the serial number: <error>"
//   "Fail to get the manufacturer name: <error>"
//   "Fail to get the install date: <error>"
//   "Unexpected install date format: <date reader's error>"
// A device without a pages-remaining value (Null, NoSuchObject,
// NoSuchInstance) gives -4 and no log line.
//
// Defined in device_def_hp.cc (the HP lookups and hpEnhanceSuppliesFunc) and
// device_def_hpm277.cc (the M277 copies and hpm277EnhanceSuppliesFunc); the
// pieces both hooks share are declared in hp_shared.h.
//
// Everything here runs on the caller's thread, one Get at a time, through
// the handle it is given; nothing keeps state.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_HP_SUPPLIES_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_HP_SUPPLIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connector/snmpcollector/devices/device_def.h"
#include "connector/snmpcollector/devices/supply.h"
#include "connector/snmpcollector/devices/vendor_lookup.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::snmpcollector::devices {

// Pages remaining when the device has no such value, and when the lookup
// failed.
inline constexpr int64_t kPagesRemainingMissing = -4;
inline constexpr int64_t kPagesRemainingFailed = -5;

// The part number at the end of a supply description: a trailing
// "110V-<word>, 220V-<word>" pair as one text, else the last run of ASCII
// letters, digits and underscores; empty when the description ends in any
// other printable character. Trailing characters outside printable ASCII
// (NULs, for one) are ignored.
std::string hpExtractPartNo(std::string_view description);
std::string hpm277ExtractPartNo(std::string_view description);

// Gets `oid`: an Integer gives its value; Null, NoSuchObject and
// NoSuchInstance give kPagesRemainingMissing without error; any other type
// gives kPagesRemainingFailed with "unexpected PDU type <tag>: OID=<oid>";
// a failed request gives kPagesRemainingFailed with its error.
Lookup<int64_t> hpGetPagesRemaining(snmp::SnmpHandle& handle,
                                    const std::string& oid);
Lookup<int64_t> hpm277GetPagesRemaining(snmp::SnmpHandle& handle,
                                        const std::string& oid);

// Gets `oid`: an OctetString gives its bytes with every byte outside
// printable ASCII removed; any other type gives "" with
// "unexpected PDU type <tag>: OID=<oid>"; a failed request gives "" with its
// error.
Lookup<std::string> hpGetMIBAsString(snmp::SnmpHandle& handle,
                                     const std::string& oid);

// The hooks. Each updates `supplies` in place and returns it.
std::vector<Supply>& hpEnhanceSuppliesFunc(snmp::SnmpHandle& handle,
                                           std::vector<Supply>& supplies);
std::vector<Supply>& hpm277EnhanceSuppliesFunc(snmp::SnmpHandle& handle,
                                               std::vector<Supply>& supplies);

// The objects each hook Gets for `supplies`, as data: exactly the lookups
// described above.
std::vector<std::string> hpSupplyHookObjects(const std::vector<Supply>& supplies);
std::vector<std::string> hpm277SupplyHookObjects(
    const std::vector<Supply>& supplies);

// The object list of the built-in hook `hook`; null for any other hook, and
// for none.
SupplyHookObjects HookObjectsOf(SupplyHook hook);

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_HP_SUPPLIES_H_
