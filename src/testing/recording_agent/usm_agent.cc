/*
 * Turns one SNMPv3 datagram into at most one reply, without I/O. Respond runs its security checks
 * in a fixed order, because later ones rest on earlier ones: keys need a known user, and the time
 * check needs a verified digest. A failed check goes to Report, which counts it and may build a
 * report. A request that passes goes to the shared Responder, or is refused here when its level is
 * below the user's. Replies and reports alike are encoded by Seal, which stamps the endpoint's
 * engine ID, boots and time and steps the shared salt.
 */
#include "testing/recording_agent/usm_agent.h"

#include <algorithm>
#include <random>
#include <string>

#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_privacy.h"
#include "utils/snmp/usm_security.h"

namespace tallyjet::testing {
namespace {

using snmp::kFlagAuth;
using snmp::kFlagPriv;
using snmp::kFlagReportable;

// net-snmp's refusal of a request its access control does not allow.
constexpr int64_t kAuthorizationError = 16;

}  // namespace

// The engine IDs are indexed by endpoint without a bounds check, so there must be one for each
// endpoint number passed to Respond. The salt takes its high 32 bits from one random draw and its
// low 32 from another.
UsmAgent::UsmAgent(UsmAgentOptions options, std::vector<snmp::Bytes> engine_ids,
                   Responder& responder, std::shared_ptr<Clock> clock)
    : keys_(std::move(options.users)),
      engine_ids_(std::move(engine_ids)),
      responder_(responder),
      clock_(options.boots, std::move(clock)),
      // AES takes the salt as the IV's last 8 bytes: start where no earlier
      // run of the agent is likely to have been.
      salt_((uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()) {
}

bool UsmAgent::Respond(size_t endpoint, const Recording& recording,
                       std::span<const uint8_t> datagram, snmp::Bytes& out) {
  size_t auth_offset = 0;
  Result<snmp::V3Message> decoded =
      snmp::DecodeV3Message(datagram, &auth_offset);
  if (!decoded.ok()) return false;
  snmp::V3Message& request = *decoded;
  const snmp::Bytes& engine_id = engine_ids_[endpoint];
  const uint8_t level = request.flags & (kFlagAuth | kFlagPriv);
  // Level 0 with no user and no keys: a report sent as this has nothing to be signed or encrypted
  // with.
  const Sender unauthenticated{endpoint, 0, nullptr, nullptr};

  if (request.usm.engine_id != engine_id) {
    return Report(request, UsmStat::kUnknownEngineIDs, unauthenticated, out);
  }
  const std::optional<size_t> index = keys_.Find(request.usm.user_name);
  if (!index) {
    return Report(request, UsmStat::kUnknownUserNames, unauthenticated, out);
  }
  const snmp::UsmUser* user = &keys_.user(*index);
  const uint8_t user_level = snmp::FlagsOf(user->level());
  // Keeps the bits asked for that the user lacks: authPriv from a user with authentication only
  // leaves kFlagPriv and is reported. A level below the user's passes here and is refused later,
  // once the PDU is readable.
  if ((level & ~user_level) != 0) {
    return Report(request, UsmStat::kUnsupportedSecLevels, unauthenticated,
                  out);
  }
  Sender sender{endpoint, level, user, nullptr};
  if ((level & kFlagAuth) != 0) {
    sender.keys = &keys_.Localized(*index, endpoint, engine_id);
    if (!snmp::Verify(user->auth(), sender.keys->auth, datagram, auth_offset,
                      request.usm.auth_params.size())) {
      return Report(request, UsmStat::kWrongDigests, unauthenticated, out);
    }
    // Boots and time are judged only after the digest has verified, since until then they are
    // unproven claims.
    if (!InTimeWindow(clock_.boots(), clock_.Time(), request.usm.engine_boots,
                      request.usm.engine_time)) {
      const Sender signer{endpoint, kFlagAuth, user, sender.keys};
      return Report(request, UsmStat::kNotInTimeWindows, signer, out);
    }
  }
  if ((level & kFlagPriv) != 0) {
    // Uses the request's own boots and time, as the sender encrypted with them; its time may
    // differ from clock_.Time() by up to 150 s.
    Result<snmp::Bytes> plain =
        snmp::Decrypt(user->priv(), sender.keys->priv,
                      static_cast<uint32_t>(request.usm.engine_boots),
                      static_cast<uint32_t>(request.usm.engine_time),
                      request.usm.priv_params, request.encrypted);
    if (!plain.ok()) {
      return Report(request, UsmStat::kDecryptionErrors, unauthenticated, out);
    }
    Result<snmp::ScopedPdu> scoped = snmp::DecodeScopedPdu(*plain);
    if (!scoped.ok()) return false;
    request.scoped = std::move(*scoped);
  }

  const snmp::ScopedPdu& scoped = *request.scoped;
  // Captures locals by reference, so it must not be called after Respond returns. Each call steps
  // salt_.
  const auto encode = [&](const snmp::SnmpPacket& pdu, snmp::Bytes& bytes) {
    return Seal(request, sender, scoped.context_engine_id, scoped.context_name,
                pdu, bytes);
  };
  if (level != user_level) {
    const snmp::PduType type = scoped.pdu.PDUType;
    if (type != snmp::PduType::kGetRequest &&
        type != snmp::PduType::kGetNextRequest &&
        type != snmp::PduType::kGetBulkRequest) {
      return false;
    }
    snmp::SnmpPacket refusal = scoped.pdu;
    refusal.PDUType = snmp::PduType::kGetResponse;
    // In a GetBulk these two fields carry non-repeaters and max-repetitions, so both must be
    // overwritten; the copied request ID and variables stay.
    refusal.ErrorStatus = kAuthorizationError;
    refusal.ErrorIndex = 0;
    return encode(refusal, out);
  }
  // A request with max_size 484 gets a limit of 484, unless max_response is lower still.
  const size_t limit = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(responder_.options().max_response),
                        request.max_size));
  return responder_.Answer(recording, scoped.pdu, limit, encode, out);
}

