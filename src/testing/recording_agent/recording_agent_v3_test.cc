// The recording agent's SNMPv3 side read with net-snmp's tools: every test
// user reads what v2c reads (our agent on 127.0.9.1), wrong requests get
// what net-snmp's snmpd gives them (snmpd on 127.0.9.2), a stale clock is
// corrected by the agent's report, a fleet (127.0.9.10-12) is one engine
// per address, and users that cannot be served stop the program with an
// error that shows no password.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/net_snmp_tool.h"
#include "testing/netsnmp_agent.h"
#include "testing/recording_agent/recording_agent.h"
#include "testing/recording_agent/usm_engine.h"
#include "testing/v3_test_users.h"

namespace tallyjet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kOurIp[] = "127.0.9.1";
constexpr char kNetSnmpIp[] = "127.0.9.2";
constexpr char kFleetFirst[] = "127.0.9.10";
constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";
const std::string kPrinter = std::string(TALLYJET_SOURCE_DIR) +
                             "/testdata/printers/xerox_altalink-c8045.snmprec";

// Numeric names and enumerations, strings in hex, no units; a refused
// request costs a second (no retries).
constexpr char kFormat[] = "-On -Oe -Ot -Ox -OU -t 1 -r 0";

// The agent's --v3-user for a test user.
std::string UserArg(const V3TestUser& user) {
  // Gives one of three forms: NAME, NAME:AUTH:PASSWORD or NAME:AUTH:PASSWORD:PRIV:PASSWORD.
  // Privacy is looked at only after authentication because SNMPv3 has no level with privacy alone.
  // The test users share one password of each kind.
  if (user.auth == snmp::AuthProtocol::kNone) return user.name;
  std::string arg = fmt::format("{}:{}:{}", user.name, snmp::Name(user.auth),
                                kV3AuthPassword);
  if (user.priv != snmp::PrivProtocol::kNone) {
    arg += fmt::format(":{}:{}", snmp::Name(user.priv), kV3PrivPassword);
  }
  return arg;
}

// The option and its value are separate arguments, so the list holds two entries for each user.
std::vector<std::string> EveryUserArgs() {
  std::vector<std::string> args;
  for (const V3TestUser& user : V3TestUsers()) {
    args.push_back("--v3-user");
    args.push_back(UserArg(user));
  }
  return args;
}

// A name that is not in the list gives the first user and no failure, so the list must not be
// empty and a misspelt name shows up only in what the test reads.
const V3TestUser& UserNamed(const std::string& name) {
  for (const V3TestUser& user : V3TestUsers()) {
    if (user.name == name) return user;
  }
  return V3TestUsers().front();
}

std::string Hex(const snmp::Bytes& bytes) {
  std::string out;
  // Two digits for each byte, so 0x0a becomes "0a"; with the zero dropped, the digits would no
  // longer line up with the bytes of the engine ID.
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// The 0x prefix is the form in which net-snmp's -e option takes an engine ID. An address that
// EngineIdFor refuses gives an empty string.
std::string EngineOf(const std::string& address) {
  Result<snmp::Bytes> id = EngineIdFor(address);
  return id.ok() ? "0x" + Hex(*id) : "";
}

// Returns what the tool printed, whether a value or an error message, so the tests can compare
// refusals in the same way as answers.
std::string Get(const std::string& security, const std::string& ip) {
  return RunNetSnmpTool(
      "snmpget", fmt::format("{} {} {} {}", security, kFormat, ip, kSysDescr));
}

class RecordingAgentV3 : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each has an agent of its own, started with every test
  // user. If an ASSERT fails here, gtest skips the test's body, which therefore can rely on agent_
  // being set.
  void SetUp() override {
    std::vector<std::string> args = EveryUserArgs();
    args.push_back(std::string(kOurIp) + "=" + kPrinter);
    auto agent = RecordingAgent::StartWithArgs(args);
    ASSERT_TRUE(agent.ok()) << agent.error().message();
    agent_ = std::move(*agent);
  }

  // Owned by the fixture object, which gtest destroys after each test. The next SetUp starts an
  // agent on the same address, so this one must be gone by then.
  std::unique_ptr<RecordingAgent> agent_;
};

