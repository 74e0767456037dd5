// The test agents' SNMPv3 users, proved with net-snmp's own tools: every
// user of snmpd (NetSnmpAgent) and snmpsimd (SnmpsimAgent) reads what v2c
// reads, each agent has the engine ID its header gives, and each wrong way
// of asking gets what the headers say.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/net_snmp_tool.h"
#include "testing/netsnmp_agent.h"
#include "testing/snmpsim_agent.h"
#include "testing/suite_agent.h"
#include "testing/v3_test_users.h"

namespace tallyjet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only the address tells the two agents apart in the requests below, so the expected timeout texts
// name it too.
constexpr char kNetSnmpIp[] = "127.0.7.1";
constexpr char kSnmpsimIp[] = "127.0.7.2";
constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";
// snmpd's sysORTable and the recording's marker supplies levels: tables
// whose values stay put between two reads.
constexpr char kNetSnmpTable[] = ".1.3.6.1.2.1.1.9";
constexpr char kSnmpsimTable[] = ".1.3.6.1.2.1.43.11.1.1.9";

// These texts are compared whole, program name and final newline included, so they hold for
// snmpget only and not for the output of snmpbulkwalk.
constexpr char kAuthFailure[] =
    "snmpget: Authentication failure (incorrect password, community or key)\n";
constexpr char kUnknownUser[] = "snmpget: Unknown user name\n";
constexpr char kUnsupportedLevel[] = "snmpget: Unsupported security level\n";

// The tool prints the address it asked, so the expected text has to be built for each agent.
std::string Timeout(const std::string& ip) {
  return fmt::format("Timeout: No Response from {}.\n", ip);
}

// A refused request costs a second: no retries.
std::string Get(const std::string& ip, const std::string& security) {
  // With -On the tool prints numeric OIDs, so an answer begins with kSysDescr itself; the
  // StartsWith checks below depend on that.
  return RunNetSnmpTool("snmpget", fmt::format("{} -On -t 1 -r 0 {} {}",
                                               security, ip, kSysDescr));
}

// Works for v2c and v3 only, since SNMPv1 has no bulk request.
std::string Walk(const std::string& ip, const std::string& security,
                 const std::string& table) {
  return RunNetSnmpTool("snmpbulkwalk", fmt::format("{} -On -t 1 -r 0 {} {}",
                                                    security, ip, table));
}

// One wrong way of asking and net-snmp's snmpget's output for it.
struct Refusal {
  // Shown by SCOPED_TRACE when the row fails; `want` must equal the tool's entire output.
  const char* name;
  std::string security;
  std::string want;
};

// One snmpd serves the whole suite. A failed start is only stored in agent_; the assertion in
// SetUp then reports it and keeps each test's body from running.
class NetSnmpAgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_.Start(NetSnmpAgent::Start(kNetSnmpIp));
  }
  // SuiteAgent has no destructor of its own, so without this call the agent object would never be
  // deleted.
  static void TearDownTestSuite() { agent_.Stop(); }
  void SetUp() override { ASSERT_TRUE(agent_.running()) << agent_.error(); }

  static SuiteAgent<NetSnmpAgent> agent_;
};

SuiteAgent<NetSnmpAgent> NetSnmpAgentTest::agent_;

TEST_F(NetSnmpAgentTest, EveryUserReadsWhatV2cReads) {
  const std::string v2c = "-v2c -c public";
  // The v2c answers are the reference for all users. They are asserted first, because two equal
  // error texts, such as two timeouts, would otherwise pass as a match.
  const std::string want_get = Get(kNetSnmpIp, v2c);
  ASSERT_THAT(want_get, StartsWith(std::string(kSysDescr) + " = STRING: "));
  const std::string want_walk = Walk(kNetSnmpIp, v2c, kNetSnmpTable);
  ASSERT_THAT(want_walk, HasSubstr(".1.3.6.1.2.1.1.9.1.2.1 = OID: "));
  for (const V3TestUser& user : V3TestUsers()) {
    SCOPED_TRACE(user.name);
    EXPECT_EQ(Get(kNetSnmpIp, NetSnmpSecurityArgs(user)), want_get);
    EXPECT_EQ(Walk(kNetSnmpIp, NetSnmpSecurityArgs(user), kNetSnmpTable),
              want_walk);
  }
}

