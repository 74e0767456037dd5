// The BER tags of the SNMP message elements and values, shared by the
// encoder (ber_encode.cc) and the decoder (ber_decode.cc). Internal to the
// codec.
#ifndef TALLYJET_UTILS_SNMP_BER_TAGS_H_
#define TALLYJET_UTILS_SNMP_BER_TAGS_H_

#include <cstdint>

namespace tallyjet::snmp::ber_tags {

inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagOid = 0x06;
inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr uint8_t kTagIPAddress = 0x40;
inline constexpr uint8_t kTagCounter32 = 0x41;
inline constexpr uint8_t kTagGauge32 = 0x42;
inline constexpr uint8_t kTagTimeTicks = 0x43;
inline constexpr uint8_t kTagCounter64 = 0x46;
inline constexpr uint8_t kTagNoSuchObject = 0x80;
inline constexpr uint8_t kTagNoSuchInstance = 0x81;
inline constexpr uint8_t kTagEndOfMibView = 0x82;

}  // namespace tallyjet::snmp::ber_tags

#endif  // TALLYJET_UTILS_SNMP_BER_TAGS_H_