bool UsmAgent::Report(const snmp::V3Message& request, UsmStat stat,
                      const Sender& sender, snmp::Bytes& out) {
  // Counted before the checks below, so a request that gets no report still raises the counter.
  // The number sent includes this failure: the first one is reported as 1.
  const uint32_t count = ++counts_[static_cast<size_t>(stat)];
  if ((request.flags & kFlagReportable) == 0) return false;
  // An answer is never answered, whatever its flags say.
  if (request.scoped &&
      (request.scoped->pdu.PDUType == snmp::PduType::kGetResponse ||
       request.scoped->pdu.PDUType == snmp::PduType::kReport)) {
    return false;
  }
  snmp::SnmpPacket pdu;
  pdu.Version = snmp::SnmpVersion::kV3;
  pdu.PDUType = snmp::PduType::kReport;
  pdu.RequestID = request.scoped ? request.scoped->pdu.RequestID : 0;
  pdu.Variables.push_back({std::string(snmp::OidOf(stat)),
                           snmp::Asn1BER::kCounter32, snmp::Uint{count}});
  // A named string makes both arms of the conditional below lvalues, so the context name is passed
  // on without a copy.
  static const std::string kNoContext;
  return Seal(request, sender, engine_ids_[sender.endpoint],
              request.scoped ? request.scoped->context_name : kNoContext, pdu,
              out);
}

bool UsmAgent::Seal(const snmp::V3Message& request, const Sender& sender,
                    const snmp::Bytes& context_engine_id,
                    const std::string& context_name,
                    const snmp::SnmpPacket& pdu, snmp::Bytes& out) {
  snmp::V3Message m;
  m.msg_id = request.msg_id;
  m.max_size = snmp::kMaxMessageSize;
  // Only the auth and priv bits: the reportable bit stays clear, so a reply never asks for a
  // report in turn.
  m.flags = sender.level;
  m.security_model = snmp::kSecurityModelUsm;
  m.usm.engine_id = engine_ids_[sender.endpoint];
  m.usm.engine_boots = clock_.boots();
  m.usm.engine_time = clock_.Time();
  m.usm.user_name = request.usm.user_name;
  snmp::ScopedPdu scoped{.context_engine_id = context_engine_id,
                         .context_name = context_name,
                         .pdu = pdu};
  const bool known = sender.user != nullptr;
  // The salt is stepped for unencrypted messages too, so no two calls pass the same value until 64
  // bits wrap.
  Result<snmp::Bytes> bytes =
      snmp::SealMessage(std::move(m), std::move(scoped),
                        known ? sender.user->auth() : snmp::AuthProtocol::kNone,
                        known ? sender.user->priv() : snmp::PrivProtocol::kNone,
                        sender.keys, ++salt_);
  if (!bytes.ok()) return false;
  out = std::move(*bytes);
  return true;
}

}  // namespace tallyjet::testing
