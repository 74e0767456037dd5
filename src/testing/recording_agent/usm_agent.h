// UsmAgent: the recording agent's SNMPv3 side, the authoritative engine of
// the user-based security model at every address the server serves. It
// takes a v3 datagram, judges its security as an agent does, and either
// answers its PDU with the Responder's answer (the one a v2c request for
// the same PDU gets) or answers with a Report, or drops it. No I/O.
//
//   UsmAgent usm(std::move(usm_options), engine_ids, responder, SystemClock());
//   snmp::Bytes out;
//   if (usm.Respond(endpoint, recording, datagram, out)) ... send out back ...
//
// The checks, in order, and what fails each:
//   - The datagram does not decode as a v3 message (v3_message.h): dropped.
//   - Its engine ID is not this address's (EngineIdFor; the empty ID of a
//     discovery request among them): a usmStatsUnknownEngineIDs report.
//   - Its user is unknown: usmStatsUnknownUserNames.
//   - Its level is above the user's (authentication for a user without,
//     privacy for a user without): usmStatsUnsupportedSecLevels.
//   - Its digest is wrong: usmStatsWrongDigests.
//   - Authenticated, and its boots differ from ours or its time is more than
//     150 s from ours: usmStatsNotInTimeWindows, the one report that is
//     signed (authNoPriv, with the user's key), so that the sender can trust
//     the boots and time it carries.
//   - Its privacy parameters are not 8 bytes, or a DES ciphertext not a
//     multiple of 8 bytes: usmStatsDecryptionErrors. A ciphertext that
//     decrypts to no scopedPDU (a wrong privacy key) is dropped, as net-snmp
//     drops it.
// Every other report is noAuthNoPriv. A report carries the counter as a
// Counter32 (one count per process, not per address), the address's engine
// ID, boots and time, the request's user name and msgID, and the request's
// request-id and context name when its scopedPDU was readable (0 and ""
// otherwise). A request without the reportable flag gets no report.
//
// A request that passes is answered at its own level (signed, and sealed
// with privacy), with the context engine ID and context name it named; any
// context name is served, each with the address's one recording. A request
// below its user's level is refused as net-snmp's access control does: a
// response with error-status authorizationError (16), error-index 0 and the
// request's variables. The response fits in the smaller of the agent's
// --max-response and the request's msgMaxSize, as responder.h says.
//
// Engine time counts from the UsmAgent's making; boots is the options'.
// One thread uses a UsmAgent; `responder` must outlive it.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_USM_AGENT_H_
#define TALLYJET_TESTING_RECORDING_AGENT_USM_AGENT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/responder.h"
#include "testing/recording_agent/usm_engine.h"
#include "testing/recording_agent/usm_key_cache.h"
#include "utils/clock.h"
#include "utils/snmp/usm_stats.h"
#include "utils/snmp/usm_user.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::testing {

struct UsmAgentOptions {
  std::vector<std::shared_ptr<const snmp::UsmUser>> users;  // names differ
  int64_t boots = 1;  // 0 .. kMaxEngineBoots
};

// The usmStats counters the agent keeps, one for each report it sends.
using snmp::UsmStat;

class UsmAgent {
 public:
  // `engine_ids[i]` is the engine ID of endpoint i (EngineIdFor its address).
  UsmAgent(UsmAgentOptions options, std::vector<snmp::Bytes> engine_ids,
           Responder& responder, std::shared_ptr<Clock> clock);
  UsmAgent(const UsmAgent&) = delete;
  UsmAgent& operator=(const UsmAgent&) = delete;

  // Writes the answer to `datagram`, received on endpoint `endpoint`
  // serving `recording`, into `out` and returns true; false when it gets
  // none.
  bool Respond(size_t endpoint, const Recording& recording,
               std::span<const uint8_t> datagram, snmp::Bytes& out);

  // How often `stat` has been counted.
  uint32_t count(UsmStat stat) const {
    return counts_[static_cast<size_t>(stat)];
  }

 private:
  // What a message to the request's sender is sent as.
  struct Sender {
    size_t endpoint;
    uint8_t level;  // kFlagAuth and kFlagPriv bits
    const snmp::UsmUser* user;
    const snmp::LocalizedKeys* keys;  // set when level has kFlagAuth
  };

  // Counts `stat` and encodes its report into `out`; false when the
  // request is not reportable or the report cannot be encoded.
  bool Report(const snmp::V3Message& request, UsmStat stat,
              const Sender& sender, snmp::Bytes& out);
  // Encodes `pdu` in a scopedPDU with the given context, in a message to
  // the sender of `request` as `sender` says (signed, sealed).
  bool Seal(const snmp::V3Message& request, const Sender& sender,
            const snmp::Bytes& context_engine_id,
            const std::string& context_name, const snmp::SnmpPacket& pdu,
            snmp::Bytes& out);

  UsmKeyCache keys_;
  const std::vector<snmp::Bytes> engine_ids_;
  Responder& responder_;
  const EngineClock clock_;
  // By UsmStat; [0] is no stat's.
  std::array<uint32_t, snmp::kUsmStatObjects.size() + 1> counts_{};
  uint64_t salt_;  // stepped for every sealed message
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_USM_AGENT_H_
