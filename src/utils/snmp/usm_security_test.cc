/*
 * Runs UsmSecurity against an in-memory Agent that reads and writes datagrams with the same codec,
 * digest and cipher, so no socket is involved. A test wraps a request, lets the agent read it or
 * make a reply, and checks the verdict Unwrap gives. Time is a value handed in: a test reads the
 * clock once and passes that instant on, so the engine's time moves on our side just where seconds
 * are added. Tests past discovery start from the Discovered fixture, which spends message id 1,
 * and go on with id 2.
 */
#include "utils/snmp/usm_security.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_privacy.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::snmp {
namespace {

using Clock = std::chrono::steady_clock;
using Verdict = UsmSecurity::Verdict;

// Written with the leading dot and the instance, because a report's object is matched as whole
// text.
constexpr std::string_view kNotInTimeWindows = ".1.3.6.1.6.3.15.1.1.2.0";
constexpr std::string_view kUnknownEngineIDs = ".1.3.6.1.6.3.15.1.1.4.0";
constexpr std::string_view kSysDescr = ".1.3.6.1.2.1.1.1.0";

// Fills in both passwords whatever the level: UsmUser::Make returns before it derives the keys a
// lower level does not use. The user and context names come back in the requests and error texts
// the tests expect.
std::shared_ptr<const UsmUser> MakeUser(SecurityLevel level) {
  UsmUserSettings s;
  s.name = "monitor";
  s.level = level;
  s.auth = AuthProtocol::kSHA256;
  s.auth_password = "auth-secret-1";
  s.priv = PrivProtocol::kAES;
  s.priv_password = "priv-secret-1";
  s.context_name = "public";
  Result<std::shared_ptr<const UsmUser>> u = UsmUser::Make(s);
  EXPECT_TRUE(u.ok()) << u.error().message();
  return *u;
}

SnmpPacket GetOf(std::string_view oid, int32_t id) {
  SnmpPacket p;
  p.Version = SnmpVersion::kV3;
  p.PDUType = PduType::kGetRequest;
  p.RequestID = id;
  p.Variables.push_back(
      {.Name = std::string(oid), .Type = Asn1BER::kNull, .Value = NoValue{}});
  return p;
}

// The agent's side of the exchange, made with the same codec and crypto: it
// reads what the security side wraps and writes what an agent would send.
class Agent {
 public:
  // Keeps a reference to the user, which must outlive the agent. The default engine_id is set
  // before this body runs, so the keys belong to that engine.
  explicit Agent(const UsmUser& user) : user_(user) {
    keys_ = user.Localize(engine_id);
  }

  // Another engine, with the user's keys for it.
  void Become(Bytes id) {
    engine_id = std::move(id);
    // The keys depend on the engine id, so they are made after it is set. Assigning engine_id
    // directly leaves the old keys in place, which one of the drop cases relies on.
    keys_ = user_.Localize(engine_id);
  }

  Bytes engine_id = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x11, 0x22, 0x33, 0x44};
  // Boots and time go into what Send writes. Read does not compare them with a request's, so a
  // test checks those itself.
  int64_t boots = 7;
  int64_t time = 5000;

  // The request as the agent sees it: digest checked, decrypted.
  V3Message Read(const Bytes& datagram) {
    size_t auth_offset = 0;
    Result<V3Message> m = DecodeV3Message(datagram, &auth_offset);
    EXPECT_TRUE(m.ok()) << m.error().message();
    if (m->flags & kFlagAuth) {
      EXPECT_TRUE(Verify(user_.auth(), keys_.auth, datagram, auth_offset,
                         m->usm.auth_params.size()));
    }
    if (m->flags & kFlagPriv) {
      // Decrypts with the boots and time the message carries, not the agent's own: a request
      // wrapped ten seconds on says 5010 while the agent's time still stands at 5000, and the
      // cipher's input has to match the sender's.
      Result<Bytes> plain = Decrypt(user_.priv(), keys_.priv,
                                    static_cast<uint32_t>(m->usm.engine_boots),
                                    static_cast<uint32_t>(m->usm.engine_time),
                                    m->usm.priv_params, m->encrypted);
      EXPECT_TRUE(plain.ok());
      Result<ScopedPdu> scoped = DecodeScopedPdu(*plain);
      EXPECT_TRUE(scoped.ok());
      // The decrypted PDU goes where a clear one would be, so tests look at m.scoped in both
      // cases.
      m->scoped = std::move(*scoped);
    }
    return std::move(*m);
  }

