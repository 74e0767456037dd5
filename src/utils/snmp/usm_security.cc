/*
 * Turns request PDUs into SNMPv3 messages for one user and judges the datagrams that come back.
 * Until an engine is learnt, Wrap emits an empty discovery message; Unwrap passes the agent's
 * report to OnReport, which stores the engine through Learn and asks for a resend, and the next
 * Wrap then builds the real request. engine_ ties these steps together: it holds the engine's ID,
 * its localized keys, and its boots and time with the moment they were learnt. Incoming messages
 * are matched to a sent ID, verified, decrypted and only then interpreted.
 */
#include "utils/snmp/usm_security.h"

#include <algorithm>
#include <random>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_privacy.h"
#include "utils/snmp/usm_stats.h"

namespace tallyjet::snmp {
namespace {

// The message processing's report of a context the agent does not have; the
// user-based security's own reports are usm_stats.h's.
constexpr std::string_view kUnknownContexts = ".1.3.6.1.6.3.12.1.1.5.0";

// Reads the report's counter for an error text. A value of another type gives "?", so the report
// can still be named.
std::string CounterText(const SnmpPDU& v) {
  if (const Uint* n = std::get_if<Uint>(&v.Value))
    return std::to_string(n->value);
  if (const int64_t* n = std::get_if<int64_t>(&v.Value))
    return std::to_string(*n);
  return "?";
}

}  // namespace

UsmSecurity::UsmSecurity(std::shared_ptr<const UsmUser> user)
    : user_(std::move(user)) {
  // A random start keeps a restarted process from repeating the salts, and so the IVs, of an
  // earlier run under the same key. The cast comes before the shift because one draw is only an
  // unsigned int wide.
  std::random_device seed;
  salt_ = (static_cast<uint64_t>(seed()) << 32) | seed();
}

// Estimates the engine's clock from the last value learnt plus the whole seconds since: 1000
// learnt 7.9 s ago gives 1007. A `now` before that moment adds nothing, and the sum is capped.
// engine_ must be set.
int64_t UsmSecurity::EngineTimeAt(Clock::time_point now) const {
  const auto since =
      std::chrono::duration_cast<std::chrono::seconds>(now - engine_->learnt);
  return std::min<int64_t>(engine_->time + std::max<int64_t>(since.count(), 0),
                           kMaxEngineBoots);
}

void UsmSecurity::Learn(const Bytes& engine_id, int64_t boots, int64_t time,
                        Clock::time_point now) {
  // Keys are localized to an engine ID, so only a new ID costs a new derivation; otherwise just
  // the clock moves. Callers may pass engine_->id itself: it compares equal, so emplace() does not
  // destroy the string being referred to.
  if (!engine_ || engine_->id != engine_id) {
    engine_.emplace();
    engine_->id = engine_id;
    engine_->keys = user_->Localize(engine_id);
  }
  engine_->boots = boots;
  engine_->time = time;
  engine_->learnt = now;
}

// `out` is written only on success.
Result<void> UsmSecurity::Wrap(const SnmpPacket& pdu, int32_t msg_id,
                               Clock::time_point now, Bytes& out) {
  V3Message m;
  m.msg_id = msg_id;
  m.max_size = kMaxMessageSize;
  ScopedPdu scoped;
  scoped.pdu.Version = SnmpVersion::kV3;
  scoped.pdu.PDUType = pdu.PDUType;
  scoped.pdu.RequestID = pdu.RequestID;
  if (!engine_) {
    // Discovery: nothing of the user, nothing asked.
    m.flags = kFlagReportable;
    m.scoped = std::move(scoped);
    Result<Bytes> bytes = EncodeV3Message(m, nullptr);
    if (!bytes.ok()) return bytes.error();
    out = std::move(*bytes);
    return {};
  }

  m.flags = kFlagReportable | FlagsOf(user_->level());
  m.usm.engine_id = engine_->id;
  m.usm.engine_boots = engine_->boots;
  // The running estimate, not the time as learnt, keeps an authenticated request inside the
  // agent's time window.
  m.usm.engine_time = EngineTimeAt(now);
  m.usm.user_name = user_->name();
  scoped.context_engine_id = user_->context_engine_id().empty()
                                 ? engine_->id
                                 : user_->context_engine_id();
  scoped.context_name = user_->context_name();
  scoped.pdu.ErrorStatus = pdu.ErrorStatus;
  scoped.pdu.ErrorIndex = pdu.ErrorIndex;
  scoped.pdu.Variables = pdu.Variables;
  // The salt steps on every call, whether or not the level encrypts, so no two messages sealed
  // here share one.
  Result<Bytes> bytes =
      SealMessage(std::move(m), std::move(scoped), user_->auth(), user_->priv(),
                  &engine_->keys, salt_++);
  if (!bytes.ok()) return bytes.error();
  out = std::move(*bytes);
  return {};
}

// Encrypts, encodes, then signs, in that order, because the digest covers the whole encoded
// message, ciphertext included. `keys` may be null only if `m.flags` asks for neither
// authentication nor privacy.
Result<Bytes> SealMessage(V3Message m, ScopedPdu scoped, AuthProtocol auth,
                          PrivProtocol priv, const LocalizedKeys* keys,
                          uint64_t salt) {
  const bool authenticated = (m.flags & kFlagAuth) != 0;
  // The digest is computed over a message whose digest field is zeros at full length. Sizing it
  // now lets Sign work in place at auth_offset without moving any other byte.
  m.usm.auth_params.assign(authenticated ? AuthParamLength(auth) : 0, 0);
  m.usm.priv_params.clear();
  m.encrypted.clear();
  m.scoped.reset();
  if ((m.flags & kFlagPriv) != 0) {
    Result<Bytes> plain = EncodeScopedPdu(scoped);
    if (!plain.ok()) return plain.error();
    // Encrypt also fills in priv_params, so it has to run before the message is encoded.
    Result<Bytes> sealed =
        Encrypt(priv, keys->priv, static_cast<uint32_t>(m.usm.engine_boots),
                static_cast<uint32_t>(m.usm.engine_time), salt, *plain,
                m.usm.priv_params);
    if (!sealed.ok()) return sealed.error();
    m.encrypted = std::move(*sealed);
  } else {
    m.scoped = std::move(scoped);
  }
  size_t auth_offset = 0;
  Result<Bytes> bytes = EncodeV3Message(m, &auth_offset);
  if (bytes.ok() && authenticated) Sign(auth, keys->auth, *bytes, auth_offset);
  return bytes;
}

UsmSecurity::Reply UsmSecurity::Unwrap(std::span<const uint8_t> datagram,
                                       std::span<const int32_t> sent,
                                       Clock::time_point now,
                                       SnmpPacket& answer) {
  // The raw datagram travels on with the decoded message because the digest is checked over the
  // bytes as received.
  size_t auth_offset = 0;
  Result<V3Message> decoded = DecodeV3Message(datagram, &auth_offset);
  if (!decoded.ok()) return Reply{.verdict = Verdict::kDrop};
  return Unwrap(std::move(*decoded), auth_offset, datagram, sent, now, answer);
}

UsmSecurity::Reply UsmSecurity::Unwrap(V3Message m, size_t auth_offset,
                                       std::span<const uint8_t> datagram,
                                       std::span<const int32_t> sent,
                                       Clock::time_point now,
                                       SnmpPacket& answer) {
  const Reply drop{.verdict = Verdict::kDrop};
  if (m.security_model != kSecurityModelUsm) return drop;
  // With no request outstanding, `sent` is empty and everything is dropped.
  if (std::find(sent.begin(), sent.end(), m.msg_id) == sent.end()) return drop;
  const bool auth = (m.flags & kFlagAuth) != 0;
  const bool priv = (m.flags & kFlagPriv) != 0;
  // SNMPv3 has no level with privacy but without authentication. The decryption below relies on
  // this: `priv` implies that engine_ is set and the digest verified.
  if (priv && !auth) return drop;

  // A message that says it is authenticated must be ours, from the engine
  // we know, with the right digest, and in time.
  if (auth) {
    if (!engine_ || user_->auth() == AuthProtocol::kNone ||
        m.usm.engine_id != engine_->id || m.usm.user_name != user_->name()) {
      return drop;
    }
    if (!Verify(user_->auth(), engine_->keys.auth, datagram, auth_offset,
                m.usm.auth_params.size())) {
      // PrivacyProbe reads this: after a digest that did not match, it offers no probe.
      foreign_digest_ = true;
      return drop;
    }
  }
  if (priv) {
    if (user_->priv() == PrivProtocol::kNone) return drop;
    Result<Bytes> plain = Decrypt(user_->priv(), engine_->keys.priv,
                                  static_cast<uint32_t>(m.usm.engine_boots),
                                  static_cast<uint32_t>(m.usm.engine_time),
                                  m.usm.priv_params, m.encrypted);
    if (!plain.ok()) return drop;
    // A wrong privacy key shows up here, as bytes that do not decode, since the cipher itself
    // cannot detect it.
    Result<ScopedPdu> scoped = DecodeScopedPdu(*plain);
    if (!scoped.ok()) return drop;
    m.scoped = std::move(*scoped);
  }
  if (!m.scoped) return drop;
  SnmpPacket& pdu = m.scoped->pdu;

  // Reports go before the level check because an agent may send them below the user's level, as it
  // does in discovery.
  if (pdu.PDUType == PduType::kReport) return OnReport(m, pdu, auth, now);
  if (pdu.PDUType != PduType::kGetResponse) return drop;
  // An answer comes at the level it was asked at.
  if ((m.flags & (kFlagAuth | kFlagPriv)) != FlagsOf(user_->level()))
    return drop;
  if (!engine_) return drop;
  if (auth) {
    // The time window (RFC 3414 3.2 step 7b), and our notion of the
    // engine's clock moved on by what the genuine message says.
    const int64_t known = EngineTimeAt(now);
    // Higher boots pass whatever the time; with equal boots the time may lag by up to kTimeWindow.
    // If that were 150 and `known` 1000, 850 would pass and 849 be dropped.
    if (m.usm.engine_boots == kMaxEngineBoots ||
        m.usm.engine_boots < engine_->boots ||
        (m.usm.engine_boots == engine_->boots &&
         m.usm.engine_time < known - kTimeWindow)) {
      return drop;
    }
    // The clock only moves forward here: a delayed answer within the window is accepted but does
    // not set it back.
    if (m.usm.engine_boots > engine_->boots || m.usm.engine_time > known) {
      Learn(engine_->id, m.usm.engine_boots, m.usm.engine_time, now);
    }
  }
  answer = std::move(pdu);
  return Reply{.verdict = Verdict::kAnswer};
}

// Maps a report to a resend, a failure or a drop, judging by its first variable alone.
UsmSecurity::Reply UsmSecurity::OnReport(const V3Message& m,
                                         const SnmpPacket& pdu, bool authentic,
                                         Clock::time_point now) {
  const Reply drop{.verdict = Verdict::kDrop};
  if (pdu.Variables.empty()) return drop;
  const SnmpPDU& v = pdu.Variables.front();
  auto fail = [](std::string text) {
    return Reply{.verdict = Verdict::kFail, .error = Error(std::move(text))};
  };
  const std::optional<UsmStat> stat = UsmStatOf(v.Name);
  if (!stat) {
    if (v.Name == kUnknownContexts) {
      return fail(fmt::format("unknown context \"{}\"", user_->context_name()));
    }
    return fail(
        fmt::format("the agent reported {} ({})", v.Name, CounterText(v)));
  }
  switch (*stat) {
    case UsmStat::kUnknownEngineIDs:
      // The discovery's answer, or the agent's engine changed under us.
      if (m.usm.engine_id.empty()) return drop;
      // A report naming the engine already known brings nothing new, and resending for it could go
      // round in circles.
      if (engine_ && engine_->id == m.usm.engine_id) return drop;
      Learn(m.usm.engine_id, m.usm.engine_boots, m.usm.engine_time, now);
      last_resend_ = "unknown engine ID";
      return Reply{.verdict = Verdict::kResend};
    case UsmStat::kNotInTimeWindows:
      // Only a report the agent signed may set our clock: anyone could send
      // an unsigned one.
      if (user_->level() != SecurityLevel::kNoAuthNoPriv && !authentic)
        return drop;
      if (!engine_ || m.usm.engine_id != engine_->id) return drop;
      // Unlike an answer, this report sets the clock in either direction, so an estimate that ran
      // ahead is corrected too.
      Learn(engine_->id, m.usm.engine_boots, m.usm.engine_time, now);
      last_resend_ = "not in time window";
      return Reply{.verdict = Verdict::kResend};
    case UsmStat::kUnknownUserNames:
      return fail("unknown user " + user_->name());
    case UsmStat::kWrongDigests:
      return Reply{.verdict = Verdict::kFail, .error = WrongKeys()};
    case UsmStat::kDecryptionErrors:
      return Reply{.verdict = Verdict::kFail, .error = PrivacyFailed()};
    case UsmStat::kUnsupportedSecLevels:
      level_refused_ = true;
      return fail(fmt::format("security level {} not supported for user {}",
                              Name(user_->level()), user_->name()));
  }
  return drop;
}

Error UsmSecurity::WrongKeys() const {
  return Error("authentication failed: wrong password or protocol for user " +
               user_->name());
}

// A second UsmSecurity for the same user without encryption: if its request is answered where the
// encrypted one was not, the fault lies in the privacy settings. It needs a learnt engine.
std::optional<UsmSecurity> UsmSecurity::PrivacyProbe() const {
  if (user_->level() != SecurityLevel::kAuthPriv || !engine_ ||
      foreign_digest_) {
    return std::nullopt;
  }
  UsmSecurity probe(user_->AtMost(SecurityLevel::kAuthNoPriv));
  probe.Remember(*engine_);
  return probe;
}

void UsmSecurity::MakePrivacyProbeRequest(SnmpPacket& request) {
  request.PDUType = PduType::kGetRequest;
  request.ErrorStatus = 0;
  request.ErrorIndex = 0;
  // Leaves exactly one variable, whatever the request held. RequestID is not touched and stays the
  // caller's.
  request.Variables.resize(1);
  request.Variables[0] = {.Name = std::string(kOidSysDescr),
                          .Type = Asn1BER::kNull,
                          .Value = NoValue{}};
}

Error UsmSecurity::PrivacyFailed() {
  return Error("privacy failed: wrong privacy password or protocol");
}

// Names the reason stored with the latest kResend, so it is meaningful only after one.
Error UsmSecurity::ResendsUsedUp() const {
  return Error(fmt::format("the agent keeps reporting: {}", last_resend_));
}

}  // namespace tallyjet::snmp
