// BER for SNMP. Encoding builds each TLV back to front is not needed for the
// small messages we send: we write the content first into the output and
// patch the length in front of it, moving the content when the length needs
// more than one octet.
//
// Decoding walks a fixed layout with a cursor that knows where its current
// element ends; every length is checked against that end before use.

#include "utils/snmp/ber.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>

namespace tallyjet::snmp {
namespace {

// Turns an SnmpPacket into the octets of one SNMP message and back. EncodeMessage keeps the
// message, PDU, list and binding elements open at once while the Put helpers append to a single
// buffer, and PutValue lets the C++ type held in Value choose the form, with Type refining it.
// DecodeMessage narrows one Cursor into the next along the same nesting and hands each value's
// content to ReadValue. A failure in either direction drops the partial result and returns an
// Error, except that oversized numbers and unfamiliar value tags only leave their own binding
// without a value.
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagNull = 0x05;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagIPAddress = 0x40;
constexpr uint8_t kTagCounter32 = 0x41;
constexpr uint8_t kTagGauge32 = 0x42;
constexpr uint8_t kTagTimeTicks = 0x43;
constexpr uint8_t kTagCounter64 = 0x46;
// For these three the tag is the whole answer, so PutValue writes them with length 0 and ReadValue
// takes no notice of any content.
constexpr uint8_t kTagNoSuchObject = 0x80;
constexpr uint8_t kTagNoSuchInstance = 0x81;
constexpr uint8_t kTagEndOfMibView = 0x82;

// ----- Encoding -----

// Writes a tag and a placeholder length; Close() fixes the length once the
// content is written.
size_t Open(Bytes& out, uint8_t tag) {
  out.push_back(tag);
  out.push_back(0);
  // An index rather than a pointer or iterator, because later appends can reallocate the buffer.
  // It stays right while inner elements are closed, since they insert octets only behind it.
  return out.size();
}

// `content_start` must be the value Open returned, with nothing but this element's content written
// since; the placeholder length sits at `content_start - 1`.
void Close(Bytes& out, size_t content_start) {
  const size_t len = out.size() - content_start;
  if (len < 0x80) {
    out[content_start - 1] = static_cast<uint8_t>(len);
    return;
  }
  uint8_t len_octets[4];
  int n = 0;
  // Collects the length lowest octet first, so the loop at the end writes them in reverse. A
  // content of 300 octets (0x012c) gives 2c, 01 here and 82 01 2c in the output.
  for (size_t v = len; v > 0; v >>= 8) len_octets[n++] = static_cast<uint8_t>(v);
  out[content_start - 1] = static_cast<uint8_t>(0x80 | n);
  // Makes the room by shifting the content back by n octets. Without it the extra length octets
  // would overwrite the start of the content.
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(content_start), n, 0);
  for (int i = 0; i < n; ++i) out[content_start + i] = len_octets[n - 1 - i];
}

void PutSigned(Bytes& out, uint8_t tag, int64_t v) {
  int n = 8;
  // Drop leading octets that only repeat the sign.
  while (n > 1) {
    // The shift leaves the octet that might be dropped plus the top bit of the one below it. Only
    // if all of these are equal (0 or -1) does the shorter form keep its sign. 127 fits in 7f, but
    // 128 >> 7 is 1, so it stays at two octets, 00 80; -129 >> 7 is -2 and gives ff 7f.
    const int64_t top = v >> ((n - 1) * 8 - 1);
    if (top != 0 && top != -1) break;
    --n;
  }
  out.push_back(tag);
  out.push_back(static_cast<uint8_t>(n));
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (i * 8)));
}

void PutUnsigned(Bytes& out, uint8_t tag, uint64_t v) {
  // Starts at one octet so that zero still gets a content octet. The n < 8 test in the loop also
  // prevents a shift by 64, which is undefined.
  int n = 1;
  while (n < 8 && (v >> (n * 8)) != 0) ++n;
  // For 200 (c8) the top bit is set, so the content becomes 00 c8. A 64-bit value with its top bit
  // set takes nine octets, the one nine-octet form ReadUnsigned accepts.
  const bool pad = (v >> (n * 8 - 1)) & 1;  // keep it positive
  out.push_back(tag);
  out.push_back(static_cast<uint8_t>(n + (pad ? 1 : 0)));
  if (pad) out.push_back(0);
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (i * 8)));
}