// Asks the agent for its engine ID, then checks kNetSnmpEngineId by using it.
TEST_F(NetSnmpAgentTest, EngineIdIsKnown) {
  EXPECT_EQ(RunNetSnmpTool("snmpget",
                           fmt::format("{} -Ov -Ox {} {}",
                                       NetSnmpAskArgs("noauth", "noAuthNoPriv"),
                                       kNetSnmpIp, ".1.3.6.1.6.3.10.2.1.1.0")),
            "Hex-STRING: 80 00 1F 88 04 74 61 6C 6C 79 6A 65 74 \n");
  // Given the engine ID, snmpget localizes its keys without asking.
  const std::string given = fmt::format(
      "{} -e 0x{}", NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES"),
      kNetSnmpEngineId);
  // The keys are derived from the engine ID, so a wrong constant would give keys the agent does
  // not accept. That is why this asks at authPriv; a noAuthNoPriv request uses no keys.
  EXPECT_THAT(Get(kNetSnmpIp, given), HasSubstr(" = STRING: "));
}

// Each row spoils one part of the request and leaves the rest right, the default passwords
// included. The key extension rows need a digest shorter than the key: SHA-1 gives 20 bytes of the
// 24 for AES-192, MD5 16 of the 32 for AES-256, so only the added bytes differ. With sha224 (28
// bytes) and AES-192 both ways give the same key and nothing would be refused.
TEST_F(NetSnmpAgentTest, WrongRequestsGetWhatTheHeaderSays) {
  const Refusal refusals[] = {
      {"below the user's level", NetSnmpAskArgs("sha-aes", "authNoPriv", "SHA"),
       "Error in packet\nReason: authorizationError (access denied to that "
       "object)\n"},
      {"no auth key", NetSnmpAskArgs("noauth", "authNoPriv", "SHA"),
       kUnsupportedLevel},
      {"no priv key", NetSnmpAskArgs("md5-none", "authPriv", "MD5", "DES"),
       kUnsupportedLevel},
      {"unknown user", NetSnmpAskArgs("nobody", "noAuthNoPriv"), kUnknownUser},
      {"unknown user with auth", NetSnmpAskArgs("nobody", "authNoPriv", "SHA"),
       kUnknownUser},
      {"wrong auth password",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", "wrong-auth-pw"),
       kAuthFailure},
      {"wrong auth protocol",
       NetSnmpAskArgs("sha-aes", "authPriv", "MD5", "AES"), kAuthFailure},
      {"wrong priv password",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", kV3AuthPassword,
                      "wrong-priv-pw"),
       Timeout(kNetSnmpIp)},
      {"Cisco's key extension for net-snmp's",
       NetSnmpAskArgs("sha-aes192", "authPriv", "SHA", "AES192C"),
       Timeout(kNetSnmpIp)},
      {"net-snmp's key extension for Cisco's",
       NetSnmpAskArgs("md5-aes256c", "authPriv", "MD5", "AES-256"),
       Timeout(kNetSnmpIp)},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Get(kNetSnmpIp, r.security), r.want);
  }
}

// Same arrangement as NetSnmpAgentTest, with a printer recording as the data.
class SnmpsimAgentV3Test : public ::testing::Test {
 protected:
  // The users must be passed here: they make the agent know the names asked for below, and its
  // engine ID is kSnmpsimEngineId only when users are given.
  static void SetUpTestSuite() {
    agent_.Start(
        SnmpsimAgent::Start(kSnmpsimIp,
                            std::string(TALLYJET_SOURCE_DIR) +
                                "/testdata/printers/samsung_m4080fx.snmprec",
                            V3TestUsers()));
  }
  static void TearDownTestSuite() { agent_.Stop(); }
  void SetUp() override { ASSERT_TRUE(agent_.running()) << agent_.error(); }

