#include "utils/snmp/udp_snmp_client.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scripted_agent.h"
#include "testing/snmp_print.h"
#include "utils/snmp/ber.h"

// Allocation on the test thread fails, for sizes from this one up, while a
// test arms it: the way to make a decode fault without a broken decoder.
// Other threads (the scripted agent's) allocate as usual. The replacements
// pair malloc with free themselves; g++ cannot see that once they are
// inlined, and warns of a mismatch at every container.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// ThreadSanitizer's runtime defines these operators itself, so its build
// keeps them and skips the test that needs the replacement.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALLYJET_NO_NEW_REPLACEMENT 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TALLYJET_NO_NEW_REPLACEMENT 1
#endif

thread_local size_t t_fail_allocations_from = SIZE_MAX;

#ifndef TALLYJET_NO_NEW_REPLACEMENT
void* operator new(size_t n) {
  if (n >= t_fail_allocations_from) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace tallyjet::snmp {
namespace {

using tallyjet::testing::ScriptedAgent;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::SizeIs;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr char kAgentIp[] = "127.0.0.5";
constexpr char kOtherIp[] = "127.0.0.6";
constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

// A sysDescr binding whose text tells which datagram was accepted.
SnmpPDU Descr(const std::string& text) {
  return {kSysDescr, Asn1BER::kOctetString, Bytes(text.begin(), text.end())};
}

Bytes AnswerWithId(const SnmpPacket& request, int32_t id,
                   const std::string& text) {
  SnmpPacket copy = request;
  copy.RequestID = id;
  return ScriptedAgent::Answer(copy, {Descr(text)});
}

// The text of the first binding of an accepted response.
std::string FirstText(const Result<SnmpPacket>& r) {
  if (!r.ok()) return "error: " + r.error().message();
  if (r->Variables.empty()) return "no variables";
  const auto* b = std::get_if<Bytes>(&r->Variables.front().Value);
  return b ? std::string(b->begin(), b->end()) : "not a byte list";
}

ScriptedAgent::Script Silent() {
  return [](const SnmpPacket&) { return std::vector<Bytes>{}; };
}

ScriptedAgent::Script AnswerText(const std::string& text) {
  return [text](const SnmpPacket& req) {
    return std::vector<Bytes>{ScriptedAgent::Answer(req, {Descr(text)})};
  };
}

class UdpSnmpClientTest : public ::testing::Test {
 protected:
  // Short timings: attempts of 100 ms.
  static constexpr auto kTimeout = 400ms;
  static constexpr int kRetries = 3;

  void SetUp() override {
    auto agent = ScriptedAgent::Start(kAgentIp, 161, Silent());
    ASSERT_TRUE(agent.ok()) << agent.error().message();
    agent_ = std::move(agent).value();
  }

  std::unique_ptr<UdpSnmpClient> Connect(
      std::chrono::nanoseconds timeout = kTimeout,
      SnmpVersion version = SnmpVersion::kV2c) {
    auto client = std::make_unique<UdpSnmpClient>(UdpSnmpClientSettings{
        .Target = kAgentIp,
        .Port = 161,
        .Community = "public",
        .Version = version,
        .Timeout = timeout,
        .Retries = kRetries,
    });
    Result<void> c = client->Connect();
    EXPECT_TRUE(c.ok()) << c.error().message();
    return client;
  }

  std::unique_ptr<ScriptedAgent> agent_;
};

TEST_F(UdpSnmpClientTest, GetSendsOneRequestAndReturnsTheAnswer) {
  agent_->SetScript([](const SnmpPacket& req) {
    return std::vector<Bytes>{ScriptedAgent::Answer(
        req, {Descr("printer"),
              {".1.3.6.1.2.1.25.3.2.1.5.1", Asn1BER::kInteger, int64_t{2}}})};
  });
  auto client = Connect();
  Result<SnmpPacket> r = client->Get({kSysDescr, ".1.3.6.1.2.1.25.3.2.1.5.1"});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_THAT(
      r->Variables,
      ElementsAre(Descr("printer"), SnmpPDU{".1.3.6.1.2.1.25.3.2.1.5.1",
                                            Asn1BER::kInteger, int64_t{2}}));

  const std::vector<SnmpPacket> requests = agent_->Requests();
  ASSERT_THAT(requests, SizeIs(1));
  const SnmpPacket& q = requests[0];
  EXPECT_EQ(q.Version, SnmpVersion::kV2c);
  EXPECT_EQ(q.Community, "public");
  EXPECT_EQ(q.PDUType, PduType::kGetRequest);
  EXPECT_EQ(r->RequestID, q.RequestID);
  EXPECT_THAT(q.Variables,
              ElementsAre(SnmpPDU{kSysDescr, Asn1BER::kNull, NoValue{}},
                          SnmpPDU{".1.3.6.1.2.1.25.3.2.1.5.1", Asn1BER::kNull,
                                  NoValue{}}));
}

TEST_F(UdpSnmpClientTest, GetNextSendsAGetNextRequest) {
  agent_->SetScript(AnswerText("next"));
  auto client = Connect();
  Result<SnmpPacket> r = client->GetNext({".1.3.6.1.2.1.1"});
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_THAT(agent_->Requests(), SizeIs(1));
  EXPECT_EQ(agent_->Requests()[0].PDUType, PduType::kGetNextRequest);
}

// Datagrams that arrive before the answer and must not be taken for it, and
// answers that must be taken although they look odd. Each row's script
// answers the one request it gets; the accepted text shows which datagram
// the client took.
TEST_F(UdpSnmpClientTest, WhichDatagramsAreAccepted) {
  struct Case {
    std::string name;
    std::function<std::vector<Bytes>(const SnmpPacket&)> send;
    std::string want;
  };
  const Case cases[] = {
      {"a wrong request id is skipped",
       [](const SnmpPacket& req) {
         return std::vector<Bytes>{
             AnswerWithId(req, req.RequestID + 1, "wrong"),
             ScriptedAgent::Answer(req, {Descr("right")})};
       },
       "right"},
      {"junk is skipped",
       [](const SnmpPacket& req) {
         return std::vector<Bytes>{
             Bytes{'j', 'u', 'n', 'k'}, Bytes{0x30, 0x00},
             ScriptedAgent::Answer(req, {Descr("right")})};
       },
       "right"},
      {"a response without variables is skipped",
       [](const SnmpPacket& req) {
         return std::vector<Bytes>{
             ScriptedAgent::Answer(req, {}),
             ScriptedAgent::Answer(req, {Descr("right")})};
       },
       "right"},
      {"request id 0 is accepted",
       [](const SnmpPacket& req) {
         return std::vector<Bytes>{AnswerWithId(req, 0, "zero")};
       },
       "zero"},
      {"an error status does not fail the request",
       [](const SnmpPacket& req) {
         SnmpPacket answer;
         answer.Version = req.Version;
         answer.Community = req.Community;
         answer.RequestID = req.RequestID;
         answer.ErrorStatus = 2;
         answer.ErrorIndex = 1;
         answer.Variables = {Descr("status 2")};
         return std::vector<Bytes>{*EncodeMessage(answer)};
       },
       "status 2"},
  };
  auto client = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent_->SetScript(c.send);
    const int before = agent_->RequestCount();
    EXPECT_EQ(FirstText(client->Get({kSysDescr})), c.want);
    EXPECT_EQ(agent_->RequestCount(), before + 1) << "no retry was needed";
  }
}

TEST_F(UdpSnmpClientTest, LateAnswerToAnEarlierAttemptIsAccepted) {
  // Silent for the first attempt; during the second, answer the first.
  agent_->SetScript([first_id = int32_t{0}](const SnmpPacket& req) mutable {
    if (first_id == 0) {
      first_id = req.RequestID;
      return std::vector<Bytes>{};
    }
    return std::vector<Bytes>{AnswerWithId(req, first_id, "late")};
  });
  auto client = Connect();
  EXPECT_EQ(FirstText(client->Get({kSysDescr})), "late");
  EXPECT_EQ(agent_->RequestCount(), 2);
}

TEST_F(UdpSnmpClientTest, AnswerFromAnotherAddressIsNeverAccepted) {
  // The first attempt is answered from 127.0.0.6 with the right request id;
  // only the second attempt's answer comes from the address asked.
  agent_->SetScript(
      [agent = agent_.get(), calls = 0](const SnmpPacket& req) mutable {
        if (++calls == 1) {
          Result<void> sent = agent->SendFrom(
              kOtherIp, ScriptedAgent::Answer(req, {Descr("other address")}));
          EXPECT_TRUE(sent.ok()) << sent.error().message();
          return std::vector<Bytes>{};
        }
        return std::vector<Bytes>{ScriptedAgent::Answer(req, {Descr("agent")})};
      });
  auto client = Connect();
  EXPECT_EQ(FirstText(client->Get({kSysDescr})), "agent");
  EXPECT_EQ(agent_->RequestCount(), 2);
}

// Against silence: R+1 attempts of T/(R+1), evenly spaced, then the timeout
// error after about T.
TEST_F(UdpSnmpClientTest, SilenceTimesOutAfterEvenlySpacedAttempts) {
  constexpr auto kLongerTimeout = 800ms;  // attempts of 200 ms
  constexpr auto kAttempt = kLongerTimeout / (kRetries + 1);
  auto client = Connect(kLongerTimeout);
  const auto start = Clock::now();
  Result<SnmpPacket> r = client->Get({kSysDescr});
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Request timeout (after 3 retries)");
  EXPECT_GE(elapsed, kLongerTimeout);
  EXPECT_LT(elapsed, kLongerTimeout + 600ms);

  const auto arrivals = agent_->ArrivalTimes();
  ASSERT_THAT(arrivals, SizeIs(kRetries + 1));
  for (size_t i = 1; i < arrivals.size(); ++i) {
    const auto gap =
        std::chrono::duration_cast<Ms>(arrivals[i] - arrivals[i - 1]);
    EXPECT_GE(gap, kAttempt * 9 / 10) << "attempt " << i;
    EXPECT_LT(gap, kAttempt + 150ms) << "attempt " << i;
  }
}

// Where nothing listens, loopback refuses each attempt at once: the request
// ends after its R+1 attempts with the last one's error, long before the
// budget is used up.
TEST_F(UdpSnmpClientTest, RefusedAttemptsEndWithTheLastError) {
  UdpSnmpClient client(UdpSnmpClientSettings{
      .Target = kOtherIp,
      .Port = 161,
      .Community = "public",
      .Version = SnmpVersion::kV2c,
      .Timeout = 30s,
      .Retries = kRetries,
  });
  ASSERT_TRUE(client.Connect().ok());
  Result<SnmpPacket> r = client.Get({kSysDescr});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "Error reading from UDP: read udp 127.0.0.6:161: Connection "
            "refused");
}

TEST_F(UdpSnmpClientTest, AnEmptyTooBigAnswerIsTakenOnlyWhenAsked) {
  // A v2c agent's answer to a request whose answer would be too big:
  // error-status tooBig and no variables.
  agent_->SetScript([](const SnmpPacket& req) {
    SnmpPacket answer = req;
    answer.PDUType = PduType::kGetResponse;
    answer.ErrorStatus = 1;
    answer.Variables.clear();
    return std::vector<Bytes>{*EncodeMessage(answer)};
  });
  for (bool accept : {false, true}) {
    UdpSnmpClient client(UdpSnmpClientSettings{.Target = kAgentIp,
                                                .Timeout = kTimeout,
                                                .Retries = kRetries,
                                                .AcceptEmptyTooBig = accept});
    ASSERT_TRUE(client.Connect().ok());
    Result<SnmpPacket> r = client.Get({kSysDescr});
    if (accept) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r->ErrorStatus, 1);
      EXPECT_TRUE(r->Variables.empty());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "Request timeout (after 3 retries)");
    }
  }
}

