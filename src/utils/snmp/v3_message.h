// BER encoding and decoding of SNMPv3 messages: the message with its global
// data (RFC 3412, section 6), the user-based security parameters (RFC 3414,
// section 2.4) and the scopedPDU, whose PDU is the one v1/v2c messages carry
// (ber.h).
//
//   message         SEQUENCE { INTEGER 3,
//                     SEQUENCE { msgID, msgMaxSize, OCTET STRING msgFlags,
//                                msgSecurityModel },
//                     OCTET STRING msgSecurityParameters,
//                     msgData }
//   msgSecurityParameters contents
//                   SEQUENCE { OCTET STRING engineID, INTEGER boots,
//                              INTEGER time, OCTET STRING userName,
//                              OCTET STRING authParams,
//                              OCTET STRING privParams }
//   msgData         scopedPDU, or OCTET STRING encryptedPDU with privacy
//   scopedPDU       SEQUENCE { OCTET STRING contextEngineID,
//                              OCTET STRING contextName, PDU }
//
// Functions over byte spans and plain values: no I/O, no exceptions, no
// state; safe from any thread. Keys, digests and encryption belong to the
// user-based security; this codec only places their octets. A sender
// encodes with zeroed msgAuthenticationParameters and writes the digest at
// `auth_offset` afterwards; a receiver zeroes them at `auth_offset` in a
// copy to check the digest, and decrypts `encrypted` before DecodeScopedPdu:
//
//   size_t auth_offset;
//   Result<V3Message> m = DecodeV3Message(datagram, &auth_offset);
//   if (!m.ok()) return m.error();
//   if (m->flags & kFlagPriv) { ... DecodeScopedPdu(decrypted) ... }
//
// The decoder is total as the v1/v2c one is: any byte string gives either a
// message or an Error, it never reads outside the input, and a datagram of n
// bytes costs at most O(n) memory. Bytes after the message, and after the
// last element it reads inside each sequence, are ignored.
//
// The bounds both sides hold to, each refused with its text:
//   msgID               0 .. 2^31-1           "bad msgID"
//   msgMaxSize          484 .. 2^31-1         "bad msgMaxSize"
//   msgFlags            one octet; privacy
//                       only with auth        "bad flags"
//   msgSecurityModel    3 (USM)               "unsupported security model"
//   engine ID           0 or 5 .. 32 octets   "bad engine id"
//   boots, time         0 .. 2^31-1           "bad boots", "bad time"
//   user name           0 .. 32 octets        "bad user name"
//   context engine ID   0 or 5 .. 32 octets   "bad context engine id"
//   context name        0 .. 32 octets        "bad context name"
//   PDU type            Get, GetNext, GetBulk,
//                       Response, Report      "unsupported PDU type"
#ifndef TALLYJET_UTILS_SNMP_V3_MESSAGE_H_
#define TALLYJET_UTILS_SNMP_V3_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "utils/result.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp {

// msgFlags bits.
inline constexpr uint8_t kFlagAuth = 0x01, kFlagPriv = 0x02,
                         kFlagReportable = 0x04;
inline constexpr int64_t kSecurityModelUsm = 3;

// msgSecurityParameters of the user-based security model.
struct UsmSecurityParameters {
  Bytes engine_id;           // msgAuthoritativeEngineID
  int64_t engine_boots = 0;  // 0 .. 2^31-1
  int64_t engine_time = 0;   // 0 .. 2^31-1
  std::string user_name;     // msgUserName (0..32 octets)
  Bytes auth_params;         // msgAuthenticationParameters
  Bytes priv_params;         // msgPrivacyParameters

  friend bool operator==(const UsmSecurityParameters&,
                         const UsmSecurityParameters&) = default;
};

struct ScopedPdu {
  Bytes context_engine_id;
  std::string context_name;
  // PDUType, RequestID, ErrorStatus, ErrorIndex, Variables; decoded with
  // Version kV3 and an empty Community, which encoding ignores.
  SnmpPacket pdu = [] {
    SnmpPacket p;
    p.Version = SnmpVersion::kV3;
    return p;
  }();

  friend bool operator==(const ScopedPdu&, const ScopedPdu&) = default;
};

struct V3Message {
  int64_t msg_id = 0;                  // 0 .. 2^31-1
  int64_t max_size = kMaxMessageSize;  // msgMaxSize, 484 .. 2^31-1
  uint8_t flags = 0;
  int64_t security_model = kSecurityModelUsm;
  UsmSecurityParameters usm;
  // msgData: the scopedPDU in clear (flags without kFlagPriv) or its
  // encryption (with it).
  std::optional<ScopedPdu> scoped;  // set when in clear
  Bytes encrypted;                  // the encryptedPDU octets otherwise

  friend bool operator==(const V3Message&, const V3Message&) = default;
};

// Encodes the scopedPDU alone (what privacy encrypts). Fails with
// "cannot encode SNMPv3 message: <what>" for a value outside the bounds
// above, or with EncodeMessage's texts for a name or value that cannot be
// encoded.
Result<Bytes> EncodeScopedPdu(const ScopedPdu& scoped);

// Decodes a scopedPDU (what decryption gave back; trailing bytes after it
// are ignored, as DES pads). Fails with "malformed SNMPv3 message: <what>",
// <what> one of "no scoped PDU", "bad context engine id",
// "bad context name", "no PDU", "unsupported PDU type", and ReadPdu's
// "bad request id", "bad error status", "bad error index",
// "no variable list", "bad variable", "bad variable name", "bad value".
Result<ScopedPdu> DecodeScopedPdu(std::span<const uint8_t> bytes);

// Encodes a whole v3 message. msgAuthenticationParameters are written as
// given (the sender puts AuthParamLength zero bytes there and signs
// afterwards); `auth_offset` gets where they start in the result, so the
// signer can write the digest in place (`auth_offset` may be null). With
// kFlagPriv the message carries `encrypted`, otherwise `scoped`, which must
// then be set ("no scoped PDU"). Fails as EncodeScopedPdu does.
Result<Bytes> EncodeV3Message(const V3Message& message, size_t* auth_offset);

// Decodes a v3 message, with `auth_offset` set to where
// msgAuthenticationParameters' contents start in the datagram (so a
// verifier can zero them in a copy and recompute the HMAC; `auth_offset`
// may be null, and is left alone on failure). Fails with
// "malformed SNMPv3 message: <what>", <what> one of "no message sequence",
// "no version", "unsupported version", "no global data", "bad msgID",
// "bad msgMaxSize", "bad flags", "unsupported security model",
// "no security parameters", "bad security parameters", "bad engine id",
// "bad boots", "bad time", "bad user name", "bad auth params",
// "bad priv params", "no encrypted PDU" (with kFlagPriv), and
// DecodeScopedPdu's texts (without it).
Result<V3Message> DecodeV3Message(std::span<const uint8_t> datagram,
                                  size_t* auth_offset);

// The version field of any SNMP message (0, 1 or 3 from a peer that speaks
// one of them), without decoding the rest; nothing when unreadable.
std::optional<int64_t> PeekVersion(std::span<const uint8_t> datagram);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_V3_MESSAGE_H_
