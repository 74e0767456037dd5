// Fuzzes the SNMPv3 message decoder (and the scopedPDU decoder, on the same
// bytes as if decryption had given them) with arbitrary datagrams.
//
// Beyond "no crash, no read outside the input" (the sanitizers' part), each
// input checks what callers rely on:
//   - a failure is a "malformed SNMPv3 message: ..." error and leaves the
//     offset alone;
//   - a message has its scopedPDU exactly when it is not encrypted, its
//     PDU has Version kV3 and no community, and PeekVersion reads 3;
//   - the offset points at the authentication parameters' octets;
//   - a message or scopedPDU whose values all have a form that encodes back
//     (every tag but the unknown ones and the empty IPAddress) encodes, and
//     decodes to the same, with the encoder's offset where the decoder
//     finds the authentication parameters again.
// A broken invariant prints what broke and aborts, which libFuzzer reports
// as a finding with the input saved.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "utils/snmp/v3_message.h"

namespace tallyjet::snmp {
namespace {

constexpr size_t kUnset = SIZE_MAX;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

void CheckError(const Error& error) {
  if (!error.message().starts_with("malformed SNMPv3 message: ")) {
    Broken("unexpected error text: " + error.message());
  }
}

bool EncodesBack(const SnmpPacket& pdu) {
  return std::none_of(
      pdu.Variables.begin(), pdu.Variables.end(), [](const SnmpPDU& v) {
        return v.Type == Asn1BER::kUnknown ||
               (v.Type == Asn1BER::kIPAddress && !HasValue(v.Value));
      });
}

void CheckPdu(const SnmpPacket& pdu) {
  if (pdu.Version != SnmpVersion::kV3 || !pdu.Community.empty()) {
    Broken("a scopedPDU's packet without Version kV3 or with a community");
  }
}

void CheckScoped(std::span<const uint8_t> bytes) {
  Result<ScopedPdu> scoped = DecodeScopedPdu(bytes);
  if (!scoped.ok()) return CheckError(scoped.error());
  CheckPdu(scoped->pdu);
  if (!EncodesBack(scoped->pdu)) return;
  Result<Bytes> encoded = EncodeScopedPdu(*scoped);
  if (!encoded.ok()) {
    Broken("decoded scopedPDU does not encode: " + encoded.error().message());
  }
  Result<ScopedPdu> again = DecodeScopedPdu(*encoded);
  if (!again.ok() || !(*again == *scoped)) {
    Broken("re-encoded scopedPDU decodes differently");
  }
}

// The authentication parameters of `m` are at `offset` in `bytes`.
void CheckOffset(std::span<const uint8_t> bytes, const V3Message& m,
                 size_t offset) {
  const Bytes& auth = m.usm.auth_params;
  if (offset > bytes.size() || bytes.size() - offset < auth.size() ||
      !std::equal(auth.begin(), auth.end(), bytes.begin() + offset)) {
    Broken("the offset does not point at the authentication parameters");
  }
}

void Check(std::span<const uint8_t> datagram) {
  CheckScoped(datagram);
  size_t offset = kUnset;
  Result<V3Message> m = DecodeV3Message(datagram, &offset);
  if (!m.ok()) {
    if (offset != kUnset) Broken("a failed decoding set the offset");
    return CheckError(m.error());
  }
  if (PeekVersion(datagram) != std::optional<int64_t>(3)) {
    Broken("PeekVersion does not read 3 from a v3 message");
  }
  const bool priv = (m->flags & kFlagPriv) != 0;
  if (m->scoped.has_value() == priv) {
    Broken("the scopedPDU is there exactly when it is encrypted");
  }
  if (!priv && !m->encrypted.empty()) Broken("encrypted octets in clear");
  CheckOffset(datagram, *m, offset);
  if (m->scoped) {
    CheckPdu(m->scoped->pdu);
    if (!EncodesBack(m->scoped->pdu)) return;
  }
  size_t encoded_offset = kUnset;
  Result<Bytes> encoded = EncodeV3Message(*m, &encoded_offset);
  if (!encoded.ok()) {
    Broken("decoded message does not encode: " + encoded.error().message());
  }
  CheckOffset(*encoded, *m, encoded_offset);
  size_t again_offset = kUnset;
  Result<V3Message> again = DecodeV3Message(*encoded, &again_offset);
  if (!again.ok()) {
    Broken("re-encoded message does not decode: " + again.error().message());
  }
  if (!(*again == *m)) Broken("re-encoded message decodes differently");
  if (again_offset != encoded_offset) {
    Broken("encoder and decoder disagree on the offset");
  }
}

}  // namespace
}  // namespace tallyjet::snmp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::snmp::Check({data, size});
  return 0;
}