// The decoder reads TimeTicks as an unsigned number of at most 8 octets, so
// a value is written as its 64 bits taken unsigned, without the sign octet
// that would make a ninth.
void PutTimeTicks(Bytes& out, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  // With the top bit clear PutUnsigned needs no pad at eight octets, so the result stays within
  // the limit. Negative values take the path below: -1 goes out as eight ff octets, and the cast
  // in ReadValue turns them back into -1.
  if (u >> 63 == 0) {
    PutUnsigned(out, kTagTimeTicks, u);
    return;
  }
  out.push_back(kTagTimeTicks);
  out.push_back(8);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(u >> (i * 8)));
}

void PutBytes(Bytes& out, uint8_t tag, const uint8_t* data, size_t size) {
  const size_t start = Open(out, tag);
  out.insert(out.end(), data, data + size);
  Close(out, start);
}

void PutBase128(Bytes& out, uint64_t v) {
  // 64 bits in groups of seven need at most ten octets.
  uint8_t tmp[10];
  int n = 0;
  // Runs at least once, so that 0 is written as a single 00.
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7f);
    v >>= 7;
  } while (v != 0);
  for (int i = n - 1; i >= 0; --i) {
    // The high bit says that more octets follow, so every octet but the last has it. 300 splits
    // into 2 and 44 and is written 82 2c.
    out.push_back(static_cast<uint8_t>(tmp[i] | (i > 0 ? 0x80 : 0)));
  }
}

bool PutOid(Bytes& out, std::string_view oid) {
  const size_t start = Open(out, kTagOid);
  // On failure the element is left open with its length unset, so the caller has to discard the
  // buffer, as EncodeMessage does.
  if (!AppendOidContent(oid, out)) return false;
  Close(out, start);
  return true;
}

bool PutValue(Bytes& out, const SnmpPDU& pdu) {
  const SnmpValue& v = pdu.Value;
  // These types are settled before Value is looked at, so whatever Value holds is not sent. The
  // enum value is itself the tag.
  switch (pdu.Type) {
    case Asn1BER::kNoSuchObject:
    case Asn1BER::kNoSuchInstance:
    case Asn1BER::kEndOfMibView:
      out.push_back(static_cast<uint8_t>(pdu.Type));
      out.push_back(0);
      return true;
    default:
      break;
  }
  if (const auto* i = std::get_if<int64_t>(&v)) {
    if (pdu.Type == Asn1BER::kTimeTicks) {
      PutTimeTicks(out, *i);
    } else {
      PutSigned(out, kTagInteger, *i);
    }
  } else if (const auto* u = std::get_if<Uint>(&v)) {
    // Counter32 and Gauge32 share the Uint form; any Type other than kGauge32 is written as
    // Counter32.
    PutUnsigned(out, pdu.Type == Asn1BER::kGauge32 ? kTagGauge32 : kTagCounter32, u->value);
  } else if (const auto* u64 = std::get_if<Uint64>(&v)) {
    PutUnsigned(out, kTagCounter64, u64->value);
  } else if (const auto* b = std::get_if<Bytes>(&v)) {
    PutBytes(out, pdu.Type == Asn1BER::kIPAddress ? kTagIPAddress : kTagOctetString,
             b->data(), b->size());
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    if (pdu.Type == Asn1BER::kObjectIdentifier) return PutOid(out, *s);
    if (pdu.Type == Asn1BER::kIPAddress) {
      // Sized for IPv6; an IPv4 address fills just the first four octets, which is why the size is
      // passed separately.
      uint8_t addr[16];
      if (inet_pton(AF_INET, s->c_str(), addr) == 1) {
        PutBytes(out, kTagIPAddress, addr, 4);
      } else if (inet_pton(AF_INET6, s->c_str(), addr) == 1) {
        PutBytes(out, kTagIPAddress, addr, 16);
      } else {
        return false;
      }
    } else {
      PutBytes(out, kTagOctetString, reinterpret_cast<const uint8_t*>(s->data()),
               s->size());
    }
  } else {
    // Reached when Value holds none of the forms above, which is how a request names a variable
    // without giving a value.
    out.push_back(kTagNull);
    out.push_back(0);
  }
  return true;
}

