// End-to-end runs of `tallyjet read` over SNMPv3 against two agents we did
// not write, each on an address of its own: net-snmp's snmpd with a user
// for every pair of protocols (its own MIB-II) and snmpsimd serving a
// printer recording to the same users under the context "public". Every
// user reads what v2c reads; every refusal says why and exits 1.
//
// Addresses: 127.0.8.1-4, one per case, so the cases run side by side.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/netsnmp_agent.h"
#include "testing/snmpsim_agent.h"
#include "testing/v3_test_users.h"
#include "utils/snmp/usm_keys.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

using nlohmann::json;
using testing::NetSnmpAgent;
using testing::SnmpsimAgent;
using testing::V3TestUser;
using testing::V3TestUsers;

const std::string kRecording =
    std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/hp_color-laserjet-pro-m252dw.snmprec";

std::string SecretFile(const std::string& text) {
  static int n = 0;
  const std::string path = ::testing::TempDir() + "/v3_e2e_" + std::to_string(getpid()) +
                           "_" + std::to_string(n++);
  std::ofstream(path) << text << "\n";
  return path;
}

// The options that speak as `user`, its passwords handed over as the
// `way`-th of the three ways a user may: options, files, environment.
std::vector<std::string> AsUser(const V3TestUser& user, int way,
                                const std::string& context) {
  std::vector<std::string> args = {"--snmp-version", "v3", "-u", user.name, "-l",
                                   std::string(testing::SecurityLevelName(user))};
  if (!context.empty()) args.insert(args.end(), {"-n", context});
  unsetenv("TALLYJET_AUTH_PASSWORD");
  unsetenv("TALLYJET_PRIV_PASSWORD");
  if (user.auth != snmp::AuthProtocol::kNone) {
    args.insert(args.end(), {"-a", std::string(snmp::Name(user.auth))});
    if (way == 0) args.insert(args.end(), {"-A", testing::kV3AuthPassword});
    if (way == 1) {
      args.insert(args.end(), {"--auth-password-file", SecretFile(testing::kV3AuthPassword)});
    }
    if (way == 2) setenv("TALLYJET_AUTH_PASSWORD", testing::kV3AuthPassword, 1);
  }
  if (user.priv != snmp::PrivProtocol::kNone) {
    args.insert(args.end(), {"-x", std::string(snmp::Name(user.priv))});
    if (way == 0) args.insert(args.end(), {"-X", testing::kV3PrivPassword});
    if (way == 1) {
      args.insert(args.end(), {"--priv-password-file", SecretFile(testing::kV3PrivPassword)});
    }
    if (way == 2) setenv("TALLYJET_PRIV_PASSWORD", testing::kV3PrivPassword, 1);
  }
  return args;
}

// `tallyjet read --json` of `address` with `options`; the readout without
// what names the version and the user.
json Readout(const std::string& address, std::vector<std::string> options,
             int expected_exit) {
  std::vector<std::string> args = {"read", "--json", "--timeout", "3s"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(address);
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.exit_status, expected_exit) << run.err;
  json out = json::parse(run.out, nullptr, false);
  if (out.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << run.out << run.err;
    return out;
  }
  for (const char* key : {"snmpVersion", "user", "securityLevel"}) out.erase(key);
  return out;
}

// Every user of the agent at `address` reads what v2c reads there.
void EveryUserReadsWhatV2cReads(const std::string& address, const std::string& context) {
  ToolRun v2c_run = RunTool({"read", "--json", "--snmp-version", "v2c", address});
  const int exit_status = v2c_run.exit_status;
  ASSERT_TRUE(exit_status == 0 || exit_status == 3) << v2c_run.err;
  const json v2c = Readout(address, {"--snmp-version", "v2c"}, exit_status);
  ASSERT_FALSE(v2c.is_discarded());
  int way = 0;
  for (const V3TestUser& user : V3TestUsers()) {
    SCOPED_TRACE(user.name);
    EXPECT_EQ(Readout(address, AsUser(user, way++ % 3, context), exit_status), v2c);
  }
}

TEST(V3Readout, EveryUserOfSnmpsimReadsTheRecordingAsV2cDoes) {
  auto agent = Started(SnmpsimAgent::Start("127.0.8.1", kRecording, V3TestUsers()));
  ASSERT_NE(agent, nullptr);
  EveryUserReadsWhatV2cReads("127.0.8.1", "public");
}

TEST(V3Readout, EveryUserOfNetSnmpReadsWhatV2cReads) {
  auto agent = Started(NetSnmpAgent::Start("127.0.8.2"));
  ASSERT_NE(agent, nullptr);
  EveryUserReadsWhatV2cReads("127.0.8.2", "");
}

// The text a failed read writes on standard error, and its exit status.
void ExpectRefusal(const std::string& address, std::vector<std::string> options,
                   const std::string& error) {
  std::vector<std::string> args = {"read", "--timeout", "1s", "--retries", "0"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(address);
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("wrong-password"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(testing::kV3AuthPassword), std::string::npos) << run.err;
}

struct Refusal {
  const char* what;
  std::vector<std::string> options;
  std::string error;
};

std::vector<Refusal> Refusals(const std::string& context) {
  const std::vector<std::string> n =
      context.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-n", context};
  auto with = [&](std::vector<std::string> v) {
    v.insert(v.begin(), {"--snmp-version", "v3"});
    v.insert(v.end(), n.begin(), n.end());
    return v;
  };
  return {
      {"wrong password",
       with({"-u", "sha-aes", "-a", "SHA", "-A", "wrong-password", "-x", "AES", "-X",
             testing::kV3PrivPassword}),
       "authentication failed: wrong password or protocol for user sha-aes"},
      {"wrong protocol",
       with({"-u", "sha-none", "-a", "MD5", "-A", testing::kV3AuthPassword}),
       "authentication failed: wrong password or protocol for user sha-none"},
      {"wrong privacy password",
       with({"-u", "sha-aes", "-a", "SHA", "-A", testing::kV3AuthPassword, "-x", "AES", "-X",
             "wrong-password"}),
       "privacy failed: wrong privacy password or protocol"},
      {"unknown user", with({"-u", "nobody"}), "unknown user nobody"},
      {"a level above the user's",
       with({"-u", "noauth", "-l", "authNoPriv", "-a", "SHA", "-A", testing::kV3AuthPassword}),
       "security level authNoPriv not supported for user noauth"},
  };
}

TEST(V3Readout, NetSnmpRefusalsSayWhyAndExitOne) {
  auto agent = Started(NetSnmpAgent::Start("127.0.8.3"));
  ASSERT_NE(agent, nullptr);
  for (const Refusal& r : Refusals("")) {
    SCOPED_TRACE(r.what);
    ExpectRefusal("127.0.8.3", r.options, r.error);
  }
}

TEST(V3Readout, SnmpsimRefusalsSayWhyAndExitOne) {
  auto agent = Started(SnmpsimAgent::Start("127.0.8.4", kRecording, V3TestUsers()));
  ASSERT_NE(agent, nullptr);
  for (Refusal& r : Refusals("public")) {
    SCOPED_TRACE(r.what);
    // snmpsimd drops a request above what the user has keys for unseen.
    if (r.error.starts_with("security level")) r.error = "no answer from 127.0.8.4";
    ExpectRefusal("127.0.8.4", r.options, r.error);
  }
  // A context the agent does not serve gets no answer from snmpsimd.
  ExpectRefusal("127.0.8.4", {"--snmp-version", "v3", "-u", "noauth", "-n", "other"},
                "no answer from 127.0.8.4");
}

}  // namespace
}  // namespace tallyjet::e2e
