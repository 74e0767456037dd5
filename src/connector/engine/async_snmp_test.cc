/*
 * Drives one engine over real loopback sockets against scripted agents and checks which answer
 * each request gets, how many datagrams it costs and what the counters say. The test thread runs
 * the engine's event loop, while an agent answers from a thread of its own, so the engine makes
 * progress only inside RunUntil. A typical test starts an agent, issues a request whose callback
 * fills an Outcome, runs the loop until the result is there, then compares the result with what
 * the agent recorded. Agents listen on port 161 of separate 127.0.0.x addresses, because a target
 * carries an address but no port.
 */
#include "connector/engine/async_snmp.h"

#include <atomic>
#include <optional>
#include <thread>

#include <boost/asio/ip/address.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/scripted_agent.h"
#include "utils/snmp/ber.h"

namespace tallyjet::engine {
namespace {

using std::chrono::milliseconds;
using testing::ScriptedAgent;
namespace ip = boost::asio::ip;

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

snmp::SnmpPDU Text(const std::string& name, const std::string& text) {
  return {name, snmp::Asn1BER::kOctetString,
          snmp::Bytes(text.begin(), text.end())};
}

// A first value that is not an octet string reads as empty text, so a wrong type shows up as a
// failed comparison. A packet without variables makes at(0) throw.
std::string TextOf(const snmp::SnmpPacket& p) {
  const auto* b = std::get_if<snmp::Bytes>(&p.Variables.at(0).Value);
  return b == nullptr ? "" : std::string(b->begin(), b->end());
}

// An answer naming the request's first object, with `text` as its value.
std::vector<snmp::Bytes> Echo(const snmp::SnmpPacket& req,
                              const std::string& text) {
  return {ScriptedAgent::Answer(req, {Text(req.Variables.at(0).Name, text)})};
}

std::unique_ptr<ScriptedAgent> StartAgent(const std::string& ip,
                                          ScriptedAgent::Script script) {
  // Ports below 1024 are privileged on Linux by default, so starting an agent can fail for lack of
  // rights. The failure is recorded here and comes back as null; callers assert on the pointer
  // before they go on.
  auto agent = ScriptedAgent::Start(ip, 161, std::move(script));
  EXPECT_TRUE(agent.ok()) << agent.error().message();
  return agent.ok() ? std::move(*agent) : nullptr;
}

// One result delivered to a callback.
struct Outcome {
  // Empty until the callback has run, which is how the tests know when to stop the loop.
  std::optional<Result<snmp::SnmpPacket>> result;
  int sent = 0;
};

class AsyncSnmpTest : public ::testing::Test {
 protected:
  void SetUp() override { Make({}); }

  // SetUp has already made an engine with default settings; a test that needs others calls this
  // again before its first request. The old engine is destroyed before the new one is built, so
  // the two never share the loop. ASSERT_TRUE leaves only this method, not the test that called
  // it.
  void Make(engine::AsyncSnmpSettings settings) {
    engine_.reset();
    engine_ = std::make_unique<engine::AsyncSnmp>(io_, settings);
    ASSERT_TRUE(engine_->Open().ok());
  }

  // `timeout` is the budget of the whole request, shared by its attempts: 600 ms with 2 retries
  // makes three attempts of 200 ms. The v3 user stays null.
  static engine::SnmpTarget Target(const std::string& address,
                                   snmp::SnmpVersion version,
                                   milliseconds timeout, int retries) {
    return {ip::make_address(address), "c0mmunity", version, timeout, retries};
  }

  // The callback keeps a reference, so `out` must stay alive and at the same place in memory until
  // the result has come.
  engine::AsyncSnmp::Callback Into(Outcome& out) {
    return [&out](Result<snmp::SnmpPacket> r, int sent) {
      out.result = std::move(r);
      out.sent = sent;
    };
  }

  // Runs the loop until `done` holds; fails the test after 10 s.
  template <typename Pred>
  void RunUntil(Pred done) {
    // A deadline on the steady clock turns a lost callback into a failed test instead of a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "loop never got there";
      // An io_context that ran out of work stays stopped, and run_one_for would then return at
      // once without running anything posted later. The 20 ms slice lets the deadline be checked
      // even when no handler is due.
      io_.restart();
      io_.run_one_for(milliseconds(20));
    }
  }

