/*
 * Runs newSnmpHandle and the handle it returns over real UDP, against an agent on the loopback
 * that records the requests it gets. The fixture starts the agent with a script that answers
 * everything; a test may swap the script or delay the replies before it builds a handle. The tests
 * then check the recorded versions, request ids and communities, the time spent, and the error
 * texts. The timing bounds rest on the 400 ms budget being shared by four attempts, the first and
 * three retries.
 */
#include "utils/snmp/snmp_handle.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_snmp_client.h"
#include "testing/scripted_agent.h"
#include "testing/snmp_print.h"

namespace tallyjet::snmp {
namespace {

using tallyjet::testing::FakeSnmpClient;
using tallyjet::testing::ScriptedAgent;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kAgentIp[] = "127.0.0.8";
constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";
// Short timings: attempts of 100 ms, a probe of 400 ms.
constexpr auto kTimeout = 400ms;

// Gives the same sysDescr binding whatever `req` asks for. The vector holds the datagrams to send
// back, so an empty one means silence.
std::vector<Bytes> AnswerDescr(const SnmpPacket& req) {
  return {ScriptedAgent::Answer(
      req, {{kSysDescr, Asn1BER::kOctetString, Bytes{'p', 'r', 'n'}}})};
}

// Leaves mockSnmp null, so newSnmpHandle takes the real path. An empty community makes it fall
// back to kDefaultCommunity.
DeviceConn Conn(const std::string& ip, std::chrono::nanoseconds timeout,
                const std::string& community = "") {
  DeviceConn conn;
  conn.DeviceIP = ip;
  conn.Community = community;
  conn.Timeout = timeout;
  return conn;
}

std::vector<SnmpVersion> Versions(const std::vector<SnmpPacket>& requests) {
  std::vector<SnmpVersion> out;
  for (const SnmpPacket& p : requests) out.push_back(p.Version);
  return out;
}

class SnmpHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // newSnmpHandle has no port setting, so the agent must bind port 161 itself, which on many
    // systems takes extra privileges. If it cannot, the fatal assertion here keeps the test body
    // from running with a null agent_.
    auto agent = ScriptedAgent::Start(kAgentIp, kSnmpPort, AnswerDescr);
    ASSERT_TRUE(agent.ok()) << agent.error().message();
    agent_ = std::move(agent).value();
  }

  std::unique_ptr<ScriptedAgent> agent_;
};

TEST_F(SnmpHandleTest, ProbesSysDescrInV2cAndKeepsIt) {
  Result<std::shared_ptr<SnmpHandle>> h =
      newSnmpHandle(Conn(kAgentIp, kTimeout));
  ASSERT_TRUE(h.ok()) << h.error().message();
  EXPECT_EQ((*h)->IP, kAgentIp);
  ASSERT_TRUE((*h)->Get({kSysDescr}).ok());

  const std::vector<SnmpPacket> requests = agent_->Requests();
  // One probe and one Get. A retry or a v1 probe would add to the count.
  ASSERT_THAT(requests, SizeIs(2));
  EXPECT_EQ(requests[0].PDUType, PduType::kGetRequest);
  EXPECT_THAT(requests[0].Variables,
              ElementsAre(SnmpPDU{kSysDescr, Asn1BER::kNull, NoValue{}}));
  EXPECT_THAT(Versions(requests),
              ElementsAre(SnmpVersion::kV2c, SnmpVersion::kV2c));
}

// Agents that speak only v1 drop v2c requests: the v2c probe costs a full
// timeout, then the same client asks again in v1 and stays there.
TEST_F(SnmpHandleTest, V1OnlyAgent) {
  agent_->SetScript([](const SnmpPacket& req) {
    // The type is spelled out because both returns of the lambda must deduce to the same one.
    if (req.Version != SnmpVersion::kV1) return std::vector<Bytes>{};
    return AnswerDescr(req);
  });
  const auto start = Clock::now();
  Result<std::shared_ptr<SnmpHandle>> h =
      newSnmpHandle(Conn(kAgentIp, kTimeout));
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(h.ok()) << h.error().message();
  EXPECT_GE(elapsed, kTimeout);
  // The v1 probe is answered at once, so the 500 ms is slack for scheduling.
  EXPECT_LT(elapsed, kTimeout + 500ms);
  ASSERT_TRUE((*h)->Get({kSysDescr}).ok());

  const std::vector<SnmpPacket> requests = agent_->Requests();
  // Four unanswered v2c attempts, then the v1 probe, then the Get above.
  EXPECT_THAT(
      Versions(requests),
      ElementsAre(SnmpVersion::kV2c, SnmpVersion::kV2c, SnmpVersion::kV2c,
                  SnmpVersion::kV2c, SnmpVersion::kV1, SnmpVersion::kV1));
  // One client throughout: its request ids run on without a new start.
  for (size_t i = 1; i < requests.size(); ++i) {
    // Retries take a new id too: the Get, at index 5, carries the first id plus 5.
    EXPECT_EQ(requests[i].RequestID,
              requests[0].RequestID + static_cast<int32_t>(i));
  }
}

