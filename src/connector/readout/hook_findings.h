// HookFindings: what a supply hook logged during a readout, said as the
// readout's own findings, one per distinct failure, for a reader who wants
// the answer and not 45 log lines:
//
//   for (ReadError& e : HookFindings("HP", readout.hook_log)) ...
//   // {"supplies", "HP supply details not provided (serial number,
//   //   manufacturer, install date): noSuchObject, 15 supplies"}
//
// A hook's failed lookup is logged as "Fail to get the <detail>: <error>"
// (hp_supplies.h); its error names the object's type tag and object
// ("unexpected PDU type 128: OID=..."), which is said as the tag's name
// ("noSuchObject") so that the same failure of many supplies is one
// finding. Lookups failing the same way are one finding naming each detail
// once, in order, with the number of supplies (the most lines of one
// detail). A line "Unexpected <detail> format: ..." right after a failed
// lookup of that detail is about the empty value the failure left, and is
// not said again. Any other line of the hook is its own finding, the same
// text counted: "HP supply hook: <line>, 2 supplies".
#ifndef TALLYJET_CONNECTOR_READOUT_HOOK_FINDINGS_H_
#define TALLYJET_CONNECTOR_READOUT_HOOK_FINDINGS_H_

#include <string_view>
#include <vector>

#include "connector/readout/readout_record.h"
#include "tjlog/logger.h"

namespace tallyjet::readout {

// `vendor` names the hook's maker ("HP"); the findings are for "supplies".
std::vector<ReadError> HookFindings(std::string_view vendor,
                                    const std::vector<tjlog::HeldLine>& lines);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_HOOK_FINDINGS_H_