  Outcome GetOne(const engine::SnmpTarget& target,
                 std::vector<std::string> oids = {kSysDescr}) {
    Outcome out;
    engine_->Get(target, oids, Into(out));
    RunUntil([&] { return out.result.has_value(); });
    return out;
  }

  // Declared before the engine, so it is destroyed after it: the engine holds on to this loop and
  // must go first.
  boost::asio::io_context io_;
  std::unique_ptr<engine::AsyncSnmp> engine_;
};

TEST_F(AsyncSnmpTest, AnswerIsMatchedToItsRequest) {
  auto agent = StartAgent("127.0.0.50", [](const snmp::SnmpPacket& req) {
    return Echo(req, "hello");
  });
  ASSERT_NE(agent, nullptr);
  Outcome out = GetOne(Target("127.0.0.50", snmp::SnmpVersion::kV2c, milliseconds(2000), 1));
  ASSERT_TRUE(out.result->ok()) << out.result->error().message();
  EXPECT_EQ(TextOf(out.result->value()), "hello");
  EXPECT_EQ(out.sent, 1);
  const auto requests = agent->Requests();
  // Stops the test before the indexing below when the agent saw no request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Community, "c0mmunity");
  EXPECT_EQ(requests[0].Version, snmp::SnmpVersion::kV2c);
  EXPECT_EQ(requests[0].PDUType, snmp::PduType::kGetRequest);
  EXPECT_EQ(engine_->counters().answers, 1u);
  EXPECT_EQ(engine_->counters().in_flight, 0);
}

TEST_F(AsyncSnmpTest, WrongIdAndWrongSourceAreIgnored) {
  // Set after the agent starts, read on its thread.
  std::atomic<ScriptedAgent*> self{nullptr};
  // Counts requests on the agent's thread: the first gets the two false answers, the second the
  // true one.
  std::atomic<int> calls{0};
  auto agent = StartAgent("127.0.0.51", [&](const snmp::SnmpPacket& req) {
    if (calls++ > 0) return Echo(req, "right");
    // The right id from the wrong address, and the wrong id from the right one.
    EXPECT_TRUE(self.load()->SendFrom("127.0.0.52", Echo(req, "spoofed")[0]).ok());
    snmp::SnmpPacket other = req;
    // Flipping one bit guarantees an id that differs from the request's, whatever that id was.
    other.RequestID = req.RequestID ^ 0x100;
    return Echo(other, "wrong id");
  });
  ASSERT_NE(agent, nullptr);
  // Must come before the first request is sent, since the script loads this pointer while
  // answering it.
  self.store(agent.get());
  // Two attempts of 300 ms each. The first gets only datagrams that must be dropped, so it runs
  // out and the retry brings the right answer: 2 sent, 2 dropped, 1 retry.
  Outcome out = GetOne(Target("127.0.0.51", snmp::SnmpVersion::kV2c, milliseconds(600), 1));
  ASSERT_TRUE(out.result->ok()) << out.result->error().message();
  EXPECT_EQ(TextOf(out.result->value()), "right");
  EXPECT_EQ(out.sent, 2);
  EXPECT_EQ(engine_->counters().dropped, 2u);
  EXPECT_EQ(engine_->counters().retries, 1u);
}

TEST_F(AsyncSnmpTest, LateAnswerToAnEarlierAttemptIsTaken) {
  auto agent = StartAgent("127.0.0.53", [](const snmp::SnmpPacket& req) {
    // The answer's text is the id of the request it belongs to, so the test can tell which attempt
    // was answered.
    return Echo(req, std::to_string(req.RequestID));
  });
  ASSERT_NE(agent, nullptr);
  // Attempts of 200 ms; each answer comes 300 ms after its request, so the
  // first attempt's answer arrives while the second attempt waits.
  agent->SetReplyDelay(milliseconds(300));
  // The first request leaves at 0 ms and the second at 200 ms. The first answer comes at 300 ms,
  // before a third attempt would be due at 400 ms, hence exactly two requests.
  Outcome out = GetOne(Target("127.0.0.53", snmp::SnmpVersion::kV2c, milliseconds(600), 2));
  ASSERT_TRUE(out.result->ok()) << out.result->error().message();
  const auto requests = agent->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(TextOf(out.result->value()), std::to_string(requests[0].RequestID));
  // Each attempt has an id of its own, so the engine has to keep the earlier id valid while the
  // later attempt waits.
  EXPECT_NE(requests[0].RequestID, requests[1].RequestID);
  EXPECT_EQ(out.sent, 2);
}

TEST_F(AsyncSnmpTest, SilentAgentTimesOutWithTheClientsText) {
  auto agent = StartAgent("127.0.0.54", [](const snmp::SnmpPacket&) {
    return std::vector<snmp::Bytes>{};
  });
  ASSERT_NE(agent, nullptr);
  // 2 retries mean three datagrams in all, yet the timeout counter goes up once, since it counts
  // requests and not attempts.
  Outcome out = GetOne(Target("127.0.0.54", snmp::SnmpVersion::kV2c, milliseconds(300), 2));
  ASSERT_FALSE(out.result->ok());
  EXPECT_EQ(out.result->error().message(), "Request timeout (after 2 retries)");
  EXPECT_EQ(out.sent, 3);
  EXPECT_EQ(agent->RequestCount(), 3);
  EXPECT_EQ(engine_->counters().timeouts, 1u);
}

// The engine falls back to nothing: a v2c request to an agent that drops
// v2c times out in v2c (the readout session decides to ask again in v1).
// The v1 memory it keeps for its callers holds per address, for
// `version_memory`.
TEST_F(AsyncSnmpTest, SendsOnlyTheTargetsVersionAndKeepsTheV1Memory) {
  auto agent = StartAgent("127.0.0.55", [](const snmp::SnmpPacket& req) {
    if (req.Version != snmp::SnmpVersion::kV1) return std::vector<snmp::Bytes>{};
    return Echo(req, "v1 answer");
  });
  ASSERT_NE(agent, nullptr);
  const ip::address address = ip::make_address("127.0.0.55");
  // Noted before the v2c request, to show that the memory does not change the version a target
  // asks for.
  engine_->RememberV1(address);
  Outcome pinned =
      GetOne(Target("127.0.0.55", snmp::SnmpVersion::kV2c, milliseconds(200), 1));
  ASSERT_FALSE(pinned.result->ok());
  EXPECT_EQ(pinned.sent, 2);
  Outcome v1 = GetOne(Target("127.0.0.55", snmp::SnmpVersion::kV1, milliseconds(200), 1));
  ASSERT_TRUE(v1.result->ok()) << v1.result->error().message();
  EXPECT_EQ(v1.sent, 1);
  const auto requests = agent->Requests();
  // Two v2c attempts that went unanswered, then the single v1 request; index 1 is therefore the
  // v2c retry.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Version, snmp::SnmpVersion::kV2c);
  EXPECT_EQ(requests[2].Version, snmp::SnmpVersion::kV1);

  EXPECT_TRUE(engine_->RememberedV1(address));
  EXPECT_FALSE(engine_->RememberedV1(ip::make_address("127.0.0.56")));
}

TEST_F(AsyncSnmpTest, V1MemoryExpires) {
  // With a memory of one nanosecond, the sleep of a millisecond below is certain to outlast it.
  // Nothing is sent, so no agent is needed.
  Make({.version_memory = std::chrono::nanoseconds(1)});
  const ip::address address = ip::make_address("127.0.0.55");
  engine_->RememberV1(address);
  std::this_thread::sleep_for(milliseconds(1));
  EXPECT_FALSE(engine_->RememberedV1(address));
}

TEST_F(AsyncSnmpTest, GetBulkCarriesRepetitionsAndBecomesGetNextInV1) {
  auto agent = StartAgent("127.0.0.56", [](const snmp::SnmpPacket& req) {
    return Echo(req, "x");
  });
  ASSERT_NE(agent, nullptr);
  for (snmp::SnmpVersion version : {snmp::SnmpVersion::kV2c, snmp::SnmpVersion::kV1}) {
    Outcome out;
    // The same call is made in both versions with 1 non-repeater and 25 repetitions. SNMPv1 has no
    // GetBulk, so there the engine has to ask with GetNext.
    engine_->GetBulk(Target("127.0.0.56", version, milliseconds(1000), 0), 1, 25,
                     {kSysDescr, ".1.3.6.1.2.1.43.11.1.1"}, Into(out));
    RunUntil([&] { return out.result.has_value(); });
    ASSERT_TRUE(out.result->ok());
  }
  const auto requests = agent->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].PDUType, snmp::PduType::kGetBulkRequest);
  // A GetBulk PDU carries non-repeaters and max-repetitions in the two places where other PDUs
  // have the error status and the error index, so 1 and 25 are read back from those fields.
  EXPECT_EQ(requests[0].ErrorStatus, 1);
  EXPECT_EQ(requests[0].ErrorIndex, 25);
  EXPECT_EQ(requests[0].Variables.size(), 2u);
  EXPECT_EQ(requests[1].PDUType, snmp::PduType::kGetNextRequest);
  EXPECT_EQ(requests[1].Version, snmp::SnmpVersion::kV1);
  // The bulk number must not leak into the GetNext, where this field is a real error status.
  EXPECT_EQ(requests[1].ErrorStatus, 0);
}

