// How the codec reads BER: a cursor over one element's content that checks
// every length against where that content ends before using it. Shared by
// the v1/v2c message (ber_decode.cc) and the v3 message (v3_message.cc),
// which both read the same PDU with ReadPdu. Internal to the codec.
//
//   Cursor top(datagram.data(), datagram.data() + datagram.size());
//   Cursor msg, c;
//   int64_t version;
//   if (!top.Expect(kTagSequence, &msg) || !msg.Expect(kTagInteger, &c) ||
//       !ReadSigned(c, &version)) { ... }
#ifndef TALLYJET_UTILS_SNMP_BER_READ_H_
#define TALLYJET_UTILS_SNMP_BER_READ_H_

#include <cstddef>
#include <cstdint>

#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp::ber_read {

// A read position inside one element's content.
class Cursor {
 public:
  Cursor() = default;
  Cursor(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  bool done() const { return p_ == end_; }
  const uint8_t* data() const { return p_; }
  size_t size() const { return static_cast<size_t>(end_ - p_); }

  // Reads one tag and length; on success `content` spans the content.
  // Inlined, like the rest: it runs for every element of every message.
  [[gnu::always_inline]] bool Next(uint8_t* tag, Cursor* content) {
    if (end_ - p_ < 2) return false;
    *tag = p_[0];
    if ((*tag & 0x1f) == 0x1f) return false;  // multi-octet tags are not SNMP
    return TakeLength(content);
  }

  // Next() for an element that must have the one-octet tag `want`.
  [[gnu::always_inline]] bool Expect(uint8_t want, Cursor* content) {
    if (end_ - p_ < 2 || p_[0] != want) return false;
    return TakeLength(content);
  }

 private:
  // Reads the length after the tag at p_ (with at least one octet after
  // it) and moves past the element.
  [[gnu::always_inline]] bool TakeLength(Cursor* content) {
    size_t len = p_[1];
    const uint8_t* q = p_ + 2;
    if (len & 0x80) {
      const size_t n = len & 0x7f;
      if (n == 0 || n > 4 || static_cast<size_t>(end_ - q) < n) return false;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | q[i];
      q += n;
    }
    if (static_cast<size_t>(end_ - q) < len) return false;
    *content = Cursor(q, q + len);
    p_ = q + len;
    return true;
  }

  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
};

// Reads the content `c` as a two's complement integer of at most 8 octets
// (none reads as 0); false when it is longer.
inline bool ReadSigned(const Cursor& c, int64_t* out) {
  const size_t n = c.size();
  if (n > 8) return false;
  if (n == 0) {
    *out = 0;
    return true;
  }
  const uint8_t* p = c.data();
  uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  *out = static_cast<int64_t>(v);
  return true;
}

// Decodes the content `pdu` of a PDU (request id, error status and index,
// variable bindings) into `packet`, whose PDUType the caller has set from
// the PDU's tag; its Version and Community are left as they are. Decodes
// over what the packet holds, as DecodeMessageInto does. Returns nullptr, or
// what is wrong: "bad request id", "bad error status", "bad error index",
// "no variable list", "bad variable", "bad variable name", "bad value".
const char* ReadPdu(Cursor pdu, SnmpPacket& packet);

}  // namespace tallyjet::snmp::ber_read

#endif  // TALLYJET_UTILS_SNMP_BER_READ_H_
