// BER encoding and decoding of SNMP v1/v2c messages.
//
// Functions over byte spans: no I/O, no exceptions, no state of their own.
// Safe from any thread, as long as a packet or buffer handed to one of the
// *Into functions is not used by another thread meanwhile.
//
// The decoder is total: any byte string gives either a packet or an Error.
// It never reads outside the datagram (every length is checked against the
// bytes that are there before it is used), its nesting is fixed by the
// message layout (message, PDU, binding list, binding, value), and it
// allocates only for the values it returns (less when DecodeMessageInto
// finds room in the packet), so a datagram of n bytes costs at most O(n)
// memory.
//
// Decoding rules that callers rely on (see snmp_value.h for the value forms):
//   - Counter32, Gauge32, Counter64 contents over 8 octets (9 when the first
//     is zero) and TimeTicks over 8 octets give Type kUnknown and no value;
//   - an Integer over 8 octets, an unreadable object identifier, or an
//     IPAddress whose length is not 0, 4 or 16 fail the whole message;
//   - any other tag gives Type kUnknown and no value.
#ifndef TALLYJET_UTILS_SNMP_BER_H_
#define TALLYJET_UTILS_SNMP_BER_H_

#include <cstdint>
#include <span>
#include <string>

#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::snmp {

// Encodes `packet` as one SNMP message. Each variable's value is written in
// the form its Type names (NoValue as Null, or as the bare tag for
// NoSuchObject, NoSuchInstance and EndOfMibView). Fails only on a name or
// an ObjectIdentifier/IPAddress value that cannot be encoded, with
//   "invalid object identifier \"<name>\""
//   "cannot encode the value of <name>"
Result<Bytes> EncodeMessage(const SnmpPacket& packet);

// As EncodeMessage, but writes the message into `out`, replacing what it
// held and reusing its capacity: it allocates only when that capacity is
// below the longest the message could be, so encoding the same request into
// the same buffer again allocates nothing. On failure `out` is left empty.
Result<void> EncodeMessageInto(const SnmpPacket& packet, Bytes& out);

// Decodes one SNMP message from `datagram`. Bytes after the message are
// ignored. Fails with "malformed SNMP message: <what>", where <what> is one
// of "no message sequence", "no version", "unsupported version",
// "no community", "no PDU", "unsupported PDU type", "bad request id",
// "bad error status", "bad error index", "no variable list",
// "bad variable", "bad variable name", "bad value".
Result<SnmpPacket> DecodeMessage(std::span<const uint8_t> datagram);

// As DecodeMessage, but decodes into `packet`, replacing every field and
// reusing the capacity of its community, its variable list, and each
// variable's name and value (a value that held Bytes or text keeps its
// buffer when the new value has the same form). Decoding the same shape of
// message into the same packet again allocates nothing. On failure the
// packet holds some valid but unspecified contents.
Result<void> DecodeMessageInto(std::span<const uint8_t> datagram,
                               SnmpPacket& packet);

// Appends the BER content octets of the dotted identifier `oid` (leading dot
// optional) to `out`; false, with `out` as it was, when `oid` is not a valid
// identifier.
bool AppendOidContent(const std::string& oid, Bytes& out);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_BER_H_
