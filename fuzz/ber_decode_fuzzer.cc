// Fuzzes the SNMP message decoder with arbitrary datagrams.
//
// Beyond "no crash, no read outside the input" (the sanitizers' part), each
// input checks what callers rely on:
//   - a failure is a "malformed SNMP message: ..." error;
//   - every name is dotted text with a leading dot, and every value has the
//     form its Type promises;
//   - a packet whose values all have a form that encodes back (every tag but
//     the unknown ones and the empty IPAddress) encodes, and decodes to the
//     same packet.
// A broken invariant prints what broke and aborts, which libFuzzer reports
// as a finding with the input saved.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "utils/snmp/ber.h"

namespace tallyjet::snmp {
namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

bool FormMatchesType(const SnmpPDU& v) {
  switch (v.Type) {
    case Asn1BER::kInteger:
    case Asn1BER::kTimeTicks:
      return std::holds_alternative<int64_t>(v.Value);
    case Asn1BER::kOctetString:
      return std::holds_alternative<Bytes>(v.Value);
    case Asn1BER::kObjectIdentifier:
      return std::holds_alternative<std::string>(v.Value);
    case Asn1BER::kIPAddress:
      return std::holds_alternative<std::string>(v.Value) || !HasValue(v.Value);
    case Asn1BER::kCounter32:
    case Asn1BER::kGauge32:
      return std::holds_alternative<Uint>(v.Value);
    case Asn1BER::kCounter64:
      return std::holds_alternative<Uint64>(v.Value);
    case Asn1BER::kUnknown:
    case Asn1BER::kNull:
    case Asn1BER::kNoSuchObject:
    case Asn1BER::kNoSuchInstance:
    case Asn1BER::kEndOfMibView:
      return !HasValue(v.Value);
  }
  return false;
}

bool EncodesBack(const SnmpPDU& v) {
  if (v.Type == Asn1BER::kUnknown) return false;
  if (v.Type == Asn1BER::kIPAddress && !HasValue(v.Value)) return false;
  return true;
}

void Check(std::span<const uint8_t> datagram) {
  Result<SnmpPacket> packet = DecodeMessage(datagram);
  if (!packet.ok()) {
    if (!packet.error().message().starts_with("malformed SNMP message: ")) {
      Broken("unexpected error text: " + packet.error().message());
    }
    return;
  }
  bool round_trip = true;
  for (const SnmpPDU& v : packet->Variables) {
    if (!v.Name.starts_with('.'))
      Broken("name without a leading dot: " + v.Name);
    if (!FormMatchesType(v)) {
      Broken("type " + std::to_string(static_cast<int>(v.Type)) + " holds a " +
             FormName(v.Value));
    }
    round_trip = round_trip && EncodesBack(v);
  }
  if (!round_trip) return;
  Result<Bytes> encoded = EncodeMessage(*packet);
  if (!encoded.ok())
    Broken("decoded packet does not encode: " + encoded.error().message());
  Result<SnmpPacket> again = DecodeMessage(*encoded);
  if (!again.ok())
    Broken("re-encoded packet does not decode: " + again.error().message());
  if (!(*again == *packet)) Broken("re-encoded packet decodes differently");
}

}  // namespace
}  // namespace tallyjet::snmp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::snmp::Check({data, size});
  return 0;
}
