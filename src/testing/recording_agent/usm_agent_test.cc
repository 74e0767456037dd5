/*
 * Tests UsmAgent from the manager's side, with whole datagrams in and out. An Asker says which
 * user, level and passwords to use, and an Ask says what the request claims. Encode turns the pair
 * into a datagram, signed and encrypted as the level demands; Send hands it to the agent and opens
 * the reply with the same passwords. The fixture's fake clock drives the agent's engine time, so
 * the edges of the time window can be hit to the second. Each test gets a fresh agent, so its
 * counters start at zero.
 */
#include "testing/recording_agent/usm_agent.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/recording_agent/agent_user.h"
#include "utils/snmp/ber.h"
#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_privacy.h"

namespace tallyjet::testing {
namespace {

using snmp::AuthProtocol;
using snmp::Bytes;
using snmp::kFlagAuth;
using snmp::kFlagPriv;
using snmp::kFlagReportable;
using snmp::PduType;
using snmp::PrivProtocol;
using snmp::SnmpPacket;

constexpr char kAuthPw[] = "sekrit-auth";
constexpr char kPrivPw[] = "sekrit-priv";
constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

const Recording& Printer() {
  static const Recording rec = Recording::Parse(
      "1.3.6.1.2.1.1.1.0|4|Test printer\n"
      "1.3.6.1.2.1.1.5.0|4|front-desk\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.1|2|40\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.2|2|75\n",
      nullptr);
  return rec;
}

// Who asks, and how: the test's side of the user-based security.
struct Asker {
  std::string user;
  uint8_t level = 0;
  AuthProtocol auth = AuthProtocol::kNone;
  PrivProtocol priv = PrivProtocol::kNone;
  // The defaults are the passwords the agent's users are made with, so a test overrides one only
  // to get a wrong key.
  std::string auth_pw = kAuthPw;
  std::string priv_pw = kPrivPw;
};

const Asker kSha{"ops", kFlagAuth | kFlagPriv, AuthProtocol::kSHA,
                 PrivProtocol::kAES};

// What a request says besides its security.
struct Ask {
  // Goes into both the USM header and the scoped PDU, and is the engine the request's keys are
  // localized to.
  Bytes engine_id;
  int64_t boots = 1;
  int64_t time = 0;
  bool reportable = true;
  SnmpPacket pdu;
  std::string context_name{};  // a default: short forms need not name it
  int64_t max_size = 65507;
  size_t priv_params_size = 8;
};

SnmpPacket GetOf(const std::string& name) {
  SnmpPacket p;
  p.Version = snmp::SnmpVersion::kV3;
  p.PDUType = PduType::kGetRequest;
  p.RequestID = 4242;
  p.Variables.push_back({name, snmp::Asn1BER::kNull, snmp::NoValue{}});
  return p;
}

class UsmAgentTest : public ::testing::Test {
 protected:
  UsmAgentTest()
      : clock_(std::make_shared<FakeClock>(std::chrono::system_clock::now())),
        responder_(AgentOptions{}) {
    UsmAgentOptions options;
    // Differs from the default of 1, so a reply showing 7 proves that the option was carried
    // through. Timely repeats the number.
    options.boots = 7;
    // One user for each shape the tests need: no security, SHA with AES, MD5 with DES, and
    // authentication without privacy.
    for (const std::string& text :
         {std::string("watcher"),
          std::string("ops:SHA:") + kAuthPw + ":AES:" + kPrivPw,
          std::string("des:MD5:") + kAuthPw + ":DES:" + kPrivPw,
          std::string("signer:SHA-256:") + kAuthPw}) {
      options.users.push_back(*ParseAgentUser(text));
    }
    engines_ = {*EngineIdFor("127.0.9.1"), *EngineIdFor("127.0.9.2")};
    agent_.emplace(std::move(options), engines_, responder_, clock_);
  }

  // The password becomes a key, and the key is then bound to one engine; another engine ID gives
  // another key.
  snmp::SecretBytes AuthKey(const Asker& a, const Bytes& engine) {
    return snmp::LocalizeKey(a.auth, *snmp::PasswordToKey(a.auth, a.auth_pw),
                             engine);
  }
  snmp::SecretBytes PrivKey(const Asker& a, const Bytes& engine) {
    return snmp::LocalizePrivKey(
        a.auth, a.priv, *snmp::PasswordToKey(a.auth, a.priv_pw), engine);
  }

