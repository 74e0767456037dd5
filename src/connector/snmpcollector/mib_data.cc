/*
 * Turns the variables of one SNMP response into a MibData. getMibData sends the request and hands
 * a successful response to DecodeMibData, which walks the variables twice: first to join the
 * descriptions and settle the octet order, then to decode the status codes and error bits. The
 * word tables and the model table are constants, so no state passes from one snapshot to the next.
 */
#include "connector/snmpcollector/mib_data.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "tjlog/log.h"

namespace tallyjet::snmpcollector {
namespace {

// Names of the detected-error bits 0 to 14, by bit number.
constexpr std::array<std::string_view, 15> kErrorBitNames = {
    "lowPaper",         "noPaper",           "lowToner",
    "noToner",          "doorOpen",          "jammed",
    "offline",          "serviceRequested",  "inputTrayMissing",
    "outputTrayMissing", "markerSupplyMissing", "outputNearFull",
    "outputFull",       "inputTrayEmpty",    "overduePreventMaint",
};

// Vendors whose devices send the two detected-error octets in swapped order,
// with the models that do so, in test order. Lower case.
struct SwapVendor {
  std::string_view vendor;
  std::vector<std::string_view> models;
};
const std::array<SwapVendor, 1>& SwapTable() {
  static const std::array<SwapVendor, 1> table = {{
      {"samsung", {"scx-6x55x", "scx-6x45", "scx-5835_5935x"}},
  }};
  return table;
}

std::string StatusWord(int64_t code,
                       const std::array<std::string_view, 5>& words) {
  // Keeps the index below within 0 to 4: code 3 reads words[2], while 0, 6 and negative codes
  // never reach the array.
  if (code < 1 || code > 5) return "unknown";
  return std::string(words[static_cast<size_t>(code - 1)]);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes ASCII letters alone, independent of the locale; other bytes pass through as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void LogMissingValue(std::string_view device, const snmp::SnmpPDU& pdu) {
  tjlog::Devf("Failed to get the MIB value: device={}, OID={}", device,
              pdu.Name);
}

// The status code carried by hrDeviceStatus or hrPrinterStatus (`object`),
// or nullopt after logging why there is none.
std::optional<int64_t> StatusCode(const snmp::SnmpValue& value,
                                  std::string_view object) {
  // Any int64 is returned unchecked, since the range test is left to StatusWord. Unsigned values
  // are a separate form and fall through to the type error.
  if (const int64_t* code = std::get_if<int64_t>(&value)) return *code;
  if (const snmp::Bytes* bytes = std::get_if<snmp::Bytes>(&value)) {
    // Big-endian: {0x00, 0x05} gives 5 and {0x01, 0x02} gives 258. The octets are promoted to int,
    // so the product cannot overflow.
    if (bytes->size() == 2) return (*bytes)[0] * 256 + (*bytes)[1];
    tjlog::Errorf("Unexpected length of {}: {}", object, snmp::Literal(value));
    return std::nullopt;
  }
  tjlog::Errorf("Unexpected type of {}: type={} val={}", object,
                snmp::FormName(value), snmp::Literal(value));
  return std::nullopt;
}

}  // namespace

void to_json(nlohmann::json& j, const MibData& m) {
  j = nlohmann::json{
      {"deviceStatus", m.DeviceStatus},
      {"printerStatus", m.PrinterStatus},
      {"printerErrorState", nlohmann::json::array()},
  };
  for (const std::string& name : m.PrinterErrorState) {
    j["printerErrorState"].push_back(name);
  }
}

std::string decodeDeviceStatus(int64_t code) {
  static constexpr std::array<std::string_view, 5> kWords = {
      "unknown", "running", "warning", "testing", "down"};
  return StatusWord(code, kWords);
}

std::string decodePrinterStatus(int64_t code) {
  static constexpr std::array<std::string_view, 5> kWords = {
      "other", "unknown", "idle", "printing", "warmup"};
  return StatusWord(code, kWords);
}

bool isRequiredByteSwap(std::string_view description) {
  // The table is in lower case, so the text must be lowered before the searches below can match.
  const std::string lowered = AsciiLower(description);
  for (const SwapVendor& v : SwapTable()) {
    // Vendor and model are looked for separately, so they may stand apart and in either order, but
    // a model without its vendor does not count.
    if (lowered.find(v.vendor) == std::string::npos) continue;
    for (std::string_view model : v.models) {
      if (lowered.find(model) != std::string::npos) return true;
    }
  }
  return false;
}

std::vector<std::string> decodePrinterErrorState(std::span<const uint8_t> bytes,
                                                 bool swap) {
  // Missing octets are filled in before the swap, so a lone 0x80 with `swap` lands in the second
  // place and reads as bit 8, inputTrayMissing.
  const uint8_t first = bytes.size() >= 1 ? bytes[0] : 0;
  const uint8_t second = bytes.size() >= 2 ? bytes[1] : 0;
  // A bit string puts bit 0 in the most significant bit of its first octet.
  const uint8_t low = swap ? second : first;    // bits 0 to 7
  const uint8_t high = swap ? first : second;   // bits 8 to 15
  const unsigned bits = (static_cast<unsigned>(low) << 8) | high;
  std::vector<std::string> names;
  for (size_t bit = 0; bit < kErrorBitNames.size(); ++bit) {
    // 0x8000 >> bit picks bits from the most significant end. {0x08, 0x00} gives 0x0800, which is
    // bit 4, doorOpen; swapped it gives 0x0008, which is bit 12, outputFull.
    if (bits & (0x8000u >> bit)) names.emplace_back(kErrorBitNames[bit]);
  }
  // Bit order is not name order: bits 1 and 8 are collected as noPaper, inputTrayMissing and leave
  // here the other way round.
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string>& MibDataOids() {
  static const std::vector<std::string> oids = {
      std::string(kOidSysDescr),
      std::string(kOidHrDeviceDescr),
      std::string(kOidHrDeviceStatus),
      std::string(kOidHrPrinterStatus),
      std::string(kOidHrPrinterDetectedErrorState),
  };
  return oids;
}

Result<MibData> getMibData(snmp::SnmpClient& client, std::string_view device) {
  Result<snmp::SnmpPacket> response = client.Get(MibDataOids());
  if (!response.ok()) return response.error();
  return DecodeMibData(*response, device);
}

MibData DecodeMibData(const snmp::SnmpPacket& response,
                      std::string_view device) {
  const std::vector<snmp::SnmpPDU>& variables = response.Variables;

  // The swap decision needs both descriptions, which may come anywhere in the
  // response, so they are gathered in a pass of their own.
  std::string description;
  for (const snmp::SnmpPDU& pdu : variables) {
    if (!snmp::HasValue(pdu.Value)) {
      LogMissingValue(device, pdu);
      continue;
    }
    const snmp::Bytes* bytes = std::get_if<snmp::Bytes>(&pdu.Value);
    if (bytes != nullptr &&
        (pdu.Name == kOidSysDescr || pdu.Name == kOidHrDeviceDescr)) {
      // Joined in response order with no separator, so "Samsung MFP" and "SCX-6x45" become
      // "Samsung MFPSCX-6x45", which still contains both names.
      description.append(bytes->begin(), bytes->end());
    }
  }
  const bool swap = isRequiredByteSwap(description);

  // Starts from the defaults, so a field whose variable is absent or malformed stays "unknown" or
  // empty.
  MibData data;
  for (const snmp::SnmpPDU& pdu : variables) {
    if (!snmp::HasValue(pdu.Value)) {
      LogMissingValue(device, pdu);
      continue;
    }
    if (pdu.Name == kOidHrDeviceStatus) {
      // A nullopt leaves the field alone, so a malformed repeat keeps the earlier word. An
      // out-of-range code is still a code: 7 after 2 replaces "running" with "unknown".
      if (auto code = StatusCode(pdu.Value, "hrDeviceStatus")) {
        data.DeviceStatus = decodeDeviceStatus(*code);
      }
    } else if (pdu.Name == kOidHrPrinterStatus) {
      if (auto code = StatusCode(pdu.Value, "hrPrinterStatus")) {
        data.PrinterStatus = decodePrinterStatus(*code);
      }
    } else if (pdu.Name == kOidHrPrinterDetectedErrorState) {
      if (const snmp::Bytes* bytes = std::get_if<snmp::Bytes>(&pdu.Value)) {
        data.PrinterErrorState = decodePrinterErrorState(*bytes, swap);
      } else {
        tjlog::Errorf(
            "Unexpected type of hrPrinterDetectedErrorState: type={} val={}",
            snmp::FormName(pdu.Value), snmp::Literal(pdu.Value));
      }
    }
  }
  return data;
}

}  // namespace tallyjet::snmpcollector
