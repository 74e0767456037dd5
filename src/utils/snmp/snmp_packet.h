// SnmpPDU and SnmpPacket: a decoded SNMP response.
//
// A packet's Variables hold the response's variable bindings in response
// order. Plain values; no state.
#ifndef TALLYJET_UTILS_SNMP_SNMP_PACKET_H_
#define TALLYJET_UTILS_SNMP_SNMP_PACKET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "utils/snmp/snmp_value.h"

namespace tallyjet::snmp {

// The version field of a message. kV3 messages have a codec of their own
// (v3_message.h); the v1/v2c codec (ber.h) refuses them.
enum class SnmpVersion : uint8_t { kV1 = 0, kV2c = 1, kV3 = 3 };

// PDU tags of the messages this client sends and reads (and that the test
// agent serves). In a GetBulk request the decoded
// ErrorStatus is the non-repeaters count and ErrorIndex the max-repetitions.
// A v3 agent answers a request it cannot take with a Report, whose
// variables are the counters of what went wrong (usmStatsUnknownEngineIDs
// and the like).
enum class PduType : uint8_t {
  kGetRequest = 0xa0,
  kGetNextRequest = 0xa1,
  kGetResponse = 0xa2,
  kGetBulkRequest = 0xa5,
  kReport = 0xa8,
};

// Error statuses a response may carry that callers act on: an answer that
// would be too big to send, and a v1 agent's refusal of an object it lacks
// (ErrorIndex then names the variable, counting from 1).
inline constexpr int64_t kTooBig = 1;
inline constexpr int64_t kNoSuchName = 2;

// One variable binding.
struct SnmpPDU {
  std::string Name;  // dotted decimal with a leading dot: ".1.3.6.1.2.1.1.1.0"
  Asn1BER Type = Asn1BER::kUnknown;
  SnmpValue Value;

  friend bool operator==(const SnmpPDU&, const SnmpPDU&) = default;
};

// One SNMP message.
struct SnmpPacket {
  SnmpVersion Version = SnmpVersion::kV2c;
  std::string Community;
  PduType PDUType = PduType::kGetResponse;
  int32_t RequestID = 0;
  int64_t ErrorStatus = 0;  // read but never acted on by this system
  int64_t ErrorIndex = 0;
  std::vector<SnmpPDU> Variables;

  friend bool operator==(const SnmpPacket&, const SnmpPacket&) = default;
};

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_SNMP_PACKET_H_
