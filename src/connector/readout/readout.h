// ReadDevice: one printer's readout: the status, the definition chosen for
// it, its information items, page counters and supplies, in a Readout
// record (readout_record.h).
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/readout_record.h"
#include "utils/result.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/usm_user.h"
#include "utils/snmp/version_choice.h"

namespace tallyjet::readout {

struct ReadOptions {
  std::string target;
  std::string community{snmp::kDefaultCommunity};
  std::chrono::nanoseconds timeout = snmp::kReadRequestTimeout;
  int retries = snmp::kDefaultRetries;
  snmp::VersionChoice version = snmp::VersionChoice::kAuto;
  // Whom a v3 readout speaks as; needed with version kV3.
  std::shared_ptr<const snmp::UsmUser> user = nullptr;
  // When set, this definition is used without selection.
  std::optional<std::string> definition;
};

// Errors: ForcedDefinition's (definition_choice.h) for options.definition
// (nothing sent), the connect error, or the session's.
Result<Readout> ReadDevice(const ReadOptions& options,
                           const std::vector<CompiledDefinition>& defs);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_H_
