// ReadDevice: one printer's readout: the status, the definition chosen for
// it, its information items, page counters and supplies; and the Readout
// record that holds it.
//
//   ReadOptions o{.target = "printer.example"};
//   Result<Readout> r = ReadDevice(o, compiled_definitions);
//   if (!r.ok()) ...   // the printer could not be read at all
//   r->errors          // counters, items or supplies that could not be read
//
// ReadDevice drives a ReadoutSession (readout_session.h, which describes the
// requests) over a UDP client of its own, on the caller's thread. The
// definitions are tried in the order given.
#ifndef TALLYJET_CONNECTOR_READOUT_READOUT_H_
#define TALLYJET_CONNECTOR_READOUT_READOUT_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/snmpcollector/devices/supply.h"
#include "connector/snmpcollector/mib_data.h"
#include "utils/result.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/snmp_handle.h"
#include "utils/snmp/version_choice.h"

namespace tallyjet::readout {

struct ReadOptions {
  std::string target;
  std::string community{snmp::kDefaultCommunity};
  std::chrono::nanoseconds timeout = snmp::kReadRequestTimeout;
  int retries = snmp::kDefaultRetries;
  snmp::VersionChoice version = snmp::VersionChoice::kAuto;
  // When set, this definition is used without selection.
  std::optional<std::string> definition;
};

struct CounterReading {
  CounterGroup group;
  std::string name;
  std::string unit;
  bool vendor = false;
  int64_t value = 0;
};

struct SupplyReading {
  snmpcollector::devices::Supply supply;
  std::optional<int> percent;
};

struct ReadError {
  std::string what;   // "counters.print.color", "supplies", "info.modelName"
  std::string error;
};

struct Readout {
  std::string target;
  std::string address;
  snmp::SnmpVersion version = snmp::SnmpVersion::kV2c;
  std::string sys_descr;
  std::string hr_device_descr;
  std::string definition;
  snmpcollector::MibData status;
  // Only the items the definition names and that were read, in the order
  // modelName, firmware, memorySizeKb, serialNumber.
  std::vector<std::pair<std::string, std::string>> info;
  std::vector<CounterReading> counters;
  std::vector<SupplyReading> supplies;
  std::vector<ReadError> errors;
  int requests = 0;  // SNMP requests sent (hooks and probes included)
};

// The definitions that may read a device, from its two descriptions: the
// candidates are the definitions, in order, but "device_def_default", whose
// make pattern (when set) finds a match in sysDescr or in hrDeviceDescr and
// whose model pattern (when set) does too. `probed` holds the candidates
// with a probe, in order; `unprobed` the first without one; `fallback` the
// "device_def_default" definition. Pointers into `defs`; null when none.
// A session (readout_session.h) asks the probed candidates' probes in order
// and takes the first that answers yes; else `unprobed`; else `fallback`.
struct Candidates {
  std::vector<const CompiledDefinition*> probed;
  const CompiledDefinition* unprobed = nullptr;
  const CompiledDefinition* fallback = nullptr;
};
Candidates FindCandidates(const std::vector<CompiledDefinition>& defs,
                          const std::string& sys_descr,
                          const std::string& hr_device_descr);

// The definition of `defs` named `name`, which a read then uses without
// choosing. Error: "unknown definition \"<name>\"".
Result<const CompiledDefinition*> ForcedDefinition(
    const std::vector<CompiledDefinition>& defs, const std::string& name);

// Errors: ForcedDefinition's for options.definition (nothing sent), the
// connect error, or the session's.
Result<Readout> ReadDevice(const ReadOptions& options,
                           const std::vector<CompiledDefinition>& defs);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_H_