  // The request's datagram, signed and sealed as `a` asks.
  Bytes Encode(const Asker& a, const Ask& ask) {
    snmp::V3Message m;
    m.msg_id = 99;
    m.max_size = ask.max_size;
    m.flags = a.level | (ask.reportable ? kFlagReportable : 0);
    m.usm = {ask.engine_id, ask.boots, ask.time, a.user, {}, {}};
    snmp::ScopedPdu scoped{ask.engine_id, ask.context_name, ask.pdu};
    // Encryption comes before signing, since the digest covers the whole message, ciphertext and
    // privacy parameters included. The resize also comes before signing, so a request with 7 bytes
    // of parameters still has a valid digest and gets as far as the agent's Decrypt.
    if (a.level & kFlagPriv) {
      Bytes plain = *snmp::EncodeScopedPdu(scoped);
      m.encrypted = *snmp::Encrypt(
          a.priv, PrivKey(a, ask.engine_id), static_cast<uint32_t>(ask.boots),
          static_cast<uint32_t>(ask.time), 1, plain, m.usm.priv_params);
      m.usm.priv_params.resize(ask.priv_params_size);
    } else {
      m.scoped = scoped;
    }
    // Zero bytes hold the digest's place, so the encoding already has its final length and Sign
    // can fill them in at offset.
    if (a.level & kFlagAuth) {
      m.usm.auth_params.assign(snmp::AuthParamLength(a.auth), 0);
    }
    size_t offset = 0;
    Bytes bytes = *snmp::EncodeV3Message(m, &offset);
    if (a.level & kFlagAuth) {
      snmp::Sign(a.auth, AuthKey(a, ask.engine_id), bytes, offset);
    }
    return bytes;
  }

  // The agent's answer on endpoint 0, its digest checked and its
  // scopedPDU opened with `a`'s keys when its flags say so.
  std::optional<snmp::V3Message> Send(const Asker& a, const Ask& ask) {
    Bytes out;
    if (!agent_->Respond(0, Printer(), Encode(a, ask), out))
      return std::nullopt;
    last_size_ = out.size();
    size_t offset = 0;
    Result<snmp::V3Message> m = snmp::DecodeV3Message(out, &offset);
    EXPECT_TRUE(m.ok()) << m.error().message();
    if (!m.ok()) return std::nullopt;
    // The reply's flags decide, not the asker's level: a signed request can get an unsigned
    // report. Reply keys are localized to endpoint 0's engine even when the request named another.
    if (m->flags & kFlagAuth) {
      EXPECT_TRUE(snmp::Verify(a.auth, AuthKey(a, engines_[0]), out, offset,
                               m->usm.auth_params.size()));
    }
    if (m->flags & kFlagPriv) {
      Result<Bytes> plain =
          snmp::Decrypt(a.priv, PrivKey(a, engines_[0]),
                        static_cast<uint32_t>(m->usm.engine_boots),
                        static_cast<uint32_t>(m->usm.engine_time),
                        m->usm.priv_params, m->encrypted);
      EXPECT_TRUE(plain.ok());
      if (!plain.ok()) return std::nullopt;
      Result<snmp::ScopedPdu> scoped = snmp::DecodeScopedPdu(*plain);
      EXPECT_TRUE(scoped.ok()) << scoped.error().message();
      if (!scoped.ok()) return std::nullopt;
      m->scoped = std::move(*scoped);
    }
    return *m;
  }

  // A request from `a` as snmpget sends it after discovery.
  Ask Timely(SnmpPacket pdu) {
    // Boots and time equal the agent's own, so the window check passes unless a test shifts them.
    return Ask{engines_[0], 7, agent_time(), true, std::move(pdu)};
  }
  int64_t agent_time() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               clock_->SteadyNow() - start_)
        .count();
  }

  std::shared_ptr<FakeClock> clock_;
  // Declared after clock_, which it reads. The clock is not advanced before the constructor makes
  // the agent, so this equals the engine's own start.
  const std::chrono::steady_clock::time_point start_ = clock_->SteadyNow();
  Responder responder_;
  std::vector<Bytes> engines_;
  // Made in the constructor body, once engines_ is filled. Declared after responder_, so it is
  // destroyed before the responder it refers to.
  std::optional<UsmAgent> agent_;
  size_t last_size_ = 0;
};