TEST_F(SnmpHandleTest, SilentAgentFailsAfterBothProbes) {
  agent_->SetScript([](const SnmpPacket&) { return std::vector<Bytes>{}; });
  const auto start = Clock::now();
  Result<std::shared_ptr<SnmpHandle>> h =
      newSnmpHandle(Conn(kAgentIp, kTimeout));
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(h.ok());
  // Only the error of the v1 probe is reported; that of the v2c probe is dropped.
  EXPECT_EQ(h.error().message(),
            "unable to perform SNMP request on 127.0.0.8: Request timeout "
            "(after 3 retries)");
  EXPECT_GE(elapsed, 2 * kTimeout);
  EXPECT_LT(elapsed, 2 * kTimeout + 600ms);
  // Two probes of four attempts each.
  EXPECT_THAT(agent_->Requests(), SizeIs(8));
}

TEST_F(SnmpHandleTest, UnresolvableNameFailsAtConnectUnwrapped) {
  // A label over 63 characters cannot be looked up, so no query leaves the
  // machine.
  const std::string host = std::string(64, 'x') + ".invalid";
  Result<std::shared_ptr<SnmpHandle>> h = newSnmpHandle(Conn(host, kTimeout));
  ASSERT_FALSE(h.ok());
  const std::string prefix =
      "Error establishing connection to host: dial udp " + host +
      ":161: lookup " + host + ": ";
  EXPECT_THAT(h.error().message(), ::testing::StartsWith(prefix));
  EXPECT_THAT(h.error().message(), ::testing::EndsWith("\n"));
  // The 1 stands for the closing newline, so a reason of at least one character must lie between.
  EXPECT_GT(h.error().message().size(), prefix.size() + 1) << "no reason given";
}

TEST_F(SnmpHandleTest, SubstituteHandleIsReturnedWithoutTraffic) {
  auto substitute =
      std::make_shared<SnmpHandle>(std::make_unique<FakeSnmpClient>(), "fake");
  DeviceConn conn = Conn(kAgentIp, kTimeout);
  conn.mockSnmp = substitute;
  for (int build = 0; build < 2; ++build) {
    Result<std::shared_ptr<SnmpHandle>> h = newSnmpHandle(conn);
    ASSERT_TRUE(h.ok()) << h.error().message();
    // Compares addresses: both builds must hand back the very same object.
    EXPECT_EQ(h->get(), substitute.get());
  }
  // A real build afterwards is the first datagram the agent sees.
  ASSERT_TRUE(newSnmpHandle(Conn(kAgentIp, kTimeout)).ok());
  // Counts from the start of the test, so a probe sent by either build above would show here.
  EXPECT_EQ(agent_->RequestCount(), 1);
}

TEST_F(SnmpHandleTest, CommunityOnTheWire) {
  struct Case {
    std::string given;
    std::string sent;
  };
  for (const Case& c : {Case{"", "public"}, Case{"s3cret", "s3cret"}}) {
    SCOPED_TRACE(c.given);
    const size_t before = agent_->Requests().size();
    ASSERT_TRUE(newSnmpHandle(Conn(kAgentIp, kTimeout, c.given)).ok());
    const std::vector<SnmpPacket> requests = agent_->Requests();
    // The agent keeps its requests across cases, hence the count relative to `before`; it also
    // makes back() below this case's probe.
    ASSERT_THAT(requests, SizeIs(before + 1));
    EXPECT_EQ(requests.back().Community, c.sent);
  }
}

// A zero Timeout means 30 s, whose attempts last 7.5 s. An answer that
// comes 2.6 s late is taken by the first attempt, with no retry; a budget
// under 10.4 s would have sent one.
TEST_F(SnmpHandleTest, ZeroTimeoutLeavesRoomForSlowAnswers) {
  // With a 10 s budget, attempts would last 2.5 s and a second request would go out before this
  // answer.
  agent_->SetReplyDelay(2600ms);
  Result<std::shared_ptr<SnmpHandle>> h = newSnmpHandle(Conn(kAgentIp, 0s));
  ASSERT_TRUE(h.ok()) << h.error().message();
  EXPECT_EQ(agent_->RequestCount(), 1);
}

}  // namespace
}  // namespace tallyjet::snmp
