// BER for SNMP: decoding.
//
// Decoding walks the fixed message layout with a cursor (ber_read.h) that
// knows where its current element ends; every length is checked against
// that end before use. The PDU is read by ReadPdu, which the v3 scopedPDU
// (v3_message.cc) uses too. Identifiers are turned into text in a stack
// buffer and copied into their string once. Bindings, names and values are
// decoded over what the packet already holds, so a packet decoded again into
// the same shape keeps every buffer it has.
//
// It runs for every response, so the common cases take short paths: short
// lengths, small numbers, sub-identifiers under 128, and the prefixes nearly
// every name shares, .1.3.6.1 and below it .2.1 or .4.1.

#include "utils/snmp/ber.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>

#include "utils/snmp/ber_read.h"
#include "utils/snmp/ber_tags.h"

namespace tallyjet::snmp {
namespace {

using namespace ber_tags;  // NOLINT: the codec's own tags
using namespace ber_read;  // NOLINT: the codec's own reader

bool ReadUnsigned(const Cursor& c, uint64_t* out) {
  size_t n = c.size();
  const uint8_t* p = c.data();
  if (n == 9 && p[0] == 0) {
    ++p;
    --n;
  }
  if (n > 8) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  *out = v;
  return true;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Writes `v` in decimal at `p`; returns the end.
char* PutDecimal(char* p, uint64_t v) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, kDigitPairs + 2 * v, 2);
    return p + 2;
  }
  char tmp[20];
  char* t = tmp + sizeof tmp;
  while (v >= 100) {
    t -= 2;
    std::memcpy(t, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v < 10) {
    *--t = static_cast<char>('0' + v);
  } else {
    t -= 2;
    std::memcpy(t, kDigitPairs + 2 * v, 2);
  }
  const size_t n = static_cast<size_t>(tmp + sizeof tmp - t);
  std::memcpy(p, t, n);
  return p + n;
}

// ".0" to ".127", the text of every sub-identifier that fits in one octet
// (nearly every one): the text in the low four bytes (unused ones zero), its
// size above them. One load gives both, and the text is stored as four bytes
// whatever its size; the next store overwrites what lies past it.
constexpr std::array<uint64_t, 128> MakeArcTexts() {
  std::array<uint64_t, 128> out{};
  for (uint64_t v = 0; v < 128; ++v) {
    char text[4] = {'.', 0, 0, 0};
    int n = 1;
    if (v >= 100) text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) text[n++] = static_cast<char>('0' + v / 10 % 10);
    text[n++] = static_cast<char>('0' + v % 10);
    uint64_t e = static_cast<uint64_t>(n) << 32;
    for (int i = 0; i < 4; ++i) {
      e |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    out[v] = e;
  }
  return out;
}
constexpr std::array<uint64_t, 128> kArcTexts = MakeArcTexts();

// Writes the text of the one-octet sub-identifier `octet` (< 0x80) at `w`;
// returns the end. Writes four bytes whatever the text's size.
[[gnu::always_inline]] inline char* PutArcText(char* w, uint8_t octet) {
  const uint64_t e = kArcTexts[octet];
  const uint32_t text = static_cast<uint32_t>(e);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(w, &text, 4);
  } else {
    for (int i = 0; i < 4; ++i) w[i] = static_cast<char>(text >> (8 * i));
  }
  return w + (e >> 32);
}

// out.assign(text, size). Text decoded again into its own string (a
// community, a name) has the same size: it is copied over the old without
// the general assignment's checks, and for the sizes of most names in two
// overlapping fixed-size copies rather than a call.
void AssignText(std::string& out, const char* text, size_t size) {
  if (out.size() != size) {
    out.assign(text, size);
    return;
  }
  char* to = out.data();
  if (size >= 16 && size <= 32) {
    std::memcpy(to, text, 16);
    std::memcpy(to + size - 16, text + size - 16, 16);
  } else if (size > 0) {
    std::memcpy(to, text, size);
  }
}

// Reads the sub-identifier that starts at `p` (before `end`) into *out;
// returns where it ends, or nullptr when it is led by 0x80 (not minimal),
// over 64 bits, or cut off.
const uint8_t* ReadSubIdentifier(const uint8_t* p, const uint8_t* end,
                                 uint64_t* out) {
  if (*p == 0x80) return nullptr;
  uint64_t v = 0;
  for (; p != end; ++p) {
    if (v >> 57 != 0) return nullptr;  // the next 7 bits would overflow 64
    v = (v << 7) | (*p & 0x7f);
    if ((*p & 0x80) == 0) {
      *out = v;
      return p + 1;
    }
  }
  return nullptr;
}

