// BER for SNMP: encoding.
//
// Encoding first works out how long the message can be at most (every
// header at its longest, every identifier no longer in BER than in text),
// sizes the output once, and writes front to back with no further checks
// (the writers of ber_write.h). The PDU is written by PutPdu, which the v3
// scopedPDU (v3_message.cc) uses too.
//
// It runs for every request, so the common cases take short paths: short
// lengths, small numbers, sub-identifiers of one or two digits in text, and
// the prefixes nearly every name shares, .1.3.6.1 and below it .2.1 or .4.1.

#include "utils/snmp/ber.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>

#include "utils/snmp/ber_tags.h"
#include "utils/snmp/ber_write.h"

namespace tallyjet::snmp {
namespace {

using namespace ber_tags;   // NOLINT: the codec's own tags
using namespace ber_write;  // NOLINT: the codec's own writers

// The most octets `pdu`'s value can take, header included. A dotted
// identifier's BER content is never longer than its text: a sub-identifier
// of d digits needs at most d octets of 7 bits, and the first two share one.
size_t MaxValueSize(const SnmpPDU& pdu) {
  // Every form but the last two, Bytes and text, is no value or a number.
  static_assert(
      std::variant_size_v<SnmpValue> == 6 &&
      std::is_same_v<std::variant_alternative_t<4, SnmpValue>, Bytes> &&
      std::is_same_v<std::variant_alternative_t<5, SnmpValue>, std::string>);
  const SnmpValue& v = pdu.Value;
  if (v.index() < 4) return kMaxHeader + kMaxInteger;
  if (const auto* b = std::get_if<Bytes>(&v)) return kMaxHeader + b->size();
  return kMaxHeader + std::max<size_t>(std::get<std::string>(v).size(), 16);
}

// The writers below, like those of ber_write.h, take the write position and
// return the position after what they wrote, and are inlined into the PDU
// writer (see WritePdu). (Positions are kept in locals: a store through a
// byte pointer could alias a member, which would make the compiler reload
// it after every byte.)

[[gnu::always_inline]] inline uint8_t* PutUnsigned(uint8_t* w, uint8_t tag,
                                                   uint64_t v) {
  const int n = v == 0 ? 1 : (std::bit_width(v) + 7) / 8;
  const bool pad = (v >> (n * 8 - 1)) & 1;  // keep it positive
  w = PutHeader(w, tag, static_cast<uint8_t>(n + (pad ? 1 : 0)));
  if (pad) *w++ = 0;
  return PutBigEndian(w, v, n);
}

// The decoder reads TimeTicks as an unsigned number of at most 8 octets, so
// a value is written as its 64 bits taken unsigned, without the sign octet
// that would make a ninth.
[[gnu::always_inline]] inline uint8_t* PutTimeTicks(uint8_t* w, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  if (u >> 63 == 0) return PutUnsigned(w, kTagTimeTicks, u);
  w = PutHeader(w, kTagTimeTicks, 8);
  return PutBigEndian(w, u, 8);
}

[[gnu::always_inline]] inline uint8_t* PutBase128(uint8_t* w, uint64_t v) {
  if (v < 0x80) {
    *w = static_cast<uint8_t>(v);
    return w + 1;
  }
  for (int shift = (std::bit_width(v) - 1) / 7 * 7; shift > 0; shift -= 7) {
    *w++ = static_cast<uint8_t>(0x80 | ((v >> shift) & 0x7f));
  }
  *w = static_cast<uint8_t>(v & 0x7f);
  return w + 1;
}

// The value of the digit `c`; 10 or more when `c` is not a digit.
unsigned DigitValue(char c) {
  return static_cast<unsigned char>(c) - unsigned{'0'};
}

// Reads the decimal number at `p` up to the first non-digit and returns
// where it stopped; nullptr when there is no digit or the number does not
// fit in 64 bits.
const char* ReadArc(const char* p, const char* end, uint64_t* out) {
  const char* const start = p;
  uint64_t v = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) break;
    // Only a twentieth digit (or a later one, after leading zeros) can
    // overflow.
    if (p - start >= 19 && v > (UINT64_MAX - digit) / 10) return nullptr;
    v = v * 10 + digit;
  }
  *out = v;
  return p == start ? nullptr : p;
}

// The eight characters `s` as read from memory in one load by Load8().
constexpr uint64_t Word(const char (&s)[9]) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[i]);
  return v;
}

uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    v = __builtin_bswap64(v);
  }
  return v;
}