TEST_F(UsmAgentTest, DiscoveryIsAnsweredWithTheEnginesIdBootsAndTime) {
  clock_->Advance(std::chrono::seconds(42));
  // The engine ID check comes before the user lookup, so the default Asker need not be a known
  // user.
  const auto r = Send(Asker{}, Ask{{}, 0, 0, true, GetOf(kSysDescr)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->msg_id, 99);
  EXPECT_EQ(r->flags, 0);
  EXPECT_EQ(r->usm.engine_id, engines_[0]);
  EXPECT_EQ(r->usm.engine_boots, 7);
  EXPECT_EQ(r->usm.engine_time, 42);
  ASSERT_TRUE(r->scoped.has_value());
  EXPECT_EQ(r->scoped->context_engine_id, engines_[0]);
  EXPECT_EQ(r->scoped->pdu.PDUType, PduType::kReport);
  EXPECT_EQ(r->scoped->pdu.RequestID, 4242);
  EXPECT_EQ(
      r->scoped->pdu.Variables,
      (std::vector<snmp::SnmpPDU>{{".1.3.6.1.6.3.15.1.1.4.0",
                                   snmp::Asn1BER::kCounter32, snmp::Uint{1}}}));
}

TEST_F(UsmAgentTest, RefusalsAreReportedWithTheirCounter) {
  const Asker wrong_pw{"ops", kFlagAuth | kFlagPriv, AuthProtocol::kSHA,
                       PrivProtocol::kAES, "not-the-password"};
  // Each case passes the checks that come before the one it names. Time 151 fails because the
  // engine is at 0 and the window ends at 0 + 150; boots 6 fails against 7 whatever the time.
  const struct {
    const char* name;
    Asker asker;
    Ask ask;
    UsmStat stat;
    uint8_t flags;  // of the report: only a stale clock's is signed
  } cases[] = {
      {"another engine's ID", kSha,
       Ask{engines_[1], 7, 0, true, GetOf(kSysDescr)},
       UsmStat::kUnknownEngineIDs, 0},
      {"unknown user", Asker{"nobody"}, Timely(GetOf(kSysDescr)),
       UsmStat::kUnknownUserNames, 0},
      {"privacy for a user without",
       Asker{"signer", kFlagAuth | kFlagPriv, AuthProtocol::kSHA256,
             PrivProtocol::kAES},
       Timely(GetOf(kSysDescr)), UsmStat::kUnsupportedSecLevels, 0},
      {"authentication for a user without",
       Asker{"watcher", kFlagAuth, AuthProtocol::kSHA},
       Timely(GetOf(kSysDescr)), UsmStat::kUnsupportedSecLevels, 0},
      {"wrong password", wrong_pw, Timely(GetOf(kSysDescr)),
       UsmStat::kWrongDigests, 0},
      {"time 151 s ahead", kSha,
       Ask{engines_[0], 7, 151, true, GetOf(kSysDescr)},
       UsmStat::kNotInTimeWindows, kFlagAuth},
      {"other boots", kSha, Ask{engines_[0], 6, 0, true, GetOf(kSysDescr)},
       UsmStat::kNotInTimeWindows, kFlagAuth},
      {"privacy parameters of 7 bytes", kSha,
       Ask{engines_[0], 7, 0, true, GetOf(kSysDescr), "", 65507, 7},
       UsmStat::kDecryptionErrors, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters carry over between cases: "other boots" starts at 2, since the case before it
    // counted one reported and one quiet request.
    const uint32_t before = agent_->count(c.stat);
    const auto r = Send(c.asker, c.ask);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->flags, c.flags);
    EXPECT_EQ(r->usm.engine_id, engines_[0]);
    EXPECT_EQ(r->usm.engine_boots, 7);
    EXPECT_EQ(r->usm.engine_time, 0);
    EXPECT_EQ(r->usm.user_name, c.asker.user);
    ASSERT_TRUE(r->scoped.has_value());
    EXPECT_EQ(r->scoped->pdu.PDUType, PduType::kReport);
    ASSERT_EQ(r->scoped->pdu.Variables.size(), 1u);
    // The enum values serve as object numbers: kUnknownEngineIDs is 4 and gives
    // .1.3.6.1.6.3.15.1.1.4.0.
    EXPECT_EQ(r->scoped->pdu.Variables[0].Name,
              ".1.3.6.1.6.3.15.1.1." +
                  std::to_string(static_cast<int>(c.stat)) + ".0");
    EXPECT_EQ(r->scoped->pdu.Variables[0].Value,
              snmp::SnmpValue(snmp::Uint{before + 1}));
    // Unreportable, it is counted and not answered.
    Ask quiet = c.ask;
    quiet.reportable = false;
    EXPECT_FALSE(Send(c.asker, quiet).has_value());
    EXPECT_EQ(agent_->count(c.stat), before + 2);
  }
}

TEST_F(UsmAgentTest, ASealedRequestGetsTheV2cAnswerSealedWithItsContext) {
  clock_->Advance(std::chrono::seconds(500));
  Ask ask = Timely(GetOf(kSysDescr));
  ask.pdu.Variables.push_back(
      {".1.3.6.1.2.1.1.1.1", snmp::Asn1BER::kNull, snmp::NoValue{}});
  ask.context_name = "any-context";
  // Timely gave 500, so the request now says 650, which is still within 500 + 150.
  ask.time += 150;  // the edge of the window
  const auto r = Send(kSha, ask);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->flags, kFlagAuth | kFlagPriv);
  EXPECT_EQ(r->usm.engine_time, 500);
  ASSERT_TRUE(r->scoped.has_value());
  EXPECT_EQ(r->scoped->context_engine_id, engines_[0]);
  EXPECT_EQ(r->scoped->context_name, "any-context");

  // The expected variables come from a separate Responder given the same PDU as v2c, so the test
  // pins agreement between the two versions.
  SnmpPacket v2c = ask.pdu;
  v2c.Version = snmp::SnmpVersion::kV2c;
  v2c.Community = "public";
  Bytes v2c_answer;
  ASSERT_TRUE(Responder(AgentOptions{}).Respond(Printer(), v2c, v2c_answer));
  const SnmpPacket want = *snmp::DecodeMessage(v2c_answer);
  EXPECT_EQ(r->scoped->pdu.PDUType, PduType::kGetResponse);
  EXPECT_EQ(r->scoped->pdu.RequestID, 4242);
  EXPECT_EQ(r->scoped->pdu.Variables, want.Variables);
  ASSERT_EQ(want.Variables.size(), 2u);
  EXPECT_EQ(want.Variables[1].Type, snmp::Asn1BER::kNoSuchInstance);

  // DES too; a wrong privacy key opens no scopedPDU, and is dropped
  // without a report.
  Asker des{"des", kFlagAuth | kFlagPriv, AuthProtocol::kMD5,
            PrivProtocol::kDES};
  const auto r_des = Send(des, Timely(GetOf(kSysDescr)));
  ASSERT_TRUE(r_des.has_value());
  EXPECT_EQ(r_des->scoped->pdu.Variables[0].Value,
            snmp::SnmpValue(Bytes{'T', 'e', 's', 't', ' ', 'p', 'r', 'i', 'n',
                                  't', 'e', 'r'}));
  des.priv_pw = "not-the-privacy-password";
  // The digest still verifies, as auth_pw is unchanged. DES has no integrity check, so Decrypt
  // succeeds with garbage and it is DecodeScopedPdu that fails; hence the count of 0 below.
  EXPECT_FALSE(Send(des, Timely(GetOf(kSysDescr))).has_value());
  EXPECT_EQ(agent_->count(UsmStat::kDecryptionErrors), 0u);
}