  // A message to the user: `flags` says whether it is signed and sealed.
  Bytes Send(int64_t msg_id, PduType type, std::vector<SnmpPDU> vars,
             uint8_t flags) {
    // The order matters: encrypt, encode, then sign. The privacy parameters must be known before
    // encoding, and the digest covers the finished bytes, encrypted part included.
    V3Message m;
    m.msg_id = msg_id;
    m.flags = flags;
    m.usm.engine_id = engine_id;
    m.usm.engine_boots = boots;
    m.usm.engine_time = time;
    m.usm.user_name = user_.name();
    ScopedPdu scoped;
    scoped.context_engine_id = engine_id;
    scoped.pdu.Version = SnmpVersion::kV3;
    scoped.pdu.PDUType = type;
    scoped.pdu.RequestID = static_cast<int32_t>(msg_id);
    scoped.pdu.Variables = std::move(vars);
    // Reserves the digest's room as zeros before encoding. Sign works on the encoded bytes at
    // auth_offset, and making room there afterwards would change the lengths around it.
    if (flags & kFlagAuth)
      m.usm.auth_params.assign(AuthParamLength(user_.auth()), 0);
    if (flags & kFlagPriv) {
      Result<Bytes> plain = EncodeScopedPdu(scoped);
      Result<Bytes> sealed =
          Encrypt(user_.priv(), keys_.priv, static_cast<uint32_t>(boots),
                  static_cast<uint32_t>(time), 42, *plain, m.usm.priv_params);
      m.encrypted = std::move(*sealed);
    } else {
      m.scoped = std::move(scoped);
    }
    size_t auth_offset = 0;
    Result<Bytes> bytes = EncodeV3Message(m, &auth_offset);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message();
    if (flags & kFlagAuth) Sign(user_.auth(), keys_.auth, *bytes, auth_offset);
    return std::move(*bytes);
  }

  // Unsigned unless told otherwise, as an agent must answer a sender whose keys it cannot use yet.
  // The counter's value of 1 is the "(1)" in the error text for other reports.
  Bytes Report(int64_t msg_id, std::string_view oid, uint8_t flags = 0) {
    return Send(msg_id, PduType::kReport,
                {{.Name = std::string(oid),
                  .Type = Asn1BER::kCounter32,
                  .Value = Uint{1}}},
                flags);
  }

  Bytes Answer(int64_t msg_id, uint8_t flags = kFlagAuth | kFlagPriv) {
    return Send(msg_id, PduType::kGetResponse,
                {{.Name = std::string(kSysDescr),
                  .Type = Asn1BER::kOctetString,
                  .Value = std::string("Printer")}},
                flags);
  }

 private:
  const UsmUser& user_;
  LocalizedKeys keys_;
};

// A user who has discovered the agent, as after the first exchange.
struct Discovered {
  // Declared first because usm and agent are both built from it, and the agent holds a reference
  // to it.
  std::shared_ptr<const UsmUser> user = MakeUser(SecurityLevel::kAuthPriv);
  UsmSecurity usm{user};
  Agent agent{*user};
  Clock::time_point now = Clock::now();
  SnmpPacket answer;

  // Leaves usm with the default engine at boots 7 and time 5000, learnt at `now`.
  Discovered() {
    Bytes out;
    EXPECT_TRUE(usm.Wrap(GetOf(kSysDescr, 1), 1, now, out).ok());
    const int32_t sent[] = {1};
    EXPECT_EQ(usm.Unwrap(agent.Report(1, kUnknownEngineIDs), sent, now, answer)
                  .verdict,
              Verdict::kResend);
  }

  // The sent ids come from the caller, so a test can receive a reply to id 2 without wrapping a
  // request first. Each call uses the same `now`, so a change to agent.time is exactly the offset
  // Unwrap sees.
  UsmSecurity::Reply Receive(const Bytes& datagram, int32_t sent_id = 2) {
    const int32_t sent[] = {sent_id};
    return usm.Unwrap(datagram, sent, now, answer);
  }
};