  static SuiteAgent<SnmpsimAgent> agent_;
};

SuiteAgent<SnmpsimAgent> SnmpsimAgentV3Test::agent_;

TEST_F(SnmpsimAgentV3Test, EveryUserReadsWhatV2cReads) {
  const std::string v2c = "-v2c -c public";
  const std::string want_get = Get(kSnmpsimIp, v2c);
  // The text comes from the recording, so this also proves that the intended file is being served.
  ASSERT_THAT(want_get, StartsWith(std::string(kSysDescr) +
                                   " = STRING: \"Samsung M4080FX;"));
  const std::string want_walk = Walk(kSnmpsimIp, v2c, kSnmpsimTable);
  // Row 1.7 of the levels column must be there, so that the comparison below is not between two
  // empty walks.
  ASSERT_THAT(want_walk, HasSubstr(".1.3.6.1.2.1.43.11.1.1.9.1.7 = INTEGER: "));
  for (const V3TestUser& user : V3TestUsers()) {
    SCOPED_TRACE(user.name);
    // The context name selects the recording for v3 as the community "public" does for v2c;
    // without it every user would time out.
    const std::string security = NetSnmpSecurityArgs(user) + " -n public";
    EXPECT_EQ(Get(kSnmpsimIp, security), want_get);
    EXPECT_EQ(Walk(kSnmpsimIp, security, kSnmpsimTable), want_walk);
  }
}

// Only the given engine ID is tested here, by keys localized with it; unlike the snmpd test,
// nothing reads the ID from the agent.
TEST_F(SnmpsimAgentV3Test, EngineIdIsKnown) {
  const std::string given = fmt::format(
      "{} -n public -e 0x{}",
      NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES"), kSnmpsimEngineId);
  EXPECT_THAT(Get(kSnmpsimIp, given), HasSubstr(" = STRING: "));
}

// Every row but the last carries the right context name, so that its result is due to the fault it
// names. The last is the request that works in EngineIdIsKnown, less the context name and engine
// ID. Seven of the rows expect silence and wait out the one-second timeout, so this test takes at
// least about seven seconds.
TEST_F(SnmpsimAgentV3Test, WrongRequestsGetWhatTheHeaderSays) {
  const std::string ctx = " -n public";
  const Refusal refusals[] = {
      {"below the user's level",
       NetSnmpAskArgs("sha-aes", "authNoPriv", "SHA") + ctx, kUnsupportedLevel},
      {"no auth key", NetSnmpAskArgs("noauth", "authNoPriv", "SHA") + ctx,
       Timeout(kSnmpsimIp)},
      {"unknown user", NetSnmpAskArgs("nobody", "noAuthNoPriv") + ctx,
       kUnknownUser},
      {"unknown user with auth",
       NetSnmpAskArgs("nobody", "authNoPriv", "SHA") + ctx,
       Timeout(kSnmpsimIp)},
      {"wrong auth password",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", "wrong-auth-pw") +
           ctx,
       Timeout(kSnmpsimIp)},
      {"wrong priv password",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", kV3AuthPassword,
                      "wrong-priv-pw") +
           ctx,
       Timeout(kSnmpsimIp)},
      {"Cisco's key extension for net-snmp's",
       NetSnmpAskArgs("sha-aes192", "authPriv", "SHA", "AES192C") + ctx,
       Timeout(kSnmpsimIp)},
      {"net-snmp's key extension for Cisco's",
       NetSnmpAskArgs("md5-aes256c", "authPriv", "MD5", "AES-256") + ctx,
       Timeout(kSnmpsimIp)},
      {"empty context name",
       NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES"),
       Timeout(kSnmpsimIp)},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Get(kSnmpsimIp, r.security), r.want);
  }
}

}  // namespace
}  // namespace tallyjet::testing