TEST_F(RecordingAgentV3, EveryUserReadsWhatV2cReads) {
  const std::string v2c = "-v2c -c public";
  // The v2c output is the standard for all users below. It is asserted to hold real data first;
  // otherwise two identical error messages would compare equal and the test would pass.
  const std::string want_get = Get(v2c, kOurIp);
  ASSERT_THAT(want_get, StartsWith(std::string(kSysDescr) + " = Hex-STRING: "));
  const auto walk = [](const std::string& security) {
    return RunNetSnmpTool(
        "snmpbulkwalk", fmt::format("{} {} {} .1", security, kFormat, kOurIp));
  };
  const std::string want_walk = walk(v2c);
  ASSERT_THAT(want_walk, HasSubstr(".1.3.6.1.2.1.43.11.1.1.9.1.1 = INTEGER: "));
  for (const V3TestUser& user : V3TestUsers()) {
    SCOPED_TRACE(user.name);
    EXPECT_EQ(Get(NetSnmpSecurityArgs(user), kOurIp), want_get);
    EXPECT_EQ(walk(NetSnmpSecurityArgs(user)), want_walk);
  }
  // Any context name is served, with the address's one recording.
  EXPECT_EQ(walk(NetSnmpAskArgs("sha256-aes", "authPriv", "SHA-256", "AES") +
                 " -n public"),
            want_walk);
}

TEST_F(RecordingAgentV3, WrongRequestsGetWhatNetSnmpGives) {
  auto snmpd = NetSnmpAgent::Start(kNetSnmpIp);
  ASSERT_TRUE(snmpd.ok()) << snmpd.error().message();
  // With -e the tool does not ask for the engine ID but uses this one, which belongs to neither
  // agent. The trailing space lets the string be put straight in front of the other arguments.
  const std::string other_engine = "-e 0x80001f8805746a7f0009ff ";
  struct Refusal {
    const char* name;
    std::string security;
    std::string want;  // with ADDR for the agent's address
  };
  const std::string auth_failure =
      "snmpget: Authentication failure (incorrect password, community or "
      "key)\n";
  const std::string timeout = "Timeout: No Response from ADDR.\n";
  // Authentication and privacy have separate keys. A wrong privacy password therefore gets past
  // authentication and ends as a timeout, not as an authentication failure. The four timeout cases
  // each cost a second per agent, about eight seconds in all.
  const Refusal refusals[] = {
      {"unknown user", NetSnmpAskArgs("nobody", "noAuthNoPriv"),
       "snmpget: Unknown user name\n"},
      {"unknown user with auth", NetSnmpAskArgs("nobody", "authNoPriv", "SHA"),
       "snmpget: Unknown user name\n"},
      {"wrong auth password",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", "wrong-auth-pw"),
       auth_failure},
      {"wrong auth protocol",
       NetSnmpAskArgs("sha-aes", "authPriv", "MD5", "AES"), auth_failure},
      {"wrong priv password",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", kV3AuthPassword,
                      "wrong-priv-pw"),
       timeout},
      {"Cisco's key extension for net-snmp's",
       NetSnmpAskArgs("sha-aes192", "authPriv", "SHA", "AES192C"), timeout},
      {"no auth key", NetSnmpAskArgs("noauth", "authNoPriv", "SHA"),
       "snmpget: Unsupported security level\n"},
      {"no priv key", NetSnmpAskArgs("md5-none", "authPriv", "MD5", "DES"),
       "snmpget: Unsupported security level\n"},
      {"below the user's level", NetSnmpAskArgs("sha-aes", "authNoPriv", "SHA"),
       "Error in packet\nReason: authorizationError (access denied to that "
       "object)\n"},
      {"wrong engine",
       other_engine + NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES"),
       timeout},
      {"wrong engine, no auth",
       other_engine + NetSnmpAskArgs("noauth", "noAuthNoPriv"), timeout},
  };
  // Puts the agent's address in place of the marker, whose length is the 4, so one expected text
  // serves both agents: for snmpd the timeout reads "Timeout: No Response from 127.0.9.2." Texts
  // without the marker come back unchanged.
  const auto Want = [](std::string text, const std::string& ip) {
    const size_t at = text.find("ADDR");
    if (at != std::string::npos) text.replace(at, 4, ip);
    return text;
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // snmpd is held to the table first, which shows that the expected text is really net-snmp's
    // behaviour; our agent is then held to the same text.
    EXPECT_EQ(Get(r.security, kNetSnmpIp), Want(r.want, kNetSnmpIp));
    EXPECT_EQ(Get(r.security, kOurIp), Want(r.want, kOurIp));
  }
}

