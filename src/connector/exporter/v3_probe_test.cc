// Probes over SNMPv3 through the runner and the engine, against snmpsimd
// serving a printer recording to the test users (v3_test_users.h) on
// 127.0.8.10 and 127.0.8.11: the same series as v2c, the same datagrams
// once the agent's engine is known, and a refusal said as such.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connector/engine/async_snmp.h"
#include "connector/exporter/probe_runner.h"
#include "connector/snmpcollector/startup.h"
#include "testing/exposition_check.h"
#include "testing/log_capture.h"
#include "testing/snmpsim_agent.h"
#include "testing/v3_test_users.h"
#include "utils/clock.h"

namespace tallyjet::exporter {
namespace {

const std::string kRecording =
    std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/hp_color-laserjet-pro-m252dw.snmprec";

// An auth that speaks as `user` with the test passwords (or the ones given).
Auth V3Auth(const testing::V3TestUser& user,
            const std::string& auth_password = testing::kV3AuthPassword,
            const std::string& priv_password = testing::kV3PrivPassword) {
  snmp::UsmUserSettings s;
  s.name = user.name;
  s.level = user.auth == snmp::AuthProtocol::kNone   ? snmp::SecurityLevel::kNoAuthNoPriv
            : user.priv == snmp::PrivProtocol::kNone ? snmp::SecurityLevel::kAuthNoPriv
                                                     : snmp::SecurityLevel::kAuthPriv;
  s.auth = user.auth;
  s.auth_password = auth_password;
  s.priv = user.priv;
  s.priv_password = priv_password;
  s.context_name = "public";
  Result<std::shared_ptr<const snmp::UsmUser>> made = snmp::UsmUser::Make(s);
  EXPECT_TRUE(made.ok()) << made.error().message();
  return Auth{.version = snmp::VersionChoice::kV3, .user = made.ok() ? *made : nullptr};
}

// "name{labels}" -> value of every sample of a probe's answer, without the
// ones that time the probe.
std::map<std::string, std::string> Samples(const web::HttpAnswer& a) {
  std::map<std::string, std::string> out;
  Result<std::vector<testing::ParsedSample>> parsed = testing::ParseExposition(a.body);
  EXPECT_TRUE(parsed.ok()) << a.body;
  if (!parsed.ok()) return out;
  for (const testing::ParsedSample& s : *parsed) {
    if (s.name.find("duration") != std::string::npos) continue;
    std::string key = s.name + "{";
    for (const auto& [n, v] : s.labels) key += n + "=" + v + ",";
    out[key + "}"] = s.value;
  }
  return out;
}

// Runs `queries` one after the other on one runner with `auths` added.
std::vector<web::HttpAnswer> RunProbes(
    const std::vector<std::string>& queries,
    const std::map<std::string, Auth>& auths) {
  static const bool started = (snmpcollector::Startup(), true);
  (void)started;
  ExporterConfig config = DefaultConfig();
  for (auto& [name, m] : config.modules) {
    m.timeout = std::chrono::milliseconds(2000);
    m.retries = 1;
  }
  for (const auto& [name, auth] : auths) config.auths[name] = auth;
  boost::asio::io_context io;
  engine::AsyncSnmp snmp(io, {});
  EXPECT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  LiveConfig live(config);
  ProbeRunner runner(io, live, snmp, *SystemClock(), stats);
  std::vector<web::HttpAnswer> out;
  std::function<void()> next = [&] {
    runner.Probe(queries[out.size()], "", [&](web::HttpAnswer a) {
      out.push_back(std::move(a));
      if (out.size() == queries.size()) {
        snmp.Stop();
      } else {
        next();
      }
    });
  };
  next();
  io.run();
  return out;
}

TEST(V3Probe, EveryUserReadsWhatV2cReadsWithAsManyDatagramsOnceTheEngineIsKnown) {
  auto agent = testing::SnmpsimAgent::Start("127.0.8.10", kRecording, testing::V3TestUsers());
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  // One user of each auth and each priv protocol, and one at each level.
  const std::vector<std::string> names = {"noauth",         "md5-none",      "sha-des",
                                          "sha224-aes",     "sha256-aes192", "sha384-aes256",
                                          "sha512-aes192c", "md5-aes256c"};
  std::map<std::string, Auth> auths;
  for (const testing::V3TestUser& u : testing::V3TestUsers()) {
    for (const std::string& n : names) {
      if (u.name == n) auths[n] = V3Auth(u);
    }
  }
  ASSERT_EQ(auths.size(), names.size());
  for (const char* module : {"supplies", "full"}) {
    SCOPED_TRACE(module);
    const std::string v2c_query = std::string("target=127.0.8.10&module=") + module;
    std::vector<std::string> queries = {v2c_query, v2c_query};
    for (const std::string& n : names) {
      queries.push_back(v2c_query + "&auth=" + n);
      queries.push_back(v2c_query + "&auth=" + n);
    }
    const std::vector<web::HttpAnswer> answers = RunProbes(queries, auths);
    ASSERT_EQ(answers.size(), queries.size());
    std::map<std::string, std::string> v2c = Samples(answers[1]);
    ASSERT_EQ(v2c.at("tallyjet_up{}"), "1");
    const std::string requests = "tallyjet_probe_snmp_requests{}";
    // The printer's memo (definition, supply rows) is per address: the
    // v3 probes start from what the v2c ones learnt, as the second does.
    const std::string steady_requests = v2c.at(requests);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      std::map<std::string, std::string> first = Samples(answers[2 + 2 * i]);
      std::map<std::string, std::string> again = Samples(answers[3 + 2 * i]);
      // Discovery costs the first probe one exchange more; the next probe
      // asks the remembered engine at once.
      EXPECT_EQ(std::stoi(first.at(requests)), std::stoi(steady_requests) + 1);
      EXPECT_EQ(again, v2c);
    }
  }
}

TEST(V3Probe, AWrongPasswordIsSaidAsSuch) {
  auto agent = testing::SnmpsimAgent::Start("127.0.8.11", kRecording, testing::V3TestUsers());
  ASSERT_TRUE(agent.ok()) << agent.error().message();
  const testing::V3TestUser* sha_aes = nullptr;
  for (const testing::V3TestUser& u : testing::V3TestUsers()) {
    if (u.name == "sha-aes") sha_aes = &u;
  }
  ASSERT_NE(sha_aes, nullptr);
  // The agent answers a wrong authentication key with a digest of its own,
  // and drops what it cannot decrypt without a word.
  const struct {
    std::string auth_password;
    std::string priv_password;
    std::string said;
  } cases[] = {
      {"not-the-password", testing::kV3PrivPassword,
       "authentication failed: wrong password or protocol for user sha-aes"},
      {testing::kV3AuthPassword, "not-the-password",
       "privacy failed: wrong privacy password or protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    testing::LogCapture log(tjlog::Level::kSupport);
    const std::vector<web::HttpAnswer> answers = RunProbes(
        {"target=127.0.8.11&module=status&auth=wrong"},
        {{"wrong", V3Auth(*sha_aes, c.auth_password, c.priv_password)}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Samples(answers[0]).at("tallyjet_up{}"), "0");
    // The probe's log line says why, and holds no password.
    std::string lines;
    for (const std::string& l : log.Messages()) lines += l + "\n";
    EXPECT_NE(lines.find(c.said), std::string::npos) << lines;
    EXPECT_EQ(lines.find("not-the-password"), std::string::npos);
    EXPECT_EQ(answers[0].body.find("not-the-password"), std::string::npos);
  }
}

}  // namespace
}  // namespace tallyjet::exporter