// Writes the sub-identifiers ".n.n..." from the dot at `p` to `end`;
// nullptr when the text is not of that form.
//
// REQUIRES: *p == '.' and *end == '\0', as at the end of every std::string.
// Digit runs stop at the NUL like at any other non-digit, so only a run
// that is not ended by a dot is compared with `end`.
[[gnu::always_inline]] inline uint8_t* PutArcs(uint8_t* w, const char* p,
                                               const char* end) {
  for (;;) {
    // Here p is at a dot. Most sub-identifiers have one or two digits:
    // take them without the general loop.
    const unsigned d0 = DigitValue(p[1]);
    if (d0 > 9) return nullptr;
    const char c1 = p[2];
    if (c1 == '.') {
      *w++ = static_cast<uint8_t>(d0);
      p += 2;
      continue;
    }
    const unsigned d1 = DigitValue(c1);
    if (d1 > 9) {
      if (p + 2 != end) return nullptr;
      *w++ = static_cast<uint8_t>(d0);
      return w;
    }
    const char c2 = p[3];
    if (c2 == '.' || p + 3 == end) {
      *w++ = static_cast<uint8_t>(d0 * 10 + d1);
      p += 3;
    } else {
      uint64_t v;
      p = ReadArc(p + 1, end, &v);
      if (p == nullptr) return nullptr;
      w = PutBase128(w, v);
    }
    if (*p != '.') return p == end ? w : nullptr;
  }
}

// Writes the content octets of the dotted identifier `oid` (leading dot
// optional). Returns the end, or nullptr when `oid` is not a valid
// identifier. Never writes more octets than `oid` has characters.
[[gnu::always_inline]] inline uint8_t* PutOidContent(uint8_t* w,
                                                     const std::string& oid) {
  const char* p = oid.data();
  const char* const end = p + oid.size();
  // Nearly every SNMP object lives under .1.3.6.1 (iso.org.dod.internet),
  // whose content starts 2b 06 01, and most of those under mgmt.mib-2
  // (.2.1, home of every standard MIB) or private.enterprises (.4.1). The
  // prefixes are compared a word at a time; the second word overlaps the
  // first: ".1.3.6.1.2.1." is ".1.3.6.1" and "6.1.2.1." from offset 5.
  if (oid.size() >= 9 && Load8(p) == Word(".1.3.6.1")) {
    w[0] = 0x2b;
    w[1] = 0x06;
    w[2] = 0x01;
    if (oid.size() >= 13) {
      const uint64_t next = Load8(p + 5);
      if (next == Word("6.1.2.1.") || next == Word("6.1.4.1.")) {
        w[3] = static_cast<uint8_t>(p[9] - '0');
        w[4] = 1;
        return PutArcs(w + 5, p + 12, end);
      }
    }
    // At the dot before the next sub-identifier.
    if (p[8] == '.') return PutArcs(w + 3, p + 8, end);
  }
  if (p != end && *p == '.') ++p;
  uint64_t first;
  uint64_t second;
  p = ReadArc(p, end, &first);
  if (p == nullptr || first > 2 || p == end || *p != '.') return nullptr;
  p = ReadArc(p + 1, end, &second);
  if (p == nullptr) return nullptr;
  if (first < 2 && second >= 40) return nullptr;
  if (second > UINT64_MAX - 80) return nullptr;
  w = PutBase128(w, first * 40 + second);
  if (p == end) return w;
  return *p == '.' ? PutArcs(w, p, end) : nullptr;
}

[[gnu::always_inline]] inline uint8_t* PutOid(uint8_t* w,
                                              const std::string& oid) {
  uint8_t* content = Open(w, kTagOid);
  uint8_t* end = PutOidContent(content, oid);
  return end == nullptr ? nullptr : Close(content, end);
}