TEST_F(AsyncSnmpTest, RefusedRequestsFailLaterAndSendNothing) {
  // One more than the 60 objects a request may name.
  std::vector<std::string> oids(61, kSysDescr);
  Outcome too_many;
  engine_->Get(Target("127.0.0.57", snmp::SnmpVersion::kV2c, milliseconds(100), 0), oids,
               Into(too_many));
  Outcome bad_oid;
  engine_->Get(Target("127.0.0.57", snmp::SnmpVersion::kV2c, milliseconds(100), 0),
               {"1.3.x"}, Into(bad_oid));
  EXPECT_FALSE(too_many.result.has_value());  // never from inside the call
  RunUntil([&] { return too_many.result && bad_oid.result; });
  EXPECT_EQ(too_many.result->error().message(),
            "oid count (61) is greater than MaxOids (60)");
  EXPECT_EQ(bad_oid.result->error().message(),
            "marshal: invalid object identifier \"1.3.x\"");
  // Both requests were refused before anything reached a socket, which is why no agent is started
  // for this address.
  EXPECT_EQ(engine_->counters().datagrams, 0u);
}

// A datagram the system refuses at once (port 0 here) fails its request
// with the system's reason, from the loop rather than inside the call; the
// request's timer goes with it.
TEST_F(AsyncSnmpTest, ASendTheSystemRefusesFailsTheRequestFromTheLoop) {
  Make({.port = 0});
  Outcome out;
  // The budget of 60 s is far beyond the 10 s that RunUntil allows, so the test passes only when
  // the failure comes from the refused send and not from a timeout.
  engine_->Get(Target("127.0.0.57", snmp::SnmpVersion::kV2c, milliseconds(60000), 2),
               {kSysDescr}, Into(out));
  EXPECT_FALSE(out.result.has_value());
  RunUntil([&] { return out.result.has_value(); });  // long before the budget
  ASSERT_FALSE(out.result->ok());
  EXPECT_EQ(out.result->error().message(),
            "write udp 127.0.0.57:0: Invalid argument");
  EXPECT_EQ(engine_->counters().in_flight, 0);
  EXPECT_EQ(engine_->counters().timeouts, 0u);
}

