// The two forms of a readout: one JSON object, and the text a person reads
// in a terminal.
//
//   std::string json = ReadoutJson(readout);   // one line, no line feed
//   std::string text = ReadoutText(readout);   // lines, each with a line feed
//
// JSON: {"target", "address", "snmpVersion", "sysDescr", "hrDeviceDescr",
// "definition", "status", "info", "counters", "supplies", "errors"}; counters
// as {"group", "name", "unit", "vendor", "value"}, with "fromDefaults": true
// after the value of a counter its defaults alone made (evaluate.h; the key
// is left out for every other); supplies as the supply record's own keys
// with "index", "class" and "percent" (left out when it cannot be computed);
// errors as {"what", "error"}. Device text that is not UTF-8 is written with
// U+FFFD in place of each bad byte.
//
// Text: device facts, the status words, a counters table, the counters made
// by defaults alone in a table of their own under "From defaults only:", and
// a supplies table with a bar per percentage. Device text shows only
// printable ASCII (everything else as "?"), so no device can move the
// cursor, ring the bell or break a table row.
//
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_READOUT_FORMAT_H_
#define TALLYJET_CONNECTOR_READOUT_READOUT_FORMAT_H_

#include <string>

#include "connector/readout/readout_record.h"

namespace tallyjet::readout {

std::string ReadoutJson(const Readout& r);
std::string ReadoutText(const Readout& r);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_FORMAT_H_
