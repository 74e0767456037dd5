// The value forms an SNMP response delivers, by BER tag.
//
//   Integer (2)                      -> int64_t, big-endian two's complement
//   OctetString (4)                  -> Bytes (may be empty)
//   Null (5)                         -> NoValue
//   ObjectIdentifier (6)             -> std::string, dotted with a leading dot
//   IPAddress (64)                   -> std::string (dotted quad, or IPv6
//                                       text); NoValue when empty
//   Counter32 (65), Gauge32 (66)     -> Uint
//   TimeTicks (67)                   -> int64_t
//   Counter64 (70)                   -> Uint64
//   NoSuchObject (128), NoSuchInstance (129), EndOfMibView (130) -> NoValue
//   any other tag                    -> Type 0 (kUnknown), NoValue
//
// Uint and Uint64 both hold 64 bits; they are distinct forms so that callers
// can tell a Counter64 from a Counter32 or Gauge32. Plain values; no state.
#ifndef TALLYJET_UTILS_SNMP_SNMP_VALUE_H_
#define TALLYJET_UTILS_SNMP_SNMP_VALUE_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tallyjet::snmp {

// The BER tag of a variable's value, as delivered in SnmpPDU::Type.
enum class Asn1BER : uint8_t {
  kUnknown = 0,  // any tag without a value form of its own
  kInteger = 2,
  kOctetString = 4,
  kNull = 5,
  kObjectIdentifier = 6,
  kIPAddress = 64,
  kCounter32 = 65,
  kGauge32 = 66,
  kTimeTicks = 67,
  kCounter64 = 70,
  kNoSuchObject = 128,
  kNoSuchInstance = 129,
  kEndOfMibView = 130,
};

using Bytes = std::vector<uint8_t>;

struct NoValue {
  friend bool operator==(NoValue, NoValue) { return true; }
};
struct Uint {
  uint64_t value = 0;
  friend bool operator==(Uint, Uint) = default;
};
struct Uint64 {
  uint64_t value = 0;
  friend bool operator==(Uint64, Uint64) = default;
};

using SnmpValue = std::variant<NoValue, int64_t, Uint, Uint64, Bytes, std::string>;

inline bool HasValue(const SnmpValue& v) {
  return !std::holds_alternative<NoValue>(v);
}

// The name of a value's form: "none", "int64", "uint", "uint64", "bytes",
// "string". Used where a log line shows what kind of value arrived.
std::string FormName(const SnmpValue& v);

// The value as a literal that shows its form: none, 3, uint(3), uint64(3),
// bytes{0x00, 0x05}, "text" (quoted with escapes).
std::string Literal(const SnmpValue& v);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_SNMP_VALUE_H_