// Dotted text with a leading dot; false when the content is not a complete
// identifier (empty, cut off in a sub-identifier, a sub-identifier led by
// 0x80, or one over 64 bits).
bool ReadOid(const Cursor& c, std::string* out) {
  const uint8_t* p = c.data();
  const uint8_t* const end = p + c.size();
  if (p == end) return false;
  // A sub-identifier of k octets holds at most 7k bits, so at most 3k
  // decimal digits and a dot; the first adds a second component, and the
  // table copy writes 4 bytes whatever the text's size. Names are short:
  // the stack serves all but the longest.
  char stack_buffer[512];
  std::string heap_buffer;
  char* buffer = stack_buffer;
  if (c.size() * 4 + 8 > sizeof stack_buffer) {
    heap_buffer.resize(c.size() * 4 + 8);
    buffer = heap_buffer.data();
  }
  char* w = buffer;
  // Nearly every name lives under .1.3.6.1 (iso.org.dod.internet), whose
  // content is 2b 06 01.
  if (end - p >= 3 && p[0] == 0x2b && p[1] == 0x06 && p[2] == 0x01) {
    std::memcpy(w, ".1.3.6.1", 8);
    w += 8;
    p += 3;
  } else {
    uint64_t v;
    p = ReadSubIdentifier(p, end, &v);
    if (p == nullptr) return false;
    const uint64_t x = v < 40 ? 0 : v < 80 ? 1 : 2;
    w[0] = '.';
    w[1] = static_cast<char>('0' + x);
    w += 2;
    if (v - 40 * x < 128) {
      w = PutArcText(w, static_cast<uint8_t>(v - 40 * x));
    } else {
      *w++ = '.';
      w = PutDecimal(w, v - 40 * x);
    }
  }
  while (p != end) {
    // Four one-octet sub-identifiers at a time while there are.
    while (end - p >= 4) {
      uint32_t four;
      std::memcpy(&four, p, 4);
      if ((four & 0x80808080u) != 0) break;
      w = PutArcText(w, p[0]);
      w = PutArcText(w, p[1]);
      w = PutArcText(w, p[2]);
      w = PutArcText(w, p[3]);
      p += 4;
    }
    if (p == end) break;
    if (*p < 0x80) {
      w = PutArcText(w, *p++);
      continue;
    }
    uint64_t v;
    p = ReadSubIdentifier(p, end, &v);
    if (p == nullptr) return false;
    *w++ = '.';
    w = PutDecimal(w, v);
  }
  AssignText(*out, buffer, static_cast<size_t>(w - buffer));
  return true;
}

// The Bytes `value` holds, or a new empty one in its place. A value that
// already holds Bytes keeps its capacity, so decoding the same shape of
// packet again allocates nothing.
Bytes& BytesIn(SnmpValue& value) {
  if (auto* b = std::get_if<Bytes>(&value)) return *b;
  return value.emplace<Bytes>();
}

// The same for text.
std::string& StringIn(SnmpValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  return value.emplace<std::string>();
}

// Decodes an IPAddress value into `pdu`; false when it has neither 0, 4 nor
// 16 octets. Kept out of line, away from the common forms below.
[[gnu::noinline]] bool ReadIPAddress(const Cursor& c, SnmpPDU* pdu) {
  pdu->Type = Asn1BER::kIPAddress;
  char text[INET6_ADDRSTRLEN];
  if (c.size() == 0) {
    pdu->Value = NoValue{};
    return true;
  }
  if (c.size() == 4) {
    inet_ntop(AF_INET, c.data(), text, sizeof text);
  } else if (c.size() == 16) {
    inet_ntop(AF_INET6, c.data(), text, sizeof text);
  } else {
    return false;
  }
  StringIn(pdu->Value).assign(text);
  return true;
}

// Decodes one value into `pdu`, replacing both its Type and its Value;
// false when the whole message must go. Inlined into the binding loop.
[[gnu::always_inline]] inline bool ReadValue(uint8_t tag, const Cursor& c,
                                             SnmpPDU* pdu) {
  switch (tag) {
    case kTagInteger: {
      int64_t v;
      if (!ReadSigned(c, &v)) return false;
      pdu->Type = Asn1BER::kInteger;
      pdu->Value = v;
      return true;
    }
    case kTagOctetString:
      pdu->Type = Asn1BER::kOctetString;
      BytesIn(pdu->Value).assign(c.data(), c.data() + c.size());
      return true;
    case kTagOid:
      pdu->Type = Asn1BER::kObjectIdentifier;
      return ReadOid(c, &StringIn(pdu->Value));
    case kTagIPAddress:
      return ReadIPAddress(c, pdu);
    case kTagCounter32:
    case kTagGauge32:
    case kTagCounter64: {
      uint64_t v;
      if (!ReadUnsigned(c, &v)) break;
      pdu->Type = static_cast<Asn1BER>(tag);
      if (tag == kTagCounter64) {
        pdu->Value = Uint64{v};
      } else {
        pdu->Value = Uint{v};
      }
      return true;
    }
    case kTagTimeTicks: {
      uint64_t v;
      if (c.size() > 8 || !ReadUnsigned(c, &v)) break;
      pdu->Type = Asn1BER::kTimeTicks;
      pdu->Value = static_cast<int64_t>(v);
      return true;
    }
    case kTagNull:
    case kTagNoSuchObject:
    case kTagNoSuchInstance:
    case kTagEndOfMibView:
      pdu->Type = static_cast<Asn1BER>(tag);
      pdu->Value = NoValue{};
      return true;
    default:
      break;
  }
  // A tag without a value form, or a number too long for its form.
  pdu->Type = Asn1BER::kUnknown;
  pdu->Value = NoValue{};
  return true;
}

