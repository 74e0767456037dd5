// Information items: where a device definition reads the model name, the
// firmware, the memory size and the serial number, and how they are shown.
//
//   Result<ObjectReference> item =
//   ParseInfoItem("{split(.1.3.6.1.2.1.25.3.2.1.3.1,\";\")}");
//   // fetch item->oid, then:
//   Result<std::string> model = RenderInfo(*item, readings);   // "Xerox C8000"
//
// An item is a bare object identifier (".1.3.6.1.2.1.25.2.2.0") or one
// object reference in braces: "{oid}", "{string(oid)}" or
// "{split(oid,";")}", with an optional integer default. float(...) is for
// counters and is refused here.
//
// Rendering: a number in decimal; text with the bytes outside printable
// ASCII removed and spaces trimmed (variable_value.h); for split, only the
// part before the first ";", trimmed again. A variable without a value takes
// the default in decimal when there is one.
//
// Errors: ParseInfoItem gives "malformed information item \"...\"",
// "malformed object identifier '1..3'",
// "conversion 'float' does not apply to information items" or the object
// reference's parse error; RenderInfo gives "missing {oid}: <reason>" like
// Evaluate (evaluate.h). Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_INFO_ITEM_H_
#define TALLYJET_CONNECTOR_READOUT_INFO_ITEM_H_

#include <string>
#include <string_view>

#include "connector/readout/expression.h"
#include "connector/readout/readings.h"
#include "utils/result.h"

namespace tallyjet::readout {

Result<ObjectReference> ParseInfoItem(std::string_view text);

Result<std::string> RenderInfo(const ObjectReference& item,
                               const Readings& readings);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_INFO_ITEM_H_