TEST_F(AsyncSnmpTest, StopFailsEveryRequestInFlightOrWaiting) {
  // One slot: the first request takes it and the second has to queue, so Stop meets one of each
  // kind.
  Make({.max_in_flight = 1});
  auto agent = StartAgent("127.0.0.57", [](const snmp::SnmpPacket&) {
    return std::vector<snmp::Bytes>{};
  });
  ASSERT_NE(agent, nullptr);
  Outcome a;
  Outcome b;
  const engine::SnmpTarget target =
      Target("127.0.0.57", snmp::SnmpVersion::kV2c, milliseconds(5000), 0);
  engine_->Get(target, {kSysDescr}, Into(a));
  engine_->Get(target, {kSysDescr}, Into(b));
  // The counters change inside Get itself; the loop has not run yet.
  EXPECT_EQ(engine_->counters().in_flight, 1);
  EXPECT_EQ(engine_->counters().waiting, 1);
  // The requests still have nearly 5 s left, so the text below can come only from the stop.
  engine_->Stop();
  RunUntil([&] { return a.result && b.result; });
  EXPECT_EQ(a.result->error().message(), "engine stopped");
  EXPECT_EQ(b.result->error().message(), "engine stopped");
}

TEST_F(AsyncSnmpTest, ResolvesNumericAddressesAndFailsLongLabelsLocally) {
  std::optional<Result<std::vector<ip::address>>> numeric;
  engine_->Resolve("127.0.0.58", [&](auto r) { numeric = std::move(r); });
  // A DNS label holds at most 63 bytes, so this one of 70 is refused without asking a name server.
  const std::string unresolvable = std::string(70, 'x') + ".invalid";
  std::optional<Result<std::vector<ip::address>>> name;
  engine_->Resolve(unresolvable, [&](auto r) { name = std::move(r); });
  RunUntil([&] { return numeric && name; });
  ASSERT_TRUE(numeric->ok());
  EXPECT_THAT(numeric->value(), ::testing::ElementsAre(ip::make_address("127.0.0.58")));
  ASSERT_FALSE(name->ok());
  // Only the start is fixed; what follows the name is the reason for the failed lookup and is not
  // checked.
  EXPECT_THAT(name->error().message(), ::testing::StartsWith("lookup " + unresolvable + ": "));
}

