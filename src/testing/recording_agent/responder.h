// Responder: answers one decoded SNMP request from a Recording, as an agent
// serving that recording would. No I/O: request packet in, response bytes
// out, so every rule below is testable without a socket.
//
//   Responder responder(AgentOptions{});
//   snmp::Bytes out;
//   if (responder.Respond(recording, request, out)) ... send out back ...
//
// What it answers (v1 and v2c, community AgentOptions::community):
//   - Get: each variable's value. A missing one is, in v2c, noSuchInstance
//     when some object lies under the variable's parent identifier and
//     noSuchObject otherwise; in v1 the response is error-status noSuchName
//     (2) with error-index the first missing variable (from 1) and the
//     request's variables echoed.
//   - GetNext: each variable's successor; past the last object, v2c gives
//     endOfMibView under the requested name and v1 noSuchName as above.
//     v1 has no Counter64: Get misses such objects and GetNext passes over
//     them.
//   - GetBulk (v2c only): the first non-repeaters variables as GetNext, then
//     up to max-repetitions rounds of the others, each round continuing
//     each column; a column past the end repeats endOfMibView under its last
//     name, and the rounds stop early once every column is past the end.
//   - A response whose encoding is over AgentOptions::max_response bytes:
//     GetBulk drops bindings from its end until it fits; everything else
//     (and a GetBulk that fits no binding) is answered with error-status
//     tooBig (1), error-index 0 and, in v2c, no variables; in v1 the
//     request's variables.
// No answer at all (Respond returns false) for: a wrong community, a PDU
// other than Get, GetNext or GetBulk, GetBulk in v1, and a response that
// does not fit even as tooBig.
//
// Answer gives the same answers to a PDU that arrived some other way (an
// SNMPv3 scopedPDU, see usm_agent.h), with no community or version check,
// a size limit of the caller's and an encoder of the caller's; a request of
// any version but v1 is answered as v2c.
//
// Keeps scratch buffers between calls, so that answering the same shapes
// again allocates little. One thread per Responder; the Recording is only
// read.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_RESPONDER_H_
#define TALLYJET_TESTING_RECORDING_AGENT_RESPONDER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "testing/recording_agent/oid.h"
#include "testing/recording_agent/recording.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::testing {

struct AgentOptions {
  std::string community{snmp::kDefaultCommunity};
  // The largest response datagram, in bytes, from kMinMessageSize to
  // kMaxMessageSize (the default: the most one IPv4 UDP datagram carries).
  size_t max_response = snmp::kMaxMessageSize;
  // An agent with v2c switched off, as many printers ship: requests of any
  // version but v1 get no answer.
  bool v1_only = false;
};

class Responder {
 public:
  explicit Responder(AgentOptions options);

  // Writes the encoded response to `request` into `out` and returns true;
  // returns false, with `out` unspecified, when the request gets no answer.
  bool Respond(const Recording& recording, const snmp::SnmpPacket& request,
               snmp::Bytes& out);

  // Encodes a response PDU (with the request's Version and Community) into
  // `out`; false when it cannot.
  using Encoder =
      std::function<bool(const snmp::SnmpPacket& response, snmp::Bytes& out)>;

  // Writes the response to `request` into `out` with `encode`, fitted into
  // `max_response` bytes as the header says, and returns true; false, with
  // `out` unspecified, when the PDU gets no answer.
  bool Answer(const Recording& recording, const snmp::SnmpPacket& request,
              size_t max_response, const Encoder& encode, snmp::Bytes& out);

  const AgentOptions& options() const { return options_; }

 private:
  // Fill response_.Variables; false when v1 reports noSuchName instead.
  bool AnswerGet(const Recording& recording, const snmp::SnmpPacket& request);
  bool AnswerGetNext(const Recording& recording,
                     const snmp::SnmpPacket& request);
  void AnswerGetBulk(const Recording& recording,
                     const snmp::SnmpPacket& request, size_t max_response);
  // Encodes response_ into `out`, fitting it into max_response as the
  // header says; false when it cannot be made to fit.
  bool EncodeFitting(const snmp::SnmpPacket& request, size_t max_response,
                     const Encoder& encode, snmp::Bytes& out);

  const AgentOptions options_;
  const Encoder encode_message_;  // the v1/v2c message
  // Scratch, reused between calls.
  snmp::SnmpPacket response_;
  Oid oid_;
  std::vector<Oid> columns_;
  std::vector<snmp::SnmpPDU> bulk_;
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_RESPONDER_H_