TEST(UsmSecurity, DiscoversTheEngineThenSpeaksToItSignedAndSealed) {
  std::shared_ptr<const UsmUser> user = MakeUser(SecurityLevel::kAuthPriv);
  UsmSecurity usm(user);
  Agent agent(*user);
  const Clock::time_point now = Clock::now();
  Bytes out;

  // Discovery: no user, no engine, nothing asked, nothing signed.
  ASSERT_TRUE(usm.Wrap(GetOf(kSysDescr, 1), 1, now, out).ok());
  V3Message probe = agent.Read(out);
  EXPECT_EQ(probe.flags, kFlagReportable);
  EXPECT_TRUE(probe.usm.engine_id.empty());
  EXPECT_TRUE(probe.usm.user_name.empty());
  ASSERT_TRUE(probe.scoped);
  EXPECT_TRUE(probe.scoped->pdu.Variables.empty());

  SnmpPacket answer;
  const int32_t first[] = {1};
  ASSERT_EQ(usm.Unwrap(agent.Report(1, kUnknownEngineIDs), first, now, answer)
                .verdict,
            Verdict::kResend);
  ASSERT_TRUE(usm.Discovered());
  EXPECT_EQ(usm.Engine()->id, agent.engine_id);

  // The request itself, ten seconds on: the engine's time moved with ours.
  ASSERT_TRUE(
      usm.Wrap(GetOf(kSysDescr, 2), 2, now + std::chrono::seconds(10), out)
          .ok());
  V3Message request = agent.Read(out);
  EXPECT_EQ(request.flags, kFlagReportable | kFlagAuth | kFlagPriv);
  EXPECT_EQ(request.usm.engine_id, agent.engine_id);
  EXPECT_EQ(request.usm.engine_boots, 7);
  // The report gave 5000 at `now`, and ten seconds have passed since: 5000 + 10.
  EXPECT_EQ(request.usm.engine_time, 5010);
  EXPECT_EQ(request.usm.user_name, "monitor");
  ASSERT_TRUE(request.scoped);
  EXPECT_EQ(request.scoped->context_name, "public");
  EXPECT_EQ(request.scoped->context_engine_id, agent.engine_id);
  ASSERT_EQ(request.scoped->pdu.Variables.size(), 1u);
  EXPECT_EQ(request.scoped->pdu.Variables[0].Name, kSysDescr);

  const int32_t second[] = {2};
  ASSERT_EQ(usm.Unwrap(agent.Answer(2), second, now, answer).verdict,
            Verdict::kAnswer);
  ASSERT_EQ(answer.Variables.size(), 1u);
  // The agent sent a std::string; the octet string is decoded as Bytes.
  EXPECT_EQ(answer.Variables[0].Value,
            SnmpValue(Bytes{'P', 'r', 'i', 'n', 't', 'e', 'r'}));
}