TEST_F(UsmAgentTest, BelowTheUsersLevelIsAnAuthorizationError) {
  // The user "ops" has privacy, so kFlagAuth alone is below its level. The refusal comes back
  // signed, at the level asked.
  const Asker signed_only{"ops", kFlagAuth, AuthProtocol::kSHA};
  const auto r = Send(signed_only, Timely(GetOf(kSysDescr)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->flags, kFlagAuth);
  EXPECT_EQ(r->scoped->pdu.PDUType, PduType::kGetResponse);
  EXPECT_EQ(r->scoped->pdu.ErrorStatus, 16);
  EXPECT_EQ(r->scoped->pdu.ErrorIndex, 0);
  EXPECT_EQ(r->scoped->pdu.Variables, GetOf(kSysDescr).Variables);
}

TEST_F(UsmAgentTest, ABulkAnswerFitsTheRequestsMaxSize) {
  SnmpPacket bulk = GetOf(".1.3");
  bulk.PDUType = PduType::kGetBulkRequest;
  bulk.ErrorStatus = 0;
  // In a GetBulk, ErrorStatus holds non-repeaters and ErrorIndex max-repetitions. The request asks
  // for 1000 repetitions, but the walk stops after the recording's four objects and the end
  // marker.
  bulk.ErrorIndex = 1000;
  Ask ask = Timely(bulk);
  const auto big = Send(kSha, ask);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->scoped->pdu.Variables.size(), 5u);  // 4 objects, the end
  // The smallest msgMaxSize SNMPv3 allows. With 21 names, each good for up to 5 variables, the
  // whole answer would be 21 * 5 = 105; fewer shows that it was cut.
  ask.max_size = 484;
  for (int i = 0; i < 20; ++i) {
    ask.pdu.Variables.push_back(ask.pdu.Variables[0]);
  }
  ask.pdu.ErrorIndex = 10;
  const auto small = Send(kSha, ask);
  ASSERT_TRUE(small.has_value());
  EXPECT_LE(last_size_, 484u);
  EXPECT_GT(small->scoped->pdu.Variables.size(), 0u);
  EXPECT_LT(small->scoped->pdu.Variables.size(), 21u * 5u);
}

TEST_F(UsmAgentTest, AnAnswerIsNeverAnswered) {
  SnmpPacket report = GetOf(kSysDescr);
  report.PDUType = PduType::kReport;
  // The engine ID check fails, so Report counts the message, then stops at its PDU type although
  // the reportable flag is set.
  EXPECT_FALSE(Send(Asker{}, Ask{{}, 0, 0, true, report}).has_value());
  EXPECT_EQ(agent_->count(UsmStat::kUnknownEngineIDs), 1u);
}

}  // namespace
}  // namespace tallyjet::testing