TEST_F(UdpSnmpClientTest, FaultWhileDecodingEndsTheRequestAtOnce) {
#ifdef TALLYJET_NO_NEW_REPLACEMENT
  GTEST_SKIP() << "needs the replaced operator new, which this sanitizer "
                  "build cannot have";
#endif
  // An answer with a 4,000-byte text: decoding it allocates that much.
  agent_->SetScript(AnswerText(std::string(4000, 'x')));
  std::unique_ptr<UdpSnmpClient> client = Connect();
  t_fail_allocations_from = 4000;
  Result<SnmpPacket> r = client->Get({kSysDescr});
  t_fail_allocations_from = SIZE_MAX;
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message(), ::testing::StartsWith("recover: "));
  EXPECT_EQ(agent_->RequestCount(), 1);  // no retry
}

TEST_F(UdpSnmpClientTest, RequestIdsCountUpByOnePerAttempt) {
  auto client = Connect();
  EXPECT_FALSE(client->Get({kSysDescr}).ok());  // four attempts
  agent_->SetScript(AnswerText("answered"));
  EXPECT_EQ(FirstText(client->Get({kSysDescr})), "answered");

  const std::vector<SnmpPacket> requests = agent_->Requests();
  ASSERT_THAT(requests, SizeIs(5));
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].RequestID,
              requests[0].RequestID + static_cast<int32_t>(i));
  }
}

