// HP Color LaserJet Pro MFP M277 and its relatives: the
// "device_def_hpm277" definition, read from HP's private engine counters,
// with its probe and supply hook.

#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "connector/snmpcollector/devices/vendors/hp_shared.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::snmpcollector::devices {

// Reads single objects, without a table. The duplex object counts two-sided sheets, so with 100
// pages and a duplex count of 30, Duplex is 60 and Sheets is 100 - 60 + 30 = 70. The two Copy
// vendor rows read the same objects that Scan.Total subtracts: 50 flatbed and 200 feeder images,
// less 30 and 20 scanned for copies, leave 200.
DeviceDef Hpm277DeviceDef() {
  // Make is the same pattern as in HpDeviceDef, so VerifyFunc is what separates this family from
  // other HP devices.
  return DeviceDef{
      .Name = "device_def_hpm277",
      .Make = "(?i)HP",
      .Counters =
          {
              .TotalOutput =
                  {
                      .Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0}",
                      .Color = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0}",
                      .Grayscale = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0}",
                      .Duplex = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2",
                      .Sheets =
                          "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0} "
                          "- ({.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2) "
                          "+{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0}",
                  },
              .Copy =
                  {
                      .Vendor =
                          {
                              {"Copy Flatbed Images Scanned", kPages,
                               "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}"},
                              {"Copy ADF Images Scanned", kPages,
                               "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0}"},
                          },
                  },
              .Scan =
                  {
                      .Total =
                          "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0} "
                          "+ {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0} "
                          "- {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0} "
                          "- {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}",
                  },
          },
      .Info =
          {
              .FirmwareMib = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.5.0",
              .MemorySizeKb = ".1.3.6.1.2.1.25.2.2.0",
          },
      .VerifyFunc = hpm277VerifyFunc,
      .EnhanceSuppliesFunc = hpm277EnhanceSuppliesFunc,
  };
}

// The engine's total page count, which the definition's TotalOutput reads:
// a device of this family has it, other HP devices report it missing.
constexpr snmp::Asn1BER kHpm277Absent[] = {snmp::Asn1BER::kNoSuchObject,
                                           snmp::Asn1BER::kNoSuchInstance};
// The object must stay the one TotalOutput.Total reads, so that a yes means the counter is there.
// TypeProbe holds only a view of the tag array, which therefore has to live as long as the probe;
// both are at namespace scope.
constexpr TypeProbe kHpm277Probe{".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0",
                                 kHpm277Absent};

// Costs one Get. A failed request returns its error, which is distinct from a plain no.
Result<bool> hpm277VerifyFunc(snmp::SnmpHandle& handle) {
  return VerifyByType(handle, kHpm277Probe);
}

std::string hpm277ExtractPartNo(std::string_view description) {
  return hpExtractPartNo(description);
}

// Missing and failed lookups give the same special values as in the general HP lookup, so
// hpStoredPagesRemaining can handle both families.
Lookup<int64_t> hpm277GetPagesRemaining(snmp::SnmpHandle& handle,
                                        const std::string& oid) {
  return hpGetPagesRemaining(handle, oid);
}

// Unlike the general HP hook, this family keeps its pages remaining per
// colorant, so a supply without a colorant gets nothing but its part number.
std::vector<Supply>& hpm277EnhanceSuppliesFunc(snmp::SnmpHandle& handle,
                                               std::vector<Supply>& supplies) {
  for (Supply& supply : supplies) {
    supply.PartNo = hpm277ExtractPartNo(supply.Description);
    if (supply.oidColorantIndex == 0) continue;
    // The colorant index goes where the general hook passes the supply index. With the serial
    // below, that makes two requests for each supply with a colorant.
    supply.PagesRemaining = hpStoredPagesRemaining(hpm277GetPagesRemaining(
        handle, hpPagesRemainingOID(supply.oidColorantIndex)));
    supply.Serial = hpReadSerial(handle, supply.oidColorantIndex);
  }
  return supplies;
}

// Must match the requests of hpm277EnhanceSuppliesFunc in objects and order. Four supplies with
// colorants and one without give 4 * 2 = 8 objects; the one without adds none, since its part
// number comes from the description alone.
std::vector<std::string> hpm277SupplyHookObjects(
    const std::vector<Supply>& supplies) {
  std::vector<std::string> oids;
  for (const Supply& supply : supplies) {
    if (supply.oidColorantIndex == 0) continue;
    oids.push_back(hpPagesRemainingOID(supply.oidColorantIndex));
    oids.push_back(hpSerialOID(supply.oidColorantIndex));
  }
  return oids;
}

}  // namespace tallyjet::snmpcollector::devices
