/*
 * Reads an SNMP variable as a number or as printable text, according to the alternative its value
 * holds. NumberOf hands integers, unsigned values and octet strings to a helper for each, ending
 * in a number, an overflow or a missing value with its reason. TextOf makes the same visit but
 * prints numbers and passes the rest through CleanText. The fractional flag goes through the
 * number helpers to mark the result, and in text it also admits decimals.
 */
#include "connector/readout/variable_value.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <variant>

#include "utils/builtin_pattern.h"
#include "utils/quote.h"

namespace tallyjet::readout {

namespace {

// Compiled on the first call and shared afterwards. The group leaves out surrounding whitespace,
// so " 42 " yields "42"; a leading plus sign does not match.
const RE2& IntegerText() {
  static const RE2& re = CompileBuiltinPattern(R"re(\s*(-?\d+)\s*)re");
  return re;
}

// Digits are required on both sides of a point: "12" and "12.5" match, while ".5", "5." and "1e3"
// do not.
const RE2& FractionText() {
  static const RE2& re =
      CompileBuiltinPattern(R"re(\s*(-?\d+(?:\.\d+)?)\s*)re");
  return re;
}

VariableNumber Missing(std::string reason) {
  VariableNumber out;
  out.kind = VariableNumber::Kind::kMissing;
  out.reason = std::move(reason);
  return out;
}

VariableNumber Overflow() {
  VariableNumber out;
  out.kind = VariableNumber::Kind::kOverflow;
  return out;
}

// Fills both forms of the number. The double is exact up to 2^53; beyond that it may round, as
// 9007199254740993 becomes 9007199254740992, while the integer stays exact.
VariableNumber FromInteger(int64_t v, bool fractional) {
  VariableNumber out;
  out.kind = VariableNumber::Kind::kNumber;
  out.number.fractional = fractional;
  out.number.integer = v;
  out.number.fraction = static_cast<double>(v);
  return out;
}

VariableNumber FromUnsigned(uint64_t v, bool fractional) {
  // Compared before the cast, which would turn larger values negative: 9223372036854775807 passes
  // and 9223372036854775808 is an overflow.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return Overflow();
  return FromInteger(static_cast<int64_t>(v), fractional);
}

VariableNumber FromText(std::string_view raw, bool fractional) {
  const std::string text(raw);
  std::string digits;
  // Whole numbers are tried first even when fractions are allowed, which keeps the exact integer.
  // It also means that a whole number too large for int64_t is an overflow and never falls through
  // to the double.
  if (RE2::FullMatch(text, IntegerText(), &digits)) {
    int64_t v = 0;
    auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range) return Overflow();
    return FromInteger(v, fractional);
  }
  if (fractional && RE2::FullMatch(text, FractionText(), &digits)) {
    // strtod over the matched digits (the floating-point std::from_chars
    // would bring the maths library into the programs for this one use);
    // out of range either way is an overflow.
    errno = 0;
    const double d = std::strtod(digits.c_str(), nullptr);
    // strtod does not clear errno on success, so without the reset above an old ERANGE would be
    // taken for this call's.
    if (errno == ERANGE) return Overflow();
    VariableNumber out;
    out.kind = VariableNumber::Kind::kNumber;
    out.number.fractional = true;
    // The integer member is not set on this path, so a reader must look at fractional first.
    out.number.fraction = d;
    return out;
  }
  return Missing("not a number: " + Quote(text));
}

}  // namespace

std::string NoValueReason(snmp::Asn1BER type) {
  switch (type) {
    case snmp::Asn1BER::kNull:
      return "null";
    case snmp::Asn1BER::kNoSuchObject:
      return "noSuchObject";
    case snmp::Asn1BER::kNoSuchInstance:
      return "noSuchInstance";
    case snmp::Asn1BER::kEndOfMibView:
      return "endOfMibView";
    case snmp::Asn1BER::kIPAddress:
      return "empty IP address";
    default:
      return "value of an unknown type";
  }
}

VariableNumber NumberOf(const snmp::SnmpPDU& v, bool fractional) {
  return std::visit(
      [&](const auto& x) -> VariableNumber {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, snmp::NoValue>) {
          // NoValue does not say why there is no value; the variable's type does.
          return Missing(NoValueReason(v.Type));
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return FromInteger(x, fractional);
        } else if constexpr (std::is_same_v<T, snmp::Uint> ||
                             std::is_same_v<T, snmp::Uint64>) {
          return FromUnsigned(x.value, fractional);
        } else if constexpr (std::is_same_v<T, snmp::Bytes>) {
          return FromText(
              std::string_view(reinterpret_cast<const char*>(x.data()),
                               x.size()),
              fractional);
        } else {
          // IP addresses and object identifiers share this branch, and the type tells them apart.
          return Missing(v.Type == snmp::Asn1BER::kIPAddress
                             ? "IP address value"
                             : "object identifier value");
        }
      },
      v.Value);
}

// No value gives nullopt, whereas octets without a printable character give an empty string;
// callers can tell the two apart.
std::optional<std::string> TextOf(const snmp::SnmpPDU& v) {
  return std::visit(
      [](const auto& x) -> std::optional<std::string> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, snmp::NoValue>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(x);
        } else if constexpr (std::is_same_v<T, snmp::Uint> ||
                             std::is_same_v<T, snmp::Uint64>) {
          return std::to_string(x.value);
        } else if constexpr (std::is_same_v<T, snmp::Bytes>) {
          return CleanText(std::string_view(
              reinterpret_cast<const char*>(x.data()), x.size()));
        } else {
          return CleanText(x);
        }
      },
      v.Value);
}

// A byte filter rather than the object notation's non-printable pattern:
// that pattern works on UTF-8 characters and leaves bytes that are not valid
// UTF-8 in place, and device text is often in some other encoding.
std::string CleanText(std::string_view text) {
  // Bytes from 0x80 up fail this test whether char is signed or not: they are either below the
  // space or above the tilde.
  const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
  // Spaces at either end, with any bytes among them that are removed
  // anyway, are trimmed before filtering: the same text, and most device
  // text is then copied in one piece.
  const auto kept = [&](char c) { return printable(c) && c != ' '; };
  const auto first = std::find_if(text.begin(), text.end(), kept);
  // Must come before the search from the back and the dereference of first, which need at least
  // one kept character.
  if (first == text.end()) return "";
  // base() points just past the last kept character, so last - first is the length: for " Toner
  // \x01" it is 5.
  const auto last = std::find_if(text.rbegin(), text.rend(), kept).base();
  const std::string_view middle(&*first, static_cast<size_t>(last - first));
  if (std::all_of(middle.begin(), middle.end(), printable)) {
    return std::string(middle);
  }
  // Unprintable bytes inside the text vanish without a space in their place, so "A\tB" becomes
  // "AB"; inner spaces stay.
  std::string out;
  out.reserve(middle.size());
  for (char c : middle) {
    if (printable(c)) out.push_back(c);
  }
  return out;
}

}  // namespace tallyjet::readout
