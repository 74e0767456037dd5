// Readout: what one readout of a printer found: the device's descriptions
// and the SNMP version that answered, the definition chosen for it, the
// status, its information items, page counters and supplies, and what
// could not be read.
//
//   Result<Readout> r = ReadDevice(options, defs);   // readout.h
//   for (const CounterReading& c : r->counters) ...
//   r->errors          // counters, items or supplies that could not be read
//   r->StatusTold()    // false: no status object answered
//
// A plain record, made by a readout session (readout_session.h) and read by
// its forms (readout_format.h) and the exporter; it sends nothing itself.
#ifndef TALLYJET_CONNECTOR_READOUT_READOUT_RECORD_H_
#define TALLYJET_CONNECTOR_READOUT_READOUT_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/snmpcollector/devices/supply.h"
#include "connector/snmpcollector/mib_data.h"
#include "tjlog/logger.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {

struct CounterReading {
  CounterGroup group;
  std::string name;
  std::string unit;
  bool vendor = false;
  int64_t value = 0;
  // Nothing the expression refers to was read: its defaults alone made the
  // value (evaluate.h). Shown apart, left out of a check's performance data
  // and of the exporter's series unless its module asks for them.
  bool from_defaults = false;
};

struct SupplyReading {
  snmpcollector::devices::Supply supply;
  std::optional<int> percent;
};

struct ReadError {
  std::string what;  // "counters.print.color", "supplies", "info.modelName",
                     // "status" (NoStatusFinding)
  std::string error;
};

// What `read` says among a readout's errors when neither status object
// answered (Readout::StatusTold), and `check` after "no printer status: ".
inline ReadError NoStatusFinding() {
  return {"status", "neither hrDeviceStatus nor hrPrinterStatus answered"};
}

struct Readout {
  std::string target;
  std::string address;
  snmp::SnmpVersion version = snmp::SnmpVersion::kV2c;
  // In v3: whom the readout spoke as, and at what security level.
  std::string user;
  std::string security_level;
  std::string sys_descr;
  std::string hr_device_descr;
  std::string definition;
  snmpcollector::MibData status;
  // Whether hrDeviceStatus and hrPrinterStatus came back with a value (a
  // value of the wrong type too: the status decoder logs it). An object the
  // agent lacks leaves its word at the default "unknown", which a printer
  // may also say of itself.
  bool device_status_answered = false;
  bool printer_status_answered = false;
  // Only the items the definition names and that were read, in the order
  // modelName, firmware, memorySizeKb, serialNumber.
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<CounterReading> counters;
  std::vector<SupplyReading> supplies;
  std::vector<ReadError> errors;
  int requests = 0;  // SNMP requests sent (hooks and probes included)
  // The lines the definition's supply hook logged, held for the driver:
  // the exporter writes them (at DEV), read and check say them as findings
  // (hook_findings.h) and write them only at DEV; and the hook's maker.
  std::vector<tjlog::HeldLine> hook_log;
  std::string hook_vendor;

  // With neither status object answered, the status words are defaults
  // only and the printer's state cannot be told: an agent that is no
  // printer, or one that hides its Host Resources objects. One of the two
  // is enough.
  bool StatusTold() const {
    return device_status_answered || printer_status_answered;
  }
};

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_RECORD_H_