TEST_F(RecordingAgentV3, AStaleClockIsCorrectedByTheReport) {
  // Given the engine ID, snmpget sends at once with boots and time 0; the
  // agent (at boots 1) answers with a usmStatsNotInTimeWindows report that
  // carries its boots and time, and snmpget asks again with them: two
  // datagrams come back, the second the answer. (-d -LE 7 prints each.)
  const std::string out = RunNetSnmpTool(
      "snmpget",
      fmt::format("-d -LE 7 -e {} {} {} {} {}", EngineOf(kOurIp),
                  NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES"), kFormat,
                  kOurIp, kSysDescr));
  // The newline in the search text limits the count to lines that begin with the word. Each search
  // starts one past the last hit, so no line is counted twice.
  size_t received = 0;
  for (size_t at = out.find("\nReceived "); at != std::string::npos;
       at = out.find("\nReceived ", at + 1)) {
    ++received;
  }
  // One datagram would mean that the first request was accepted despite its stale clock, three
  // that there was a further round. The output is printed on failure to show which.
  EXPECT_EQ(received, 2u) << out;
  EXPECT_THAT(out,
              HasSubstr("\n" + std::string(kSysDescr) + " = Hex-STRING: "));
}

TEST(RecordingAgentV3Fleet, EachAddressIsAnEngineOfItsOwn) {
  const V3TestUser& user = UserNamed("sha-aes");
  auto fleet = RecordingAgent::StartWithArgs(
      {"--fleet", kFleetFirst, "--count", "3", "--recordings", kPrinter,
       "--v3-user", UserArg(user), "--v3-boots", "4"});
  ASSERT_TRUE(fleet.ok()) << fleet.error().message();
  const std::vector<std::string> members = {"127.0.9.10", "127.0.9.11",
                                            "127.0.9.12"};
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i]);
    // Discovered, then named: the engine ID is the address's.
    EXPECT_THAT(Get(NetSnmpSecurityArgs(user), members[i]),
                StartsWith(std::string(kSysDescr) + " = Hex-STRING: "));
    // -Z gives boots and time along with the engine ID, so snmpget starts out with all that it
    // would otherwise learn from the agent. The 4 is the value passed with --v3-boots.
    EXPECT_THAT(Get(fmt::format("-e {} -Z 4,0 {}", EngineOf(members[i]),
                                NetSnmpSecurityArgs(user)),
                    members[i]),
                StartsWith(std::string(kSysDescr) + " = Hex-STRING: "));
    // Another member's engine ID is refused.
    const std::string& other = members[(i + 1) % members.size()];
    // The index wraps round, so the last member is asked with the first one's engine ID. The user
    // and passwords are right in each case; only the engine ID differs from the request that
    // succeeded above.
    EXPECT_EQ(
        Get(fmt::format("-e {} {}", EngineOf(other), NetSnmpSecurityArgs(user)),
            members[i]),
        fmt::format("Timeout: No Response from {}.\n", members[i]));
  }
}

TEST(RecordingAgentV3Users,
     AreCheckedBeforeAnyAddressIsBoundAndNoPasswordShown) {
  // A valid address and recording, so that the users are the only thing wrong in each case.
  const std::string served = std::string(kOurIp) + "=" + kPrinter;
  // In the second case protocol and password are swapped, so the password stands where a protocol
  // name is expected; the message must not quote the unknown name. In the first, "short" has 5
  // characters where 8 are needed.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--v3-user", "ops:SHA:short:AES:sekrit-priv", served},
       "v3 user ops: authentication password: password shorter than 8 "
       "characters"},
      {{"--v3-user", "ops:sekrit-auth:SHA", served},
       "v3 user ops: unknown authentication protocol"},
      {{"--v3-user", "watcher", "--v3-user", "watcher", served},
       "v3 user watcher given twice"},
      {{"--v3-users", "/nonexistent/users", served},
       "cannot read /nonexistent/users: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto agent = RecordingAgent::StartWithArgs(c.args);
    ASSERT_FALSE(agent.ok());
    EXPECT_EQ(agent.error().message(),
              "recording-agent exited with status 2 before it was ready: "
              "recording-agent: error: " +
                  c.error + "\n");
    // The passwords in the cases contain this word so that one search finds a leak of either kind.
    // The check states the rule separately from the exact wording above.
    EXPECT_EQ(agent.error().message().find("sekrit"), std::string::npos);
  }
}

}  // namespace
}  // namespace tallyjet::testing