TEST_F(UdpSnmpClientTest, SetVersionHoldsFromTheNextRequest) {
  agent_->SetScript(AnswerText("ok"));
  auto client = Connect();
  ASSERT_TRUE(client->Get({kSysDescr}).ok());
  client->SetVersion(SnmpVersion::kV1);
  ASSERT_TRUE(client->Get({kSysDescr}).ok());
  client->SetVersion(SnmpVersion::kV2c);
  ASSERT_TRUE(client->Get({kSysDescr}).ok());

  std::vector<SnmpVersion> versions;
  for (const SnmpPacket& p : agent_->Requests()) versions.push_back(p.Version);
  EXPECT_THAT(versions, ElementsAre(SnmpVersion::kV2c, SnmpVersion::kV1,
                                    SnmpVersion::kV2c));
}

// Requests that cannot go out fail at once and send nothing.
TEST_F(UdpSnmpClientTest, RequestsRefusedBeforeSending) {
  std::vector<std::string> sixty_one(61, kSysDescr);
  struct Case {
    std::vector<std::string> oids;
    std::string want;
  };
  const Case cases[] = {
      {sixty_one, "oid count (61) is greater than MaxOids (60)"},
      {{kSysDescr, ".1.3..6"},
       "marshal: invalid object identifier \".1.3..6\""},
  };
  agent_->SetScript(AnswerText("ok"));
  auto client = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Result<SnmpPacket> r = client->Get(c.oids);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
  }
  // Sixty objects are still one request; it is the only datagram the agent
  // has seen, so the refused ones were never sent.
  const std::vector<std::string> sixty(60, kSysDescr);
  ASSERT_TRUE(client->Get(sixty).ok());
  ASSERT_THAT(agent_->Requests(), SizeIs(1));
  EXPECT_THAT(agent_->Requests()[0].Variables, SizeIs(60));
}

