// Fuzzes the counter-expression parser with arbitrary text, and evaluates
// what parses against a small fixed data set that holds a value of every
// form, a walked table and a failed request.
//
// Beyond "no crash, no hang", each input checks what callers rely on:
//   - a parse error or an evaluation error carries a message;
//   - a parsed program leaves exactly one value (evaluation would otherwise
//     read past its stack);
//   - the object identifiers it lists are unique and start with a dot.
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string_view>

#include "connector/readout/evaluate.h"
#include "connector/readout/expression.h"
#include "connector/readout/readings.h"

namespace tallyjet::readout {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

snmp::SnmpPDU Pdu(snmp::Asn1BER type, snmp::SnmpValue v) {
  return {"", type, std::move(v)};
}

snmp::SnmpPDU Text(std::string_view s) {
  return Pdu(snmp::Asn1BER::kOctetString, snmp::Bytes(s.begin(), s.end()));
}

const FetchedData& Data() {
  static const FetchedData* data = [] {
    using snmp::Asn1BER;
    auto* d = new FetchedData;
    d->objects = {
        {".1.1", Pdu(Asn1BER::kInteger, int64_t{100})},
        {".1.2", Pdu(Asn1BER::kCounter32, snmp::Uint{0})},
        {".1.3", Pdu(Asn1BER::kCounter64,
                     snmp::Uint64{std::numeric_limits<uint64_t>::max()})},
        {".1.4", Pdu(Asn1BER::kInteger, std::numeric_limits<int64_t>::min())},
        {".1.5", Text(" 42 ")},
        {".1.6", Text("12.5")},
        {".1.7", Pdu(Asn1BER::kNoSuchInstance, snmp::NoValue{})},
        {".1.8", Error("request timed out")},
    };
    d->tables = {
        {"T",
         WalkedTable{
             {"1",
              {{"A", Pdu(Asn1BER::kInteger, int64_t{1})},
               {"B", Text("x/y & z")},
               {"V", Pdu(Asn1BER::kCounter32, snmp::Uint{7})}}},
             {"2",
              {{"A", Pdu(Asn1BER::kInteger, int64_t{2})},
               {"B", Text("Black Impressions \x01")},
               {"V",
                Pdu(Asn1BER::kInteger, std::numeric_limits<int64_t>::max())}}},
         }},
        {"Broken", Error("walk failed")},
    };
    return d;
  }();
  return *data;
}

void Check(std::string_view text) {
  Result<Expression> e = ParseExpression(text);
  if (!e.ok()) {
    if (e.error().message().empty()) Broken("parse error without a message");
    return;
  }
  int64_t depth = 0;
  for (const Expression::Step& s : e->steps()) {
    switch (s.kind) {
      case Expression::Step::Kind::kLiteral:
      case Expression::Step::Kind::kObject:
      case Expression::Step::Kind::kTable:
        ++depth;
        break;
      case Expression::Step::Kind::kNegate:
        if (depth < 1) Broken("negation without an operand");
        break;
      default:
        if (depth < 2) Broken("operator without two operands");
        --depth;
    }
  }
  if (depth != 1) Broken("program does not leave one value");
  std::set<std::string> seen;
  for (const std::string& oid : e->object_ids()) {
    if (oid.empty() || oid[0] != '.') Broken("identifier without its dot");
    if (!seen.insert(oid).second) Broken("identifier listed twice");
  }
  Result<CounterValue> v = Evaluate(*e, Data());
  if (!v.ok() && v.error().message().empty())
    Broken("evaluation error without a message");
}

}  // namespace
}  // namespace tallyjet::readout

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::readout::Check(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
