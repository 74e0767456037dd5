// UsmSecurity: one SNMPv3 user's requests to one agent under the
// User-based Security Model (RFC 3414), without I/O of its own. A driver
// (the tool's UDP client, the exporter's engine) sends what Wrap encodes
// and hands every datagram that comes back to Unwrap:
//
//   UsmSecurity usm(user);
//   usm.Wrap(request, msg_id, now, datagram);      // send it
//   ... a datagram arrives ...
//   switch (usm.Unwrap(received, sent_ids, now, answer).verdict) {
//     case Verdict::kAnswer: ...   // `answer` holds the response PDU
//     case Verdict::kResend: ...   // wrap the request again and send it
//     case Verdict::kFail: ...     // a report that ends the request
//     case Verdict::kDrop: ...     // not an answer: go on waiting
//   }
//
// While the agent's engine is unknown, Wrap encodes the discovery message
// in place of the request (a Get without variables, noAuthNoPriv, from no
// user); the agent's unknownEngineID report names its engine, its boots and
// its time, and the request goes out again, to that engine. An agent that
// gave no time in that report refuses the first authenticated request with
// an authenticated notInTimeWindow report that gives it; the request goes
// out once more. A driver lets a request resend at most kMaxResends times:
// an agent that keeps reporting either is a failure then (ResendsUsedUp).
//
// Unwrap takes nothing that is not genuine: a datagram that is no v3
// message of the USM, carries a message id none of the request's attempts
// had, fails its digest, comes from another engine or user, is outside the
// time window (150 s either side of the engine's time as we know it), or
// does not decrypt, is dropped. A response below the user's level is
// dropped too. Reports end the request with an error a user can act on:
//   "unknown user NAME"
//   "authentication failed: wrong password or protocol for user NAME"
//   "privacy failed: wrong privacy password or protocol"
//   "security level LEVEL not supported for user NAME"
//   "unknown context \"NAME\""
//   "the agent reported <oid> (<counter>)" for any other report.
// No error holds a password or a key.
//
// What is known of the engine can be kept beyond this object (Engine(),
// Remember()), so that the next readout of the agent needs no discovery.
// One thread uses an object at a time.
#ifndef TALLYJET_UTILS_SNMP_USM_SECURITY_H_
#define TALLYJET_UTILS_SNMP_USM_SECURITY_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"
#include "utils/snmp/usm_user.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::snmp {

// What is known of an agent's engine, and the user's keys for it.
struct UsmEngine {
  Bytes id;
  int64_t boots = 0;
  int64_t time = 0;  // the engine's time, in seconds, at `learnt`
  std::chrono::steady_clock::time_point learnt;
  LocalizedKeys keys;
};

// The engine's timeliness, which both ends check: an authenticated message
// whose engine time is more than kTimeWindow seconds off the engine's clock,
// as the receiver knows it, is late or a replay; an engine whose boots
// reached kMaxEngineBoots (2^31-1, where its time stops too) is in time for
// nothing until it is reconfigured.
inline constexpr int64_t kTimeWindow = 150;
inline constexpr int64_t kMaxEngineBoots = 2147483647;

// The msgFlags security bits of a message at `level`: none, kFlagAuth, or
// kFlagAuth | kFlagPriv.
constexpr uint8_t FlagsOf(SecurityLevel level) {
  switch (level) {
    case SecurityLevel::kNoAuthNoPriv:
      return 0;
    case SecurityLevel::kAuthNoPriv:
      return kFlagAuth;
    case SecurityLevel::kAuthPriv:
      return kFlagAuth | kFlagPriv;
  }
  return 0;
}

// Encodes `message` around `scoped` as its flags say: the scopedPDU
// encrypted with `keys->priv` and the message's boots and time, salted
// with `salt` (kFlagPriv), or in clear; then signed with `keys->auth`
// (kFlagAuth). `keys` may be null when neither flag is set. What both
// sides of the USM send goes through here: the security's requests and the
// recording agent's answers.
Result<Bytes> SealMessage(V3Message message, ScopedPdu scoped,
                          AuthProtocol auth, PrivProtocol priv,
                          const LocalizedKeys* keys, uint64_t salt);