// The client keeps its request and answer packets from one request to the
// next: each request must still carry exactly the names asked for, and each
// result exactly the variables of its own answer, whether the counts and
// forms grow or shrink between them.
TEST_F(UdpSnmpClientTest, EachRequestStandsAlone) {
  const std::string status = ".1.3.6.1.2.1.25.3.2.1.5.1";
  const std::string errors = ".1.3.6.1.2.1.25.3.5.1.2.1";
  const SnmpPDU descr = Descr("a printer with a long description");
  const SnmpPDU running = {status, Asn1BER::kInteger, int64_t{2}};
  const SnmpPDU no_errors = {errors, Asn1BER::kOctetString, Bytes{0x00}};
  const SnmpPDU descr_as_number = {kSysDescr, Asn1BER::kInteger, int64_t{7}};
  struct Step {
    std::vector<std::string> oids;
    std::vector<SnmpPDU> answer;
  };
  const Step steps[] = {
      {{kSysDescr, status, errors}, {descr, running, no_errors}},
      {{kSysDescr}, {descr_as_number}},
      {{status, errors}, {running, no_errors}},
      {{kSysDescr, status, errors}, {descr, running, no_errors}},
      {{kSysDescr, status}, {descr}},
  };
  auto client = Connect();
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    agent_->SetScript([answer = step.answer](const SnmpPacket& req) {
      return std::vector<Bytes>{ScriptedAgent::Answer(req, answer)};
    });
    Result<SnmpPacket> r = client->Get(step.oids);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_THAT(r->Variables, ElementsAreArray(step.answer));
    const SnmpPacket asked = agent_->Requests().back();
    std::vector<std::string> names;
    for (const SnmpPDU& v : asked.Variables) {
      EXPECT_EQ(v.Type, Asn1BER::kNull);
      EXPECT_FALSE(HasValue(v.Value));
      names.push_back(v.Name);
    }
    EXPECT_THAT(names, ElementsAreArray(step.oids));
  }
}

