// MibData and getMibData: one status snapshot of a printer, read with a
// single SNMP Get of five standard objects and decoded into words.
//
//   Result<MibData> r = getMibData(handle->client(), handle->IP);
//   if (!r.ok()) ...r.error().message()...     // the Get's error, unchanged
//   r->DeviceStatus                            // "running", "down", ...
//
// Decoding never fails a whole snapshot for one bad value: a malformed value
// is logged at ERROR and its field keeps the default; a variable without a
// value is logged at DEV. The log lines, with the device text, the value's
// form name (snmp::FormName) and literal (snmp::Literal):
//   DEV:   "Failed to get the MIB value: device=<device>, OID=<name>"
//          (once per pass, so twice per snapshot)
//   ERROR: "Unexpected length of hrDeviceStatus: <literal>"
//          "Unexpected type of hrDeviceStatus: type=<form> val=<literal>"
//          (and the same two for hrPrinterStatus)
//          "Unexpected type of hrPrinterDetectedErrorState: type=<form> val=<literal>"
//
// Every function here is pure apart from the Get and the log lines, and safe
// from any thread; the tables are constants.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_MIB_DATA_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_MIB_DATA_H_

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/snmp_client.h"

namespace tallyjet::snmpcollector {

// One status snapshot. Equal when all three fields are equal, the error
// names in the same order.
struct MibData {
  std::string DeviceStatus = "unknown";
  std::string PrinterStatus = "unknown";
  std::vector<std::string> PrinterErrorState;  // always present, may be empty
  friend bool operator==(const MibData&, const MibData&) = default;
};

// {"deviceStatus": ..., "printerStatus": ..., "printerErrorState": [...]};
// the list is an array even when empty.
void to_json(nlohmann::json& j, const MibData& m);

// The objects of one snapshot, in request order.
inline constexpr std::string_view kOidSysDescr = ".1.3.6.1.2.1.1.1.0";
inline constexpr std::string_view kOidHrDeviceDescr =
    ".1.3.6.1.2.1.25.3.2.1.3.1";
inline constexpr std::string_view kOidHrDeviceStatus =
    ".1.3.6.1.2.1.25.3.2.1.5.1";
inline constexpr std::string_view kOidHrPrinterStatus =
    ".1.3.6.1.2.1.25.3.5.1.1.1";
inline constexpr std::string_view kOidHrPrinterDetectedErrorState =
    ".1.3.6.1.2.1.25.3.5.1.2.1";

// The five objects above, in request order: what one snapshot asks for.
const std::vector<std::string>& MibDataOids();

// Decodes the response to a Get of MibDataOids(). Variables are matched to
// objects by name, never by position; a later variable of the same object
// overrides an earlier well-formed one. `device` appears only in log lines.
MibData DecodeMibData(const snmp::SnmpPacket& response,
                      std::string_view device);

// Issues one Get of MibDataOids() through `client` and decodes the response
// with DecodeMibData. On failure returns the Get's error unchanged and logs
// nothing.
Result<MibData> getMibData(snmp::SnmpClient& client, std::string_view device);

// True when `description` (sysDescr followed by hrDeviceDescr) names a
// vendor and one of its models whose detected-error octets arrive swapped.
// Case-insensitive substring tests; "x" in a model name is a literal letter.
bool isRequiredByteSwap(std::string_view description);

// The names of the set error bits 0 to 14 of the first two octets (missing
// octets read as zero; with `swap` the two octets trade places), in
// ascending byte-wise order. Bit 15 has no name.
std::vector<std::string> decodePrinterErrorState(std::span<const uint8_t> bytes,
                                                 bool swap);

// The word for an hrDeviceStatus / hrPrinterStatus code; "unknown" for any
// code outside 1 to 5.
std::string decodeDeviceStatus(int64_t code);
std::string decodePrinterStatus(int64_t code);

}  // namespace tallyjet::snmpcollector

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_MIB_DATA_H_