// Writes `pdu`'s value in the form its Type names; nullptr when it cannot.
[[gnu::always_inline]] inline uint8_t* PutValue(uint8_t* w,
                                                const SnmpPDU& pdu) {
  const SnmpValue& v = pdu.Value;
  switch (pdu.Type) {
    case Asn1BER::kNoSuchObject:
    case Asn1BER::kNoSuchInstance:
    case Asn1BER::kEndOfMibView:
      return PutHeader(w, static_cast<uint8_t>(pdu.Type), 0);
    default:
      break;
  }
  if (std::holds_alternative<NoValue>(v)) return PutHeader(w, kTagNull, 0);
  if (const auto* i = std::get_if<int64_t>(&v)) {
    return pdu.Type == Asn1BER::kTimeTicks ? PutTimeTicks(w, *i)
                                           : PutSigned(w, kTagInteger, *i);
  }
  if (const auto* u = std::get_if<Uint>(&v)) {
    return PutUnsigned(
        w, pdu.Type == Asn1BER::kGauge32 ? kTagGauge32 : kTagCounter32,
        u->value);
  }
  if (const auto* u64 = std::get_if<Uint64>(&v)) {
    return PutUnsigned(w, kTagCounter64, u64->value);
  }
  if (const auto* b = std::get_if<Bytes>(&v)) {
    return PutBytes(
        w, pdu.Type == Asn1BER::kIPAddress ? kTagIPAddress : kTagOctetString,
        b->data(), b->size());
  }
  const std::string& s = std::get<std::string>(v);
  if (pdu.Type == Asn1BER::kObjectIdentifier) return PutOid(w, s);
  if (pdu.Type == Asn1BER::kIPAddress) {
    uint8_t addr[16];
    if (inet_pton(AF_INET, s.c_str(), addr) == 1) {
      return PutBytes(w, kTagIPAddress, addr, 4);
    }
    if (inet_pton(AF_INET6, s.c_str(), addr) == 1) {
      return PutBytes(w, kTagIPAddress, addr, 16);
    }
    return nullptr;
  }
  return PutBytes(w, kTagOctetString,
                  reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The PDU's room and writer, behind ber_write::MaxPduSize and PutPdu for
// the v3 scopedPDU, and inlined into the v1/v2c encoder: as calls they cost
// it 3 % more instructions per message. The writers they use are inlined
// too, or the two copies would push the compiler to call them instead.
[[gnu::always_inline]] inline size_t PduRoom(const SnmpPacket& packet) {
  size_t n = 2 * kMaxHeader                     // PDU, list
             + 3 * (kMaxHeader + kMaxInteger);  // id, status, index
  for (const SnmpPDU& v : packet.Variables) {
    n += kMaxHeader + kMaxHeader + v.Name.size() + MaxValueSize(v);
  }
  return n;
}

[[gnu::always_inline]] inline uint8_t* WritePdu(uint8_t* w,
                                                const SnmpPacket& packet,
                                                PduFault* fault) {
  uint8_t* pdu = Open(w, static_cast<uint8_t>(packet.PDUType));
  w = PutSigned(pdu, kTagInteger, packet.RequestID);
  w = PutSigned(w, kTagInteger, packet.ErrorStatus);
  w = PutSigned(w, kTagInteger, packet.ErrorIndex);
  uint8_t* list = Open(w, kTagSequence);
  w = list;
  for (const SnmpPDU& v : packet.Variables) {
    uint8_t* bind = Open(w, kTagSequence);
    w = PutOid(bind, v.Name);
    if (w == nullptr) {
      *fault = {&v, true};
      return nullptr;
    }
    w = PutValue(w, v);
    if (w == nullptr) {
      *fault = {&v, false};
      return nullptr;
    }
    w = Close(bind, w);
  }
  w = Close(list, w);
  return Close(pdu, w);
}

size_t MaxMessageSize(const SnmpPacket& packet) {
  return kMaxHeader                              // message
         + kMaxHeader + kMaxInteger              // version
         + kMaxHeader + packet.Community.size()  // community
         + PduRoom(packet);
}

}  // namespace

namespace ber_write {

size_t MaxPduSize(const SnmpPacket& packet) { return PduRoom(packet); }

Error PduFault::ToError() const {
  if (name) {
    return Error("invalid object identifier \"" + variable->Name + "\"");
  }
  return Error("cannot encode the value of " + variable->Name);
}

uint8_t* PutPdu(uint8_t* w, const SnmpPacket& packet, PduFault* fault) {
  return WritePdu(w, packet, fault);
}

}  // namespace ber_write

bool AppendOidContent(const std::string& oid, Bytes& out) {
  const size_t old_size = out.size();
  out.resize(old_size + oid.size());  // the content is never longer
  uint8_t* const start = out.data() + old_size;
  uint8_t* const end = PutOidContent(start, oid);
  out.resize(old_size +
             (end == nullptr ? 0 : static_cast<size_t>(end - start)));
  return end != nullptr;
}

Result<void> EncodeMessageInto(const SnmpPacket& packet, Bytes& out) {
  // Room for the longest message; old bytes past the end are cut off below.
  const size_t room = MaxMessageSize(packet);
  if (out.size() < room) out.resize(room);
  uint8_t* msg = Open(out.data(), kTagSequence);
  uint8_t* w =
      PutSigned(msg, kTagInteger, static_cast<int64_t>(packet.Version));
  w = PutBytes(w, kTagOctetString,
               reinterpret_cast<const uint8_t*>(packet.Community.data()),
               packet.Community.size());
  PduFault fault;
  w = WritePdu(w, packet, &fault);
  if (w == nullptr) {
    out.clear();
    return fault.ToError();
  }
  w = Close(msg, w);
  out.resize(static_cast<size_t>(w - out.data()));
  return {};
}

Result<Bytes> EncodeMessage(const SnmpPacket& packet) {
  Bytes out;
  Result<void> r = EncodeMessageInto(packet, out);
  if (!r.ok()) return r.error();
  return out;
}

}  // namespace tallyjet::snmp