// IPv4 carries at most 65507 bytes in one UDP datagram, less than the
// 65535-byte receive buffer, so "response buffer too small" cannot be
// provoked over loopback; the largest datagram there is must be read whole.
TEST_F(UdpSnmpClientTest, LargestIPv4DatagramIsReadWhole) {
  agent_->SetScript([](const SnmpPacket& req) {
    // Fill the datagram up to 65507 bytes with one long text; the second
    // try takes off what the longer length fields added.
    size_t n = 65507 - ScriptedAgent::Answer(req, {Descr("")}).size();
    Bytes answer = ScriptedAgent::Answer(req, {Descr(std::string(n, 'x'))});
    n -= answer.size() - 65507;
    answer = ScriptedAgent::Answer(req, {Descr(std::string(n, 'x'))});
    EXPECT_EQ(answer.size(), 65507u);
    return std::vector<Bytes>{answer};
  });
  auto client = Connect(2s);
  Result<SnmpPacket> r = client->Get({kSysDescr});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string text = FirstText(r);
  EXPECT_GT(text.size(), 65400u);
  EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
}

// GetNext walks: the answers come from a table keyed by the name asked for.
TEST_F(UdpSnmpClientTest, WalkAll) {
  using Table = std::map<std::string, SnmpPacket>;
  auto next = [](const std::string& name, int64_t value) {
    SnmpPacket p;
    p.Variables = {{name, Asn1BER::kInteger, value}};
    return p;
  };
  SnmpPacket v1_end;  // a v1 agent past its last object
  v1_end.ErrorStatus = 2;
  v1_end.ErrorIndex = 1;
  v1_end.Variables = {{".1.3.6.1.4.1.99.3", Asn1BER::kNull, NoValue{}}};
  SnmpPacket v2_end;
  v2_end.Variables = {{".1.3.6.1.4.1.99.3", Asn1BER::kEndOfMibView, NoValue{}}};

  struct Case {
    std::string name;
    Table answers;
    std::vector<int64_t> want;  // values walked, when no error
    std::string error;
  };
  const Case cases[] = {
      {"ends at the first name outside the root",
       {{".1.3.6.1.4.1.99", next(".1.3.6.1.4.1.99.1", 1)},
        {".1.3.6.1.4.1.99.1", next(".1.3.6.1.4.1.99.2", 2)},
        {".1.3.6.1.4.1.99.2", next(".1.3.6.1.4.1.100", 3)}},
       {1, 2},
       ""},
      {"sub-identifiers grow from two octets to three",
       {{".1.3.6.1.4.1.99", next(".1.3.6.1.4.1.99.256", 1)},
        {".1.3.6.1.4.1.99.256", next(".1.3.6.1.4.1.99.16384", 2)},
        {".1.3.6.1.4.1.99.16384", next(".1.3.6.1.4.1.100", 3)}},
       {1, 2},
       ""},
      {"ends at endOfMibView",
       {{".1.3.6.1.4.1.99", next(".1.3.6.1.4.1.99.3", 1)},
        {".1.3.6.1.4.1.99.3", v2_end}},
       {1},
       ""},
      {"ends at a v1 noSuchName",
       {{".1.3.6.1.4.1.99", next(".1.3.6.1.4.1.99.3", 1)},
        {".1.3.6.1.4.1.99.3", v1_end}},
       {1},
       ""},
      {"an agent that goes backwards is an error",
       {{".1.3.6.1.4.1.99", next(".1.3.6.1.4.1.99.5", 1)},
        {".1.3.6.1.4.1.99.5", next(".1.3.6.1.4.1.99.4", 2)}},
       {},
       "OID not increasing: .1.3.6.1.4.1.99.4"},
  };
  auto client = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent_->SetScript([answers = c.answers](const SnmpPacket& req) {
      auto it = answers.find(req.Variables.front().Name);
      if (it == answers.end()) return std::vector<Bytes>{};
      SnmpPacket answer = it->second;
      answer.Version = req.Version;
      answer.Community = req.Community;
      answer.RequestID = req.RequestID;
      return std::vector<Bytes>{*EncodeMessage(answer)};
    });
    Result<std::vector<SnmpPDU>> r = client->WalkAll(".1.3.6.1.4.1.99");
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::vector<int64_t> got;
    for (const SnmpPDU& v : *r) got.push_back(std::get<int64_t>(v.Value));
    EXPECT_THAT(got, ElementsAreArray(c.want));
  }
}

}  // namespace
}  // namespace tallyjet::snmp
