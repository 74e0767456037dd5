// Pieces that only the two HP supply hooks share (device_def_hp.cc, which
// defines them, and device_def_hpm277.cc). Internal to the vendor files.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_HP_SHARED_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_HP_SHARED_H_

#include <cstdint>
#include <string>

#include "connector/snmpcollector/devices/vendor_lookup.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::snmpcollector::devices {

// The pages-remaining object of supply or colorant `index`.
std::string hpPagesRemainingOID(int index);
// The number to store from a pages-remaining lookup; logs its failure.
int64_t hpStoredPagesRemaining(const Lookup<int64_t>& pages);
// The serial-number object of colorant `colorant_index`.
std::string hpSerialOID(int colorant_index);
// The serial number of colorant `colorant_index`; "" on failure, logged.
std::string hpReadSerial(snmp::SnmpHandle& handle, int colorant_index);

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDORS_HP_SHARED_H_