Error Malformed(const char* what) {
  return Error(std::string("malformed SNMP message: ") + what);
}

}  // namespace

namespace ber_read {

const char* ReadPdu(Cursor pdu, SnmpPacket& packet) {
  Cursor c;
  int64_t n;
  if (!pdu.Expect(kTagInteger, &c) || !ReadSigned(c, &n) || n < INT32_MIN ||
      n > INT32_MAX) {
    return "bad request id";
  }
  packet.RequestID = static_cast<int32_t>(n);
  if (!pdu.Expect(kTagInteger, &c) || !ReadSigned(c, &packet.ErrorStatus)) {
    return "bad error status";
  }
  if (!pdu.Expect(kTagInteger, &c) || !ReadSigned(c, &packet.ErrorIndex)) {
    return "bad error index";
  }
  Cursor list;
  if (!pdu.Expect(kTagSequence, &list)) return "no variable list";
  // Bindings are decoded over the packet's own, so that their names and
  // values keep their capacity; the ones left over are dropped at the end.
  std::vector<SnmpPDU>& vars = packet.Variables;
  if (vars.capacity() == 0) {
    // A new packet: its bindings are counted first, so that the list is
    // made once rather than grown. Counting stops at the first binding too
    // short to hold a name and a value (its decoding fails below): each
    // binding counted takes at least seven bytes of the message, so the
    // room asked for is bounded by the message's size. A reused packet
    // keeps the room of the one before.
    size_t bindings = 0;
    for (Cursor scan = list, bind; !scan.done() &&
                                   scan.Expect(kTagSequence, &bind) &&
                                   bind.size() >= 5;) {
      ++bindings;
    }
    vars.reserve(bindings);
  }
  size_t count = 0;
  size_t have = vars.size();
  while (!list.done()) {
    Cursor bind;
    if (!list.Expect(kTagSequence, &bind)) return "bad variable";
    if (count == have) {
      vars.emplace_back();
      ++have;
    }
    SnmpPDU& v = vars[count++];
    if (!bind.Expect(kTagOid, &c) || !ReadOid(c, &v.Name)) {
      return "bad variable name";
    }
    uint8_t tag;
    if (!bind.Next(&tag, &c)) return "bad value";
    if (!ReadValue(tag, c, &v)) return "bad value";
  }
  vars.erase(vars.begin() + static_cast<ptrdiff_t>(count), vars.end());
  return nullptr;
}

}  // namespace ber_read

Result<void> DecodeMessageInto(std::span<const uint8_t> datagram,
                               SnmpPacket& packet) {
  Cursor top(datagram.data(), datagram.data() + datagram.size());
  Cursor msg;
  if (!top.Expect(kTagSequence, &msg)) return Malformed("no message sequence");

  Cursor c;
  int64_t n;
  if (!msg.Expect(kTagInteger, &c) || !ReadSigned(c, &n)) {
    return Malformed("no version");
  }
  if (n != 0 && n != 1) return Malformed("unsupported version");
  packet.Version = static_cast<SnmpVersion>(n);
  if (!msg.Expect(kTagOctetString, &c)) return Malformed("no community");
  AssignText(packet.Community, reinterpret_cast<const char*>(c.data()),
             c.size());

  uint8_t pdu_tag;
  Cursor pdu;
  if (!msg.Next(&pdu_tag, &pdu)) return Malformed("no PDU");
  // Every PDU but the v1 trap (0xa4) has the request-id layout.
  if (pdu_tag < 0xa0 || pdu_tag > 0xa8 || pdu_tag == 0xa4) {
    return Malformed("unsupported PDU type");
  }
  packet.PDUType = static_cast<PduType>(pdu_tag);
  if (const char* what = ReadPdu(pdu, packet)) return Malformed(what);
  return {};
}

Result<SnmpPacket> DecodeMessage(std::span<const uint8_t> datagram) {
  SnmpPacket packet;
  Result<void> r = DecodeMessageInto(datagram, packet);
  if (!r.ok()) return r.error();
  return packet;
}

}  // namespace tallyjet::snmp