class UsmSecurity {
 public:
  using Clock = std::chrono::steady_clock;

  // The most times one request goes out again on a report: once after the
  // discovery, once after a time synchronisation, once after the agent's
  // engine changed under us.
  static constexpr int kMaxResends = 3;

  explicit UsmSecurity(std::shared_ptr<const UsmUser> user);

  const UsmUser& user() const { return *user_; }
  const std::shared_ptr<const UsmUser>& UserShared() const { return user_; }

  bool Discovered() const { return engine_.has_value(); }
  const std::optional<UsmEngine>& Engine() const { return engine_; }
  // Takes what an earlier object learnt of the same agent, for the same user.
  void Remember(UsmEngine engine) { engine_ = std::move(engine); }

  // Encodes the request `pdu` (its type, request id and variables) as the
  // message `msg_id` into `out`; the discovery message while the engine is
  // unknown. Errors: the codec's and the cipher's (no secret in them).
  Result<void> Wrap(const SnmpPacket& pdu, int32_t msg_id,
                    Clock::time_point now, Bytes& out);

  enum class Verdict { kAnswer, kResend, kFail, kDrop };
  struct Reply {
    Verdict verdict = Verdict::kDrop;
    Error error{""};  // kFail: why
  };
  // One datagram received for a request whose attempts went out with the
  // message ids `sent`. On kAnswer, `answer` holds the response PDU
  // (Version kV3, no community).
  Reply Unwrap(std::span<const uint8_t> datagram, std::span<const int32_t> sent,
               Clock::time_point now, SnmpPacket& answer);
  // The same, for a driver that decoded the datagram already (to find the
  // request by its message id): `message` and `auth_offset` are
  // DecodeV3Message's for `datagram`.
  Reply Unwrap(V3Message message, size_t auth_offset,
               std::span<const uint8_t> datagram, std::span<const int32_t> sent,
               Clock::time_point now, SnmpPacket& answer);

  // The error of a request that had to go out again too often on the
  // report `last` (the text of its Reply, when it came from one).
  Error ResendsUsedUp() const;

  // Whether a message for one of our requests, from the engine and user we
  // speak to, failed our digest: the agent signs with other keys than ours
  // (a wrong password or protocol) where it does not say so in clear. A
  // driver whose request then got no answer says that, not the timeout.
  bool SawForeignDigest() const { return foreign_digest_; }
  Error WrongKeys() const;

  // An agent that knows the user and its authentication key but cannot
  // decrypt our requests drops them without a word (net-snmp's does). When
  // an authPriv request to a discovered engine got no answer, and no
  // foreign digest explains it, a driver asks the agent once more, without
  // privacy, through the security PrivacyProbe gives (the same user at
  // authNoPriv, the same engine); the object of the request is sysDescr,
  // which every agent has. If the probe is answered, or its level is
  // refused (LevelRefused, on the probe's security), the user and its
  // authentication key are right and privacy is what failed:
  // PrivacyFailed(). Otherwise the request's error stays the timeout.
  std::optional<UsmSecurity> PrivacyProbe() const;
  // Makes `request` the probe's: a Get of sysDescr.
  static void MakePrivacyProbeRequest(SnmpPacket& request);
  bool LevelRefused() const { return level_refused_; }
  static Error PrivacyFailed();

 private:
  Reply OnReport(const V3Message& m, const SnmpPacket& pdu, bool authentic,
                 Clock::time_point now);
  void Learn(const Bytes& engine_id, int64_t boots, int64_t time,
             Clock::time_point now);
  // The engine's time now, as far as we know it.
  int64_t EngineTimeAt(Clock::time_point now) const;

  std::shared_ptr<const UsmUser> user_;
  std::optional<UsmEngine> engine_;
  uint64_t salt_;  // privacy's per-message counter, from a random start
  // The report that asked for the last resend, for ResendsUsedUp.
  const char* last_resend_ = "the agent";
  bool foreign_digest_ = false;
  bool level_refused_ = false;  // an unsupportedSecLevels report came
};

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_USM_SECURITY_H_
