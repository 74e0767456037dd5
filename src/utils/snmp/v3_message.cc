// SNMPv3 messages: encoding and decoding.
//
// Both walk the message layout of v3_message.h with the codec's own writers
// (ber_write.h) and reader (ber_read.h); the PDU inside the scopedPDU is
// written by PutPdu and read by ReadPdu, as in a v1/v2c message. The
// encoder checks the bounds of v3_message.h before it writes, so that what
// it writes the decoder takes back.

#include "utils/snmp/v3_message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "utils/snmp/ber_read.h"
#include "utils/snmp/ber_tags.h"
#include "utils/snmp/ber_write.h"
#include "utils/snmp/snmp_defaults.h"

namespace tallyjet::snmp {
namespace {

using namespace ber_read;   // NOLINT: the codec's own reader
using namespace ber_tags;   // NOLINT: the codec's own tags
using namespace ber_write;  // NOLINT: the codec's own writers

constexpr int64_t kVersion3 = 3;
constexpr int64_t kMaxInt = INT32_MAX;  // msgID, msgMaxSize, boots, time
constexpr size_t kMaxEngineId = 32;
constexpr size_t kMaxAdminString = 32;  // user and context names

// An SnmpEngineID has 5 to 32 octets; an empty one stands for the engine a
// sender has yet to discover.
bool ValidEngineId(size_t size) {
  return size == 0 || (size >= 5 && size <= kMaxEngineId);
}

bool ValidFlags(uint8_t flags) {
  return (flags & kFlagPriv) == 0 || (flags & kFlagAuth) != 0;
}

// The PDUs a v3 message carries here: the requests this system sends or
// its recording agent serves, their response, and the report.
bool ValidPduType(uint8_t tag) {
  switch (static_cast<PduType>(tag)) {
    case PduType::kGetRequest:
    case PduType::kGetNextRequest:
    case PduType::kGetResponse:
    case PduType::kGetBulkRequest:
    case PduType::kReport:
      return true;
  }
  return false;
}

bool InRange(int64_t v, int64_t low, int64_t high) {
  return v >= low && v <= high;
}

// ----- Encoding -----

Error CannotEncode(const char* what) {
  return Error(std::string("cannot encode SNMPv3 message: ") + what);
}

// What of `scoped` is outside the bounds, or nullptr.
const char* CheckScoped(const ScopedPdu& scoped) {
  if (!ValidEngineId(scoped.context_engine_id.size())) {
    return "bad context engine id";
  }
  if (scoped.context_name.size() > kMaxAdminString) return "bad context name";
  if (!ValidPduType(static_cast<uint8_t>(scoped.pdu.PDUType))) {
    return "unsupported PDU type";
  }
  return nullptr;
}

// What of `m` is outside the bounds, or nullptr.
const char* CheckMessage(const V3Message& m) {
  if (!InRange(m.msg_id, 0, kMaxInt)) return "bad msgID";
  if (!InRange(m.max_size, kMinMessageSize, kMaxInt)) return "bad msgMaxSize";
  if (!ValidFlags(m.flags)) return "bad flags";
  if (m.security_model != kSecurityModelUsm) {
    return "unsupported security model";
  }
  if (!ValidEngineId(m.usm.engine_id.size())) return "bad engine id";
  if (!InRange(m.usm.engine_boots, 0, kMaxInt)) return "bad boots";
  if (!InRange(m.usm.engine_time, 0, kMaxInt)) return "bad time";
  if (m.usm.user_name.size() > kMaxAdminString) return "bad user name";
  if (m.flags & kFlagPriv) return nullptr;
  if (!m.scoped) return "no scoped PDU";
  return CheckScoped(*m.scoped);
}

uint8_t* PutText(uint8_t* w, const std::string& text) {
  return PutBytes(w, kTagOctetString,
                  reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint8_t* PutOctets(uint8_t* w, const Bytes& bytes) {
  return PutBytes(w, kTagOctetString, bytes.data(), bytes.size());
}

// The most octets the scopedPDU and the message can take: every header at
// its longest, every number at its longest.
size_t MaxScopedSize(const ScopedPdu& scoped) {
  const size_t names = 2 * kMaxHeader + scoped.context_engine_id.size() +
                       scoped.context_name.size();
  return kMaxHeader + names + MaxPduSize(scoped.pdu);
}

size_t MaxV3Size(const V3Message& m) {
  const UsmSecurityParameters& usm = m.usm;
  const size_t version = kMaxHeader + kMaxInteger;
  const size_t global = kMaxHeader + 3 * (kMaxHeader + kMaxInteger)  // numbers
                        + kMaxHeader + 1;                            // flags
  const size_t params = 2 * kMaxHeader + 2 * (kMaxHeader + kMaxInteger) +
                        4 * kMaxHeader + usm.engine_id.size() +
                        usm.user_name.size() + usm.auth_params.size() +
                        usm.priv_params.size();
  const size_t data = (m.flags & kFlagPriv) ? kMaxHeader + m.encrypted.size()
                                            : MaxScopedSize(*m.scoped);
  return kMaxHeader + version + global + params + data;
}

// Writes `scoped`; nullptr with `*fault` set as PutPdu does.
uint8_t* PutScoped(uint8_t* w, const ScopedPdu& scoped, PduFault* fault) {
  uint8_t* seq = Open(w, kTagSequence);
  w = PutOctets(seq, scoped.context_engine_id);
  w = PutText(w, scoped.context_name);
  w = PutPdu(w, scoped.pdu, fault);
  return w == nullptr ? nullptr : Close(seq, w);
}

// ----- Decoding -----

Error MalformedV3(const char* what) {
  return Error(std::string("malformed SNMPv3 message: ") + what);
}

// Reads an INTEGER from `in` into *out; false unless it is one and lies in
// low .. high.
bool ReadInRange(Cursor& in, int64_t low, int64_t high, int64_t* out) {
  Cursor c;
  return in.Expect(kTagInteger, &c) && ReadSigned(c, out) &&
         InRange(*out, low, high);
}

// Reads an OCTET STRING from `in`; false unless it is one.
bool ReadOctets(Cursor& in, Bytes* out) {
  Cursor c;
  if (!in.Expect(kTagOctetString, &c)) return false;
  out->assign(c.data(), c.data() + c.size());
  return true;
}

// Reads an OCTET STRING of at most kMaxAdminString octets from `in`.
bool ReadAdminString(Cursor& in, std::string* out) {
  Cursor c;
  if (!in.Expect(kTagOctetString, &c) || c.size() > kMaxAdminString) {
    return false;
  }
  out->assign(reinterpret_cast<const char*>(c.data()), c.size());
  return true;
}

// Reads the content of a scopedPDU into `out`; nullptr, or what is wrong.
const char* ReadScoped(Cursor in, ScopedPdu* out) {
  if (!ReadOctets(in, &out->context_engine_id) ||
      !ValidEngineId(out->context_engine_id.size())) {
    return "bad context engine id";
  }
  if (!ReadAdminString(in, &out->context_name)) return "bad context name";
  uint8_t tag;
  Cursor pdu;
  if (!in.Next(&tag, &pdu)) return "no PDU";
  if (!ValidPduType(tag)) return "unsupported PDU type";
  SnmpPacket& packet = out->pdu;
  packet.Version = SnmpVersion::kV3;
  packet.Community.clear();
  packet.PDUType = static_cast<PduType>(tag);
  return ReadPdu(pdu, packet);
}

// Reads the content of msgSecurityParameters into `out`, and where the
// authentication parameters' contents start into *auth; nullptr, or what is
// wrong.
const char* ReadUsm(Cursor params, UsmSecurityParameters* out,
                    const uint8_t** auth) {
  Cursor in;
  if (!params.Expect(kTagSequence, &in)) return "bad security parameters";
  if (!ReadOctets(in, &out->engine_id) ||
      !ValidEngineId(out->engine_id.size())) {
    return "bad engine id";
  }
  if (!ReadInRange(in, 0, kMaxInt, &out->engine_boots)) return "bad boots";
  if (!ReadInRange(in, 0, kMaxInt, &out->engine_time)) return "bad time";
  if (!ReadAdminString(in, &out->user_name)) return "bad user name";
  Cursor c;
  if (!in.Expect(kTagOctetString, &c)) return "bad auth params";
  *auth = c.data();
  out->auth_params.assign(c.data(), c.data() + c.size());
  if (!ReadOctets(in, &out->priv_params)) return "bad priv params";
  return nullptr;
}

}  // namespace

Result<Bytes> EncodeScopedPdu(const ScopedPdu& scoped) {
  if (const char* what = CheckScoped(scoped)) return CannotEncode(what);
  Bytes out(MaxScopedSize(scoped));
  PduFault fault;
  uint8_t* end = PutScoped(out.data(), scoped, &fault);
  if (end == nullptr) return fault.ToError();
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

Result<ScopedPdu> DecodeScopedPdu(std::span<const uint8_t> bytes) {
  Cursor top(bytes.data(), bytes.data() + bytes.size());
  Cursor in;
  if (!top.Expect(kTagSequence, &in)) return MalformedV3("no scoped PDU");
  ScopedPdu scoped;
  if (const char* what = ReadScoped(in, &scoped)) return MalformedV3(what);
  return scoped;
}

Result<Bytes> EncodeV3Message(const V3Message& message, size_t* auth_offset) {
  if (const char* what = CheckMessage(message)) return CannotEncode(what);
  const UsmSecurityParameters& usm = message.usm;
  Bytes out(MaxV3Size(message));
  uint8_t* msg = Open(out.data(), kTagSequence);
  uint8_t* w = PutSigned(msg, kTagInteger, kVersion3);
  uint8_t* global = Open(w, kTagSequence);
  w = PutSigned(global, kTagInteger, message.msg_id);
  w = PutSigned(w, kTagInteger, message.max_size);
  w = PutBytes(w, kTagOctetString, &message.flags, 1);
  w = PutSigned(w, kTagInteger, message.security_model);
  w = Close(global, w);

  uint8_t* params = Open(w, kTagOctetString);
  uint8_t* seq = Open(params, kTagSequence);
  w = PutOctets(seq, usm.engine_id);
  w = PutSigned(w, kTagInteger, usm.engine_boots);
  w = PutSigned(w, kTagInteger, usm.engine_time);
  w = PutText(w, usm.user_name);
  w = PutOctets(w, usm.auth_params);
  const uint8_t* auth = w - usm.auth_params.size();
  w = PutOctets(w, usm.priv_params);
  // Closing an element moves its content up by as much as it moves the
  // write position, so the authentication parameters stay this far back
  // from it while their enclosing elements are closed.
  const ptrdiff_t auth_back = w - auth;
  w = Close(seq, w);
  w = Close(params, w);
  auth = w - auth_back;

  if (message.flags & kFlagPriv) {
    w = PutOctets(w, message.encrypted);
  } else {
    PduFault fault;
    w = PutScoped(w, *message.scoped, &fault);
    if (w == nullptr) return fault.ToError();
  }
  uint8_t* const end = Close(msg, w);
  auth += end - w;
  if (auth_offset != nullptr) {
    *auth_offset = static_cast<size_t>(auth - out.data());
  }
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

Result<V3Message> DecodeV3Message(std::span<const uint8_t> datagram,
                                  size_t* auth_offset) {
  Cursor top(datagram.data(), datagram.data() + datagram.size());
  Cursor msg;
  if (!top.Expect(kTagSequence, &msg))
    return MalformedV3("no message sequence");
  Cursor c;
  int64_t version;
  if (!msg.Expect(kTagInteger, &c) || !ReadSigned(c, &version)) {
    return MalformedV3("no version");
  }
  if (version != kVersion3) return MalformedV3("unsupported version");

  V3Message m;
  Cursor global;
  if (!msg.Expect(kTagSequence, &global)) return MalformedV3("no global data");
  if (!ReadInRange(global, 0, kMaxInt, &m.msg_id))
    return MalformedV3("bad msgID");
  if (!ReadInRange(global, kMinMessageSize, kMaxInt, &m.max_size)) {
    return MalformedV3("bad msgMaxSize");
  }
  if (!global.Expect(kTagOctetString, &c) || c.size() != 1 ||
      !ValidFlags(c.data()[0])) {
    return MalformedV3("bad flags");
  }
  m.flags = c.data()[0];
  if (!ReadInRange(global, kSecurityModelUsm, kSecurityModelUsm,
                   &m.security_model)) {
    return MalformedV3("unsupported security model");
  }

  Cursor params;
  if (!msg.Expect(kTagOctetString, &params)) {
    return MalformedV3("no security parameters");
  }
  const uint8_t* auth = nullptr;
  if (const char* what = ReadUsm(params, &m.usm, &auth)) {
    return MalformedV3(what);
  }

  if (m.flags & kFlagPriv) {
    if (!ReadOctets(msg, &m.encrypted)) return MalformedV3("no encrypted PDU");
  } else {
    Cursor scoped;
    if (!msg.Expect(kTagSequence, &scoped)) return MalformedV3("no scoped PDU");
    if (const char* what = ReadScoped(scoped, &m.scoped.emplace())) {
      return MalformedV3(what);
    }
  }
  if (auth_offset != nullptr) {
    *auth_offset = static_cast<size_t>(auth - datagram.data());
  }
  return m;
}

std::optional<int64_t> PeekVersion(std::span<const uint8_t> datagram) {
  Cursor top(datagram.data(), datagram.data() + datagram.size());
  Cursor msg;
  Cursor c;
  int64_t version;
  if (!top.Expect(kTagSequence, &msg) || !msg.Expect(kTagInteger, &c) ||
      !ReadSigned(c, &version)) {
    return std::nullopt;
  }
  return version;
}

}  // namespace tallyjet::snmp
