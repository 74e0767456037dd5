// What the v3 message codec's tests share: bytes made by hand (Text, Cat,
// Tlv), the capture agent's engine ID, and a message that every round trip
// and every encoder error starts from (Base).
#ifndef TALLYJET_UTILS_SNMP_V3_MESSAGE_TEST_SUPPORT_H_
#define TALLYJET_UTILS_SNMP_V3_MESSAGE_TEST_SUPPORT_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "testing/hex.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::snmp::v3_test {

using testing::Hex;

inline constexpr int64_t kMaxInt = 2147483647;

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A tag, the shortest length form for `content`, and `content`.
inline Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n >= 0x100) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8)});
  } else if (n >= 0x80) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<uint8_t>(n));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The engine ID of the capture agent: net-snmp's enterprise, text format,
// "tjtestagent".
inline const Bytes kAgentEngineId = Cat({Hex("80 00 1f 88 04"), Text("tjtestagent")});

// A signed response in clear, from the capture agent to "operator".
inline V3Message Base() {
  V3Message m;
  m.msg_id = 12345;
  m.flags = kFlagAuth | kFlagReportable;
  m.usm.engine_id = kAgentEngineId;
  m.usm.engine_boots = 3;
  m.usm.engine_time = 1000;
  m.usm.user_name = "operator";
  m.usm.auth_params = Hex("a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac");
  m.scoped.emplace();
  m.scoped->context_engine_id = kAgentEngineId;
  m.scoped->pdu.PDUType = PduType::kGetResponse;
  m.scoped->pdu.RequestID = -7;
  m.scoped->pdu.Variables = {
      {".1.3.6.1.2.1.1.1.0", Asn1BER::kOctetString, Text("printer")},
      {".1.3.6.1.2.1.1.3.0", Asn1BER::kTimeTicks, int64_t{4242}}};
  return m;
}

}  // namespace tallyjet::snmp::v3_test

#endif  // TALLYJET_UTILS_SNMP_V3_MESSAGE_TEST_SUPPORT_H_
