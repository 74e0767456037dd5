// How the codec writes BER: into a buffer sized beforehand for the longest
// the output can be, front to back, with no checks of room. Shared by the
// v1/v2c message (ber_encode.cc) and the v3 message (v3_message.cc), which
// both write the same PDU with PutPdu. Internal to the codec.
//
// A writer takes the write position and returns the position after what it
// wrote. A length is written as one octet in front of the content and the
// content is moved up when the length turns out to need more octets, which
// happens only for elements of 128 bytes or more:
//
//   uint8_t* seq = Open(w, kTagSequence);
//   w = PutSigned(seq, kTagInteger, 3);
//   w = Close(seq, w);  // w may have moved up
#ifndef TALLYJET_UTILS_SNMP_BER_WRITE_H_
#define TALLYJET_UTILS_SNMP_BER_WRITE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp::ber_write {

// A tag and the longest length we write (0x84 and four octets).
inline constexpr size_t kMaxHeader = 6;
// The longest integer content: a zero octet and 8 value octets.
inline constexpr size_t kMaxInteger = 9;

[[gnu::always_inline]] inline uint8_t* PutHeader(uint8_t* w, uint8_t tag,
                                                 uint8_t len) {
  w[0] = tag;
  w[1] = len;
  return w + 2;
}

// Writes a tag and a one-octet placeholder length; the content starts at
// the position returned, and Close() fixes the length once it is written.
inline uint8_t* Open(uint8_t* w, uint8_t tag) { return PutHeader(w, tag, 0); }

// Writes the length of the content from `content` to `w`; returns the new
// end, which moves when the length needs more than one octet.
[[gnu::always_inline]] inline uint8_t* Close(uint8_t* content, uint8_t* w) {
  const size_t len = static_cast<size_t>(w - content);
  if (len < 0x80) {
    content[-1] = static_cast<uint8_t>(len);
    return w;
  }
  const int n = (std::bit_width(len) + 7) / 8;
  std::memmove(content + n, content, len);
  content[-1] = static_cast<uint8_t>(0x80 | n);
  for (int i = 0; i < n; ++i) {
    content[i] = static_cast<uint8_t>(len >> ((n - 1 - i) * 8));
  }
  return w + n;
}

// Writes the low `n` octets of `v` (1 to 8) big-endian; returns the end.
// Stores eight octets whatever `n`: every writer's room has that much.
[[gnu::always_inline]] inline uint8_t* PutBigEndian(uint8_t* w, uint64_t v,
                                                    int n) {
  uint64_t out = v << (64 - 8 * n);
  if constexpr (std::endian::native == std::endian::little) {
    out = __builtin_bswap64(out);
  }
  std::memcpy(w, &out, 8);
  return w + n;
}

[[gnu::always_inline]] inline uint8_t* PutSigned(uint8_t* w, uint8_t tag,
                                                 int64_t v) {
  // Versions, error fields and most values take one octet.
  if (v >= -128 && v < 128) {
    w = PutHeader(w, tag, 1);
    *w = static_cast<uint8_t>(v);
    return w + 1;
  }
  // The bits that differ from the sign, one sign bit, whole octets.
  const uint64_t magnitude = static_cast<uint64_t>(v ^ (v >> 63));
  const int n = (std::bit_width(magnitude) + 8) / 8;
  w = PutHeader(w, tag, static_cast<uint8_t>(n));
  return PutBigEndian(w, static_cast<uint64_t>(v), n);
}

[[gnu::always_inline]] inline uint8_t* PutBytes(uint8_t* w, uint8_t tag,
                                                const uint8_t* data,
                                                size_t size) {
  uint8_t* content = Open(w, tag);
  if (size > 0) std::memcpy(content, data, size);
  return Close(content, content + size);
}

// The most octets PutPdu can write for `packet`'s PDU (its tag, request id,
// error status and index, and variable bindings), header included.
size_t MaxPduSize(const SnmpPacket& packet);

// The variable PutPdu could not write, and whether its name (rather than its
// value) was at fault.
struct PduFault {
  const SnmpPDU* variable;
  bool name;

  // "invalid object identifier \"<name>\"" or
  // "cannot encode the value of <name>".
  Error ToError() const;
};

// Writes `packet`'s PDU (its Version and Community are not part of it) into
// room of MaxPduSize(packet) at `w`; returns the end, or nullptr with
// `*fault` set when a name or value cannot be encoded.
uint8_t* PutPdu(uint8_t* w, const SnmpPacket& packet, PduFault* fault);

}  // namespace tallyjet::snmp::ber_write

#endif  // TALLYJET_UTILS_SNMP_BER_WRITE_H_
