/*
 * Renders an SnmpValue as text, either the name of its form or a literal that shows form and
 * content. Both functions let std::visit pick a lambda by the alternative held, not by a BER tag.
 * So a Counter32 holding 3 gives "uint" and uint(3), and a Counter64 holding 3 gives "uint64" and
 * uint64(3).
 */
#include "utils/snmp/snmp_value.h"

#include <fmt/format.h>

#include "utils/quote.h"

namespace tallyjet::snmp {
namespace {

// Merges the call operators of the given lambdas into one overload set. Without the
// using-declaration, a call would be ambiguous between the bases.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string FormName(const SnmpValue& v) {
  return std::visit(
      Overloaded{
          [](NoValue) -> std::string { return "none"; },
          [](int64_t) -> std::string { return "int64"; },
          [](Uint) -> std::string { return "uint"; },
          [](Uint64) -> std::string { return "uint64"; },
          [](const Bytes&) -> std::string { return "bytes"; },
          [](const std::string&) -> std::string { return "string"; },
      },
      v);
}

std::string Literal(const SnmpValue& v) {
  return std::visit(
      Overloaded{
          [](NoValue) -> std::string { return "none"; },
          [](int64_t i) { return fmt::format("{}", i); },
          [](Uint u) { return fmt::format("uint({})", u.value); },
          [](Uint64 u) { return fmt::format("uint64({})", u.value); },
          [](const Bytes& b) {
            std::string out = "bytes{";
            for (size_t i = 0; i < b.size(); ++i) {
              if (i > 0) out += ", ";
              out += fmt::format("0x{:02x}", b[i]);
            }
            return out + "}";
          },
          [](const std::string& s) { return Quote(s); },
      },
      v);
}

}  // namespace tallyjet::snmp