TEST(UsmSecurity, TakesOnlyGenuineTimelyAnswersAtTheUsersLevel) {
  // `make` may alter the agent before it builds the datagram.
  struct Case {
    const char* what;
    std::function<Bytes(Agent&)> make;
    int32_t sent_id = 2;
  };
  const std::vector<Case> cases = {
      {"an answer to another message id", [](Agent& a) { return a.Answer(3); }},
      {"a digest that does not match",
       [](Agent& a) {
         Bytes b = a.Answer(2);
         // The last byte lies in the encrypted payload, which the digest covers, so the change
         // shows there first.
         b.back() ^= 0x01;
         return b;
       }},
      {"another engine",
       [](Agent& a) {
         // The keys stay those of the real engine, so the digest still matches and the engine id
         // is what gives the datagram away.
         a.engine_id.back() ^= 0x01;
         return a.Answer(2);
       }},
      {"below the user's level (signed, in clear)",
       [](Agent& a) { return a.Answer(2, kFlagAuth); }},
      {"below the user's level (neither)",
       [](Agent& a) { return a.Answer(2, 0); }},
      {"from an earlier boot",
       [](Agent& a) {
         a.boots = 6;
         return a.Answer(2);
       }},
      {"late: more than 150 s behind",
       [](Agent& a) {
         // 5000 - 151 = 4849, one second beyond the window of 150.
         a.time -= 151;
         return a.Answer(2);
       }},
      {"an unsigned time report for a signing user",
       [](Agent& a) {
         // Were this report believed, our clock would move to 6000 and the genuine answer at 5000,
         // checked below, would be dropped as late.
         a.time += 1000;
         return a.Report(2, kNotInTimeWindows);
       }},
      {"a report without variables",
       [](Agent& a) { return a.Send(2, PduType::kReport, {}, 0); }},
      {"no SNMPv3 message",
       [](Agent&) {
         return Bytes{0x30, 0x03, 0x02, 0x01, 0x01};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case, since a case changes the agent and may change what usm knows.
    Discovered d;
    Bytes out;
    ASSERT_TRUE(d.usm.Wrap(GetOf(kSysDescr, 2), 2, d.now, out).ok());
    EXPECT_EQ(d.Receive(c.make(d.agent), c.sent_id).verdict, Verdict::kDrop);
    // The genuine answer is still taken after it.
    Agent genuine(d.usm.user());
    // This agent has the default engine, boots and time again, whatever the case did to d.agent. A
    // failure here means the dropped datagram changed what usm holds.
    EXPECT_EQ(d.Receive(genuine.Answer(2)).verdict, Verdict::kAnswer);
  }
}

TEST(UsmSecurity, ASignedTimeReportSetsTheClockAndAsksForTheRequestAgain) {
  Discovered d;
  // A restarted agent: boots go up by one and its time starts again near zero. The report is
  // signed, unlike the one dropped in the cases above.
  d.agent.boots = 8;
  d.agent.time = 12;
  EXPECT_EQ(d.Receive(d.agent.Report(2, kNotInTimeWindows, kFlagAuth)).verdict,
            Verdict::kResend);
  EXPECT_EQ(d.usm.Engine()->boots, 8);
  EXPECT_EQ(d.usm.Engine()->time, 12);
  // An answer from the new boot is in time now, one from the old is not.
  EXPECT_EQ(d.Receive(d.agent.Answer(2)).verdict, Verdict::kAnswer);
  // Boots 7 and time 5000 were in time before the report; now 7 is below the 8 we know.
  d.agent.boots = 7;
  d.agent.time = 5000;
  EXPECT_EQ(d.Receive(d.agent.Answer(2)).verdict, Verdict::kDrop);
}

TEST(UsmSecurity, AnEngineThatChangedIsLearntAgainWithItsOwnKeys) {
  Discovered d;
  const Bytes old_engine = d.agent.engine_id;
  d.agent.Become({0x80, 0x00, 0x1f, 0x88, 0x80, 0x99});
  EXPECT_EQ(d.Receive(d.agent.Report(2, kUnknownEngineIDs)).verdict,
            Verdict::kResend);
  EXPECT_EQ(d.usm.Engine()->id, d.agent.engine_id);
  // The same engine reported again is no reason to send again.
  EXPECT_EQ(d.Receive(d.agent.Report(2, kUnknownEngineIDs)).verdict,
            Verdict::kDrop);
  // Answers signed for the new engine are taken; for the old one, not.
  EXPECT_EQ(d.Receive(d.agent.Answer(2)).verdict, Verdict::kAnswer);
  // The old engine signs with its own proper keys, but usm holds one engine at a time and the new
  // one has replaced it.
  d.agent.Become(old_engine);
  EXPECT_EQ(d.Receive(d.agent.Answer(2)).verdict, Verdict::kDrop);
}

TEST(UsmSecurity, ReportsEndTheRequestWithWhatIsWrong) {
  struct Case {
    std::string_view oid;
    std::string error;
  };
  // The last two objects lie outside the usmStats: one has a text of its own, the other falls
  // through to the general message.
  const std::vector<Case> cases = {
      {".1.3.6.1.6.3.15.1.1.3.0", "unknown user monitor"},
      {".1.3.6.1.6.3.15.1.1.5.0",
       "authentication failed: wrong password or protocol for user monitor"},
      {".1.3.6.1.6.3.15.1.1.6.0",
       "privacy failed: wrong privacy password or protocol"},
      {".1.3.6.1.6.3.15.1.1.1.0",
       "security level authPriv not supported for user monitor"},
      {".1.3.6.1.6.3.12.1.1.5.0", "unknown context \"public\""},
      {".1.3.6.1.6.3.11.2.1.1.0",
       "the agent reported .1.3.6.1.6.3.11.2.1.1.0 (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    Discovered d;
    // These reports are unsigned although the user is authPriv, and they still end the request.
    UsmSecurity::Reply r = d.Receive(d.agent.Report(2, c.oid));
    EXPECT_EQ(r.verdict, Verdict::kFail);
    EXPECT_EQ(r.error.message(), c.error);
    // Both passwords contain this word, so either one leaking into the text would be found.
    EXPECT_EQ(r.error.message().find("secret"), std::string::npos);
  }
}

TEST(UsmSecurity, ANoAuthUserSendsInClearAndTakesAnswersInClear) {
  // The settings hold passwords, but no keys are made from them at this level.
  std::shared_ptr<const UsmUser> user = MakeUser(SecurityLevel::kNoAuthNoPriv);
  UsmSecurity usm(user);
  Agent agent(*user);
  const Clock::time_point now = Clock::now();
  Bytes out;
  SnmpPacket answer;
  ASSERT_TRUE(usm.Wrap(GetOf(kSysDescr, 1), 1, now, out).ok());
  const int32_t first[] = {1};
  ASSERT_EQ(usm.Unwrap(agent.Report(1, kUnknownEngineIDs), first, now, answer)
                .verdict,
            Verdict::kResend);
  ASSERT_TRUE(usm.Wrap(GetOf(kSysDescr, 2), 2, now, out).ok());
  V3Message request = agent.Read(out);
  EXPECT_EQ(request.flags, kFlagReportable);
  EXPECT_TRUE(request.usm.auth_params.empty());
  const int32_t second[] = {2};
  // The flags must be given as 0, because Answer signs and encrypts by default.
  EXPECT_EQ(usm.Unwrap(agent.Answer(2, 0), second, now, answer).verdict,
            Verdict::kAnswer);
}

}  // namespace
}  // namespace tallyjet::snmp
