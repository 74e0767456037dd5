// How counter evaluation reads one SNMP variable: as a number, or as text.
//
//   VariableNumber n = NumberOf(pdu, /*fractional=*/false);
//   if (n.kind == VariableNumber::Kind::kMissing) ... n.reason ...
//   std::optional<std::string> text = TextOf(pdu);   // "Black Impressions"
//
// A variable stands for a number when it is an Integer, Counter32, Gauge32,
// Counter64 or TimeTicks, or an OctetString holding a decimal integer with
// spaces around it allowed (and, read as a fraction, a decimal fraction such
// as "12.5"). Anything else is missing: other text, an object identifier or
// address, Null, NoSuchObject, NoSuchInstance, EndOfMibView. A number beyond
// the signed 64-bit range (a large Counter64) is an overflow, not missing.
//
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_VARIABLE_VALUE_H_
#define TALLYJET_CONNECTOR_READOUT_VARIABLE_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {

// A value of the arithmetic: a signed 64-bit integer, or a fraction once a
// float(...) operand took part.
struct Number {
  bool fractional = false;
  int64_t integer = 0;  // when !fractional
  double fraction = 0;  // when fractional
};

struct VariableNumber {
  enum class Kind { kNumber, kMissing, kOverflow };
  Kind kind = Kind::kMissing;
  Number number;       // kNumber
  std::string reason;  // kMissing: "noSuchInstance", "not a number: \"abc\""
};

// The number `v` stands for; with `fractional` the number is a fraction.
VariableNumber NumberOf(const snmp::SnmpPDU& v, bool fractional);

// The text of `v` as selectors and information items compare and show it:
// numbers in decimal, text and other strings cleaned (CleanText). Nothing
// when the variable holds no value (Null, NoSuch*, EndOfMibView).
std::optional<std::string> TextOf(const snmp::SnmpPDU& v);

// Why a variable of tag `type` that holds no value form holds nothing:
// "noSuchObject", "noSuchInstance", "endOfMibView", "null", ...
std::string NoValueReason(snmp::Asn1BER type);

// `text` with every byte outside printable ASCII (space to tilde) removed
// and spaces trimmed at both ends.
std::string CleanText(std::string_view text);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_VARIABLE_VALUE_H_
