// Fuzzes the SNMP message decoder with arbitrary datagrams.
//
// Beyond "no crash, no read outside the input" (the sanitizers' part), each
// input checks what callers rely on:
//   - a failure is a "malformed SNMP message: ..." error;
//   - every name is dotted text with a leading dot, and every value has the
//     form its Type promises;
//   - a packet whose values all have a form that encodes back (every tag but
//     the unknown ones and the empty IPAddress) encodes, and decodes to the
//     same packet;
//   - decoding into a packet that held another message (each of a few
//     seeds of different shapes) gives what a fresh decode gives, the same
//     packet or the same error, and that packet then takes the seed back
//     as if new.
// A broken invariant prints what broke and aborts, which libFuzzer reports
// as a finding with the input saved.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// Encoded messages of different shapes for a reused packet to hold before
// the input: five variables of mixed forms, one of every value form, and
// none.
const std::vector<Bytes>& Seeds() {
  static const std::vector<Bytes> seeds = [] {
    const std::string text = "a description longer than a short string";
    const std::vector<std::vector<SnmpPDU>> bindings = {
        {{".1.3.6.1.2.1.1.1.0", Asn1BER::kOctetString,
          Bytes(text.begin(), text.end())},
         {".1.3.6.1.2.1.25.3.2.1.3.1", Asn1BER::kOctetString, Bytes{'x'}},
         {".1.3.6.1.2.1.25.3.2.1.5.1", Asn1BER::kInteger, int64_t{3}},
         {".1.3.6.1.2.1.25.3.5.1.1.1", Asn1BER::kNoSuchInstance, NoValue{}},
         {".1.3.6.1.2.1.25.3.5.1.2.1", Asn1BER::kOctetString, Bytes{0x80, 0}}},
        {{".1.3.6.1.4.1.8072.1", Asn1BER::kObjectIdentifier,
          std::string(".1.3.6.1.4.1.8072.3.2.10")},
         {".1.3.6.1.4.1.8072.2", Asn1BER::kIPAddress, std::string("10.0.0.1")},
         {".1.3.6.1.4.1.8072.3", Asn1BER::kCounter32, Uint{7}},
         {".1.3.6.1.4.1.8072.4", Asn1BER::kGauge32, Uint{8}},
         {".1.3.6.1.4.1.8072.5", Asn1BER::kTimeTicks, int64_t{9}},
         {".1.3.6.1.4.1.8072.6", Asn1BER::kCounter64, Uint64{10}},
         {".1.3.6.1.4.1.8072.7", Asn1BER::kNull, NoValue{}},
         {".1.3.6.1.4.1.8072.8", Asn1BER::kEndOfMibView, NoValue{}},
         {".1.3.6.1.4.1.8072.9", Asn1BER::kOctetString, Bytes{}}},
        {},
    };
    std::vector<Bytes> out;
    for (const std::vector<SnmpPDU>& vars : bindings) {
      SnmpPacket p;
      p.Community = "a community longer than a short string";
      p.Variables = vars;
      Result<Bytes> encoded = EncodeMessage(p);
      if (!encoded.ok()) Broken("seed does not encode");
      out.push_back(std::move(encoded).value());
    }
    return out;
  }();
  return seeds;
}

void CheckReused(std::span<const uint8_t> datagram,
                 const Result<SnmpPacket>& fresh) {
  for (const Bytes& seed : Seeds()) {
    SnmpPacket packet;
    if (!DecodeMessageInto(seed, packet).ok()) Broken("seed does not decode");
    const SnmpPacket seed_packet = packet;
    Result<void> reused = DecodeMessageInto(datagram, packet);
    if (reused.ok() != fresh.ok()) {
      Broken(
          "decoding into a reused packet succeeds where a fresh one "
          "does not, or the other way round");
    }
    if (!reused.ok() && reused.error().message() != fresh.error().message()) {
      Broken("decoding into a reused packet fails differently: " +
             reused.error().message());
    }
    if (reused.ok() && !(packet == *fresh)) {
      Broken("decoding into a reused packet gives another packet");
    }
    if (!DecodeMessageInto(seed, packet).ok() || !(packet == seed_packet)) {
      Broken("the seed decodes differently after the input");
    }
  }
}

void Check(std::span<const uint8_t> datagram) {
  Result<SnmpPacket> packet = DecodeMessage(datagram);
  CheckReused(datagram, packet);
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