// ----- Decoding -----

// A read position inside one element's content.
class Cursor {
 public:
  // The cursor does not own the bytes; the datagram must outlive it and every cursor taken from
  // it. `p` must not lie past `end`.
  Cursor(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  bool done() const { return p_ == end_; }

  // Reads one tag and length; on success `content` spans the content.
  bool Next(uint8_t* tag, Cursor* content) {
    if (end_ - p_ < 2) return false;
    *tag = p_[0];
    if ((*tag & 0x1f) == 0x1f) return false;  // multi-octet tags are not SNMP
    size_t len = p_[1];
    const uint8_t* q = p_ + 2;
    if (len & 0x80) {
      // The low seven bits count the length octets that follow. Zero would mean the indefinite
      // form, which is refused, and the limit of four keeps the accumulated length within 32 bits.
      const size_t n = len & 0x7f;
      if (n == 0 || n > 4 || static_cast<size_t>(end_ - q) < n) return false;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | q[i];
      q += n;
    }
    // Compares against the octets left instead of forming q + len first, since a huge length would
    // put that pointer outside the buffer.
    if (static_cast<size_t>(end_ - q) < len) return false;
    *content = Cursor(q, q + len);
    // Moved only after every check has passed, so a failed Next leaves the position where it was.
    p_ = q + len;
    return true;
  }

  // A wrong tag is noticed after Next has already stepped over the element, so this cannot be used
  // to try one tag and then another. Callers give up on false.
  bool Expect(uint8_t want, Cursor* content) {
    uint8_t tag;
    return Next(&tag, content) && tag == want;
  }

  const uint8_t* data() const { return p_; }
  size_t size() const { return static_cast<size_t>(end_ - p_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

bool ReadSigned(const Cursor& c, int64_t* out) {
  const size_t n = c.size();
  if (n > 8) return false;
  // An empty integer is accepted and reads as zero.
  if (n == 0) {
    *out = 0;
    return true;
  }
  const uint8_t* p = c.data();
  // Starting from all ones extends the sign of a short negative number: ff 7f becomes -129, where
  // a start of zero would give 65407.
  uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  *out = static_cast<int64_t>(v);
  return true;
}

bool ReadUnsigned(const Cursor& c, uint64_t* out) {
  size_t n = c.size();
  const uint8_t* p = c.data();
  // A ninth octet is allowed only as the zero that keeps a 64-bit value positive. Empty content
  // skips the loop below and yields 0.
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

char* PutDecimal(char* p, uint64_t v) {
  // The largest 64-bit number has 20 digits. No terminator is written; the returned end marks the
  // length.
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = tmp[--n];
  return p;
}

// Dotted text with a leading dot; false when the content is not a complete
// identifier (empty, cut off in a sub-identifier, a sub-identifier led by
// 0x80, or one over 64 bits).
bool ReadOid(const Cursor& c, std::string* out) {
  const uint8_t* p = c.data();
  const size_t n = c.size();
  if (n == 0) return false;
  // A sub-identifier of k octets holds at most 7k bits, so at most 3k
  // decimal digits and a dot; the first adds a second component.
  out->resize(n * 4 + 8);
  char* w = out->data();
  bool first = true;
  uint64_t v = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    // `bits` is zero only at the start of a sub-identifier, so 80 is refused there but allowed
    // later: 81 80 00 is 16384.
    if (bits == 0 && p[i] == 0x80) return false;  // non-minimal encoding
    if (v >> 57 != 0) return false;  // the next 7 bits would overflow 64
    v = (v << 7) | (p[i] & 0x7f);
    bits += 7;
    if (p[i] & 0x80) continue;
    if (first) {
      // The first sub-identifier packs two components as 40 * x + y. 2b is 43, giving .1.3; 88 37
      // is 1079, giving .2.999, because only under 2 may y reach 40 or more.
      const uint64_t x = v < 40 ? 0 : v < 80 ? 1 : 2;
      *w++ = '.';
      w = PutDecimal(w, x);
      *w++ = '.';
      w = PutDecimal(w, v - 40 * x);
      first = false;
    } else {
      *w++ = '.';
      w = PutDecimal(w, v);
    }
    v = 0;
    bits = 0;
  }
  // Bits left over mean that the last octet still announced another one.
  if (bits != 0) return false;
  out->resize(static_cast<size_t>(w - out->data()));
  return true;
}

// Decodes one value into `pdu`; false when the whole message must go.
bool ReadValue(uint8_t tag, const Cursor& c, SnmpPDU* pdu) {
  // `pdu` should be newly made: several branches set no Value, or leave Type alone too, and then
  // whatever it held before remains.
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
      pdu->Value = Bytes(c.data(), c.data() + c.size());
      return true;
    case kTagNull:
      pdu->Type = Asn1BER::kNull;
      return true;
    case kTagOid: {
      std::string oid;
      if (!ReadOid(c, &oid)) return false;
      pdu->Type = Asn1BER::kObjectIdentifier;
      pdu->Value = std::move(oid);
      return true;
    }
    case kTagIPAddress: {
      pdu->Type = Asn1BER::kIPAddress;
      char text[INET6_ADDRSTRLEN];
      // An empty address is valid and keeps its type without a value.
      if (c.size() == 0) return true;
      if (c.size() == 4) {
        inet_ntop(AF_INET, c.data(), text, sizeof text);
      } else if (c.size() == 16) {
        inet_ntop(AF_INET6, c.data(), text, sizeof text);
      } else {
        return false;
      }
      pdu->Value = std::string(text);
      return true;
    }
    case kTagCounter32:
    case kTagGauge32:
    case kTagCounter64: {
      uint64_t v;
      // Returning true gives up only this value, so the message's other bindings are still
      // delivered.
      if (!ReadUnsigned(c, &v)) return true;  // Type stays kUnknown
      // Relies on the enumerators having the same numbers as the tags.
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
      // The size is tested first because ReadUnsigned alone would accept nine octets led by zero.
      if (c.size() > 8 || !ReadUnsigned(c, &v)) return true;
      pdu->Type = Asn1BER::kTimeTicks;
      pdu->Value = static_cast<int64_t>(v);
      return true;
    }
    case kTagNoSuchObject:
    case kTagNoSuchInstance:
    case kTagEndOfMibView:
      pdu->Type = static_cast<Asn1BER>(tag);
      return true;
    default:
      return true;  // Type kUnknown, no value
  }
}

Error Malformed(const char* what) {
  return Error(std::string("malformed SNMP message: ") + what);
}

}  // namespace

bool AppendOidContent(std::string_view oid, Bytes& out) {
  if (!oid.empty() && oid.front() == '.') oid.remove_prefix(1);
  uint64_t first = 0;
  int index = 0;
  while (!oid.empty()) {
    uint64_t v = 0;
    const auto [ptr, ec] = std::from_chars(oid.data(), oid.data() + oid.size(), v);
    // Catches an empty component, as in "1..3", a sign or other non-digit, and a number over 64
    // bits.
    if (ec != std::errc() || ptr == oid.data()) return false;
    oid.remove_prefix(static_cast<size_t>(ptr - oid.data()));
    if (!oid.empty()) {
      // A separator must be a dot with something after it, so "1.3." is refused.
      if (oid.front() != '.' || oid.size() == 1) return false;
      oid.remove_prefix(1);
    }
    if (index == 0) {
      if (v > 2) return false;
      // Held back until the second component is known, since the two share one sub-identifier: 1.3
      // becomes 1 * 40 + 3 = 43, or 2b.
      first = v;
    } else if (index == 1) {
      if (first < 2 && v >= 40) return false;
      // `first * 40` is at most 80, so this bound keeps the sum below from wrapping.
      if (v > UINT64_MAX - 80) return false;
      PutBase128(out, first * 40 + v);
    } else {
      PutBase128(out, v);
    }
    ++index;
  }
  // A lone component cannot be encoded, because the first sub-identifier needs two.
  return index >= 2;
}

Result<Bytes> EncodeMessage(const SnmpPacket& packet) {
  Bytes out;
  // Only an estimate to limit reallocation; longer names or values simply make the buffer grow.
  out.reserve(64 + packet.Community.size() + packet.Variables.size() * 40);
  const size_t msg = Open(out, kTagSequence);
  PutSigned(out, kTagInteger, static_cast<int64_t>(packet.Version));
  PutBytes(out, kTagOctetString,
           reinterpret_cast<const uint8_t*>(packet.Community.data()),
           packet.Community.size());
  const size_t pdu = Open(out, static_cast<uint8_t>(packet.PDUType));
  PutSigned(out, kTagInteger, packet.RequestID);
  PutSigned(out, kTagInteger, packet.ErrorStatus);
  PutSigned(out, kTagInteger, packet.ErrorIndex);
  const size_t list = Open(out, kTagSequence);
  for (const SnmpPDU& v : packet.Variables) {
    const size_t bind = Open(out, kTagSequence);
    if (!PutOid(out, v.Name)) {
      return Error("invalid object identifier \"" + v.Name + "\"");
    }
    if (!PutValue(out, v)) {
      return Error("cannot encode the value of " + v.Name);
    }
    Close(out, bind);
  }
  // Innermost first: Close may insert length octets, and these count towards the length of every
  // element around it.
  Close(out, list);
  Close(out, pdu);
  Close(out, msg);
  return out;
}

Result<SnmpPacket> DecodeMessage(std::span<const uint8_t> datagram) {
  // Nothing checks that `top` is used up afterwards, which is how bytes after the message come to
  // be ignored.
  Cursor top(datagram.data(), datagram.data() + datagram.size());
  Cursor msg(nullptr, nullptr);
  if (!top.Expect(kTagSequence, &msg)) return Malformed("no message sequence");

  SnmpPacket packet;
  Cursor c(nullptr, nullptr);
  int64_t n;
  if (!msg.Expect(kTagInteger, &c) || !ReadSigned(c, &n)) {
    return Malformed("no version");
  }
  if (n != 0 && n != 1) return Malformed("unsupported version");
  packet.Version = static_cast<SnmpVersion>(n);
  if (!msg.Expect(kTagOctetString, &c)) return Malformed("no community");
  packet.Community.assign(reinterpret_cast<const char*>(c.data()), c.size());

  uint8_t pdu_tag;
  Cursor pdu(nullptr, nullptr);
  if (!msg.Next(&pdu_tag, &pdu)) return Malformed("no PDU");
  // Every PDU but the v1 trap (0xa4) has the request-id layout.
  if (pdu_tag < 0xa0 || pdu_tag > 0xa8 || pdu_tag == 0xa4) {
    return Malformed("unsupported PDU type");
  }
  packet.PDUType = static_cast<PduType>(pdu_tag);
  // The range is checked while the number is still 64 bits wide; narrowing first could turn an
  // oversized id into one that matches another request.
  if (!pdu.Expect(kTagInteger, &c) || !ReadSigned(c, &n) || n < INT32_MIN ||
      n > INT32_MAX) {
    return Malformed("bad request id");
  }
  packet.RequestID = static_cast<int32_t>(n);
  if (!pdu.Expect(kTagInteger, &c) || !ReadSigned(c, &packet.ErrorStatus)) {
    return Malformed("bad error status");
  }
  if (!pdu.Expect(kTagInteger, &c) || !ReadSigned(c, &packet.ErrorIndex)) {
    return Malformed("bad error index");
  }
  Cursor list(nullptr, nullptr);
  if (!pdu.Expect(kTagSequence, &list)) return Malformed("no variable list");
  packet.Variables.reserve(8);
  while (!list.done()) {
    Cursor bind(nullptr, nullptr);
    if (!list.Expect(kTagSequence, &bind)) return Malformed("bad variable");
    // The reference is good only until the next emplace_back, which may move the list.
    SnmpPDU& v = packet.Variables.emplace_back();
    if (!bind.Expect(kTagOid, &c) || !ReadOid(c, &v.Name)) {
      return Malformed("bad variable name");
    }
    uint8_t tag;
    // Anything in the binding after its value is ignored.
    if (!bind.Next(&tag, &c)) return Malformed("bad value");
    if (!ReadValue(tag, c, &v)) return Malformed("bad value");
  }
  return packet;
}

}  // namespace tallyjet::snmp