// Many requests to ten agents over two shared sockets, fewer slots than
// requests: every answer reaches the request that asked for it.
TEST_F(AsyncSnmpTest, ManyConcurrentRequestsShareFewSockets) {
  Make({.sockets_per_family = 2, .max_in_flight = 64});
  std::vector<std::unique_ptr<ScriptedAgent>> agents;
  for (int i = 0; i < 10; ++i) {
    const std::string address = "127.0.0." + std::to_string(50 + i);
    // `address` is captured by value because the script runs long after this loop variable is
    // gone.
    agents.push_back(StartAgent(address, [address](const snmp::SnmpPacket& req) {
      return Echo(req, address + " " + req.Variables.at(0).Name);
    }));
    ASSERT_NE(agents.back(), nullptr);
  }
  constexpr int kRequests = 500;
  // Sized up front and never grown: each callback refers to its element, and a reallocation would
  // leave those references dangling.
  std::vector<Outcome> outcomes(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    const std::string address = "127.0.0." + std::to_string(50 + i % 10);
    engine_->Get(Target(address, snmp::SnmpVersion::kV2c, milliseconds(5000), 2),
                 {".1.3.6.1.4.1.99999." + std::to_string(i)}, Into(outcomes[i]));
  }
  // No handler has run yet, so no slot was freed: 64 requests hold a slot and 436 wait.
  EXPECT_EQ(engine_->counters().in_flight, 64);
  EXPECT_EQ(engine_->counters().waiting, kRequests - 64);
  RunUntil([&] {
    return std::all_of(outcomes.begin(), outcomes.end(),
                       [](const Outcome& o) { return o.result.has_value(); });
  });
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(outcomes[i].result->ok()) << outcomes[i].result->error().message();
    EXPECT_EQ(TextOf(outcomes[i].result->value()),
              "127.0.0." + std::to_string(50 + i % 10) + " .1.3.6.1.4.1.99999." +
                  std::to_string(i));
  }
  EXPECT_EQ(engine_->counters().in_flight, 0);
  EXPECT_EQ(engine_->counters().waiting, 0);
  EXPECT_EQ(engine_->counters().requests, static_cast<uint64_t>(kRequests));
}

}  // namespace
}  // namespace tallyjet::engine
