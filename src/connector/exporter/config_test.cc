/*
 * Checks the config reader by feeding it YAML text and comparing the values, or the exact error
 * line, that come back; real files are used only where a path, a size or a password file matters.
 * One case passes an earlier result into later reads and tells by pointer and by key which v3
 * users were carried over. Error cases run from a table, so a new message needs one more row. The
 * last two cases test the network and listen address parsers directly, apart from any config.
 */
#include "connector/exporter/config.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/web/listen_address.h"
#include "testing/scratch_dir.h"

namespace tallyjet::exporter {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace ip = boost::asio::ip;

// The sizes are asserted exactly, so that a further default auth or network, which would widen
// what the exporter accepts without a config file, fails here.
TEST(ExporterConfig, DefaultAllowsOnlyLoopbackWithThePublicAuth) {
  const ExporterConfig c = DefaultConfig();
  ASSERT_EQ(c.auths.size(), 1u);
  const Auth& auth = c.auths.at(std::string(kDefaultAuth));
  EXPECT_EQ(auth.community, "public");
  EXPECT_EQ(auth.version, snmp::VersionChoice::kAuto);
  EXPECT_EQ(c.modules.at("status").kind, ModuleKind::kStatus);
  EXPECT_EQ(c.modules.at("supplies").kind, ModuleKind::kSupplies);
  EXPECT_EQ(c.modules.at("full").kind, ModuleKind::kFull);
  // Fatal on a mismatch, because the indexing below would otherwise read past the end of a shorter
  // list.
  ASSERT_EQ(c.allowed_networks.size(), 2u);
  EXPECT_EQ(c.allowed_networks[0].ToString(), "127.0.0.0/8");
  EXPECT_EQ(c.allowed_networks[1].ToString(), "::1/128");
}

// Each value differs from its default where the test means to see the key read, and some keys are
// left out on purpose to see the default stay. The durations cover a fraction, each unit and a
// bare number.
TEST(ExporterConfig, ReadsEveryKeyOverTheDefaults) {
  Result<ExporterConfig> c = ParseConfig(R"(
listen: "[::1]:9200"
max_concurrent_probes: 8
max_connections: 1500
max_snmp_requests: 64
header_timeout: 2.5s
version_memory: 3m
auths:
  lab:
    community: "s3cr3t"
    version: v1
  office: {community: public, version: v2c}
modules:
  quick: {kind: status, timeout: 800ms, retries: 0}
  everything: {kind: full, timeout: 20}
  billing: {kind: full, default_counters: true}
allowed_networks: [10.1.2.3/8, "2001:db8::/32", 192.0.2.9]
)",
                                         "exporter.yml");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->listen, "[::1]:9200");
  EXPECT_EQ(c->max_concurrent_probes, 8);
  EXPECT_EQ(c->max_connections, 1500);
  EXPECT_EQ(c->max_snmp_requests, 64);
  // The fraction survives the change to milliseconds: 2.5s is 2500, not 2000. Below, 3m is 3 * 60
  // * 1000 = 180000.
  EXPECT_EQ(c->header_timeout.count(), 2500);
  EXPECT_EQ(c->version_memory.count(), 180000);
  // Two, not three: the auths in the text replace the default map whole, so public_v2 is gone. The
  // modules and networks below are counted for the same reason.
  ASSERT_EQ(c->auths.size(), 2u);
  EXPECT_EQ(c->auths.at("lab").community, "s3cr3t");
  EXPECT_EQ(c->auths.at("lab").version, snmp::VersionChoice::kV1);
  EXPECT_EQ(c->auths.at("office").version, snmp::VersionChoice::kV2c);
  ASSERT_EQ(c->modules.size(), 3u);
  EXPECT_EQ(c->modules.at("quick").timeout.count(), 800);
  // Zero is a valid number of retries and must not be taken for a key left out, which would give
  // 3.
  EXPECT_EQ(c->modules.at("quick").retries, 0);
  EXPECT_EQ(c->modules.at("everything").kind, ModuleKind::kFull);
  // A number without a unit counts as seconds, so 20 becomes 20000 ms.
  EXPECT_EQ(c->modules.at("everything").timeout.count(), 20000);
  // A module that gives only some of its keys still gets the defaults for the others, here retries
  // and default_counters.
  EXPECT_EQ(c->modules.at("everything").retries, 3);
  EXPECT_FALSE(c->modules.at("everything").default_counters);
  EXPECT_TRUE(c->modules.at("billing").default_counters);
  ASSERT_EQ(c->allowed_networks.size(), 3u);
  EXPECT_EQ(c->allowed_networks[0].ToString(), "10.0.0.0/8");
  EXPECT_EQ(c->allowed_networks[1].ToString(), "2001:db8::/32");
  EXPECT_EQ(c->allowed_networks[2].ToString(), "192.0.2.9/32");
}

// Two auths mark the ends of the range: one with every v3 key given, and one with no more than a
// version and a user name. The protocol name is in lower case to show that case does not matter
// there.
TEST(ExporterConfig, ReadsAnSnmpV3AuthIntoAUserWithItsKeys) {
  Result<ExporterConfig> c = ParseConfig(R"(
auths:
  secure:
    version: 3
    username: monitor
    security_level: authPriv
    password: s3cr3t-auth
    auth_protocol: sha256
    priv_password: s3cr3t-priv
    priv_protocol: AES256
    context_name: public
  defaults: {version: 3, username: guest}
)",
                                         "exporter.yml");
  ASSERT_TRUE(c.ok()) << c.error().message();
  const Auth& secure = c->auths.at("secure");
  EXPECT_EQ(secure.version, snmp::VersionChoice::kV3);
  ASSERT_NE(secure.user, nullptr);
  EXPECT_EQ(secure.user->name(), "monitor");
  EXPECT_EQ(secure.user->level(), snmp::SecurityLevel::kAuthPriv);
  EXPECT_EQ(secure.user->auth(), snmp::AuthProtocol::kSHA256);
  EXPECT_EQ(secure.user->priv(), snmp::PrivProtocol::kAES256);
  EXPECT_EQ(secure.user->context_name(), "public");
  // A v3 auth goes by its user alone, so the community stays empty even though context_name holds
  // a text that is also a common community.
  EXPECT_TRUE(secure.community.empty());
  // The usual exporter's default level: neither signed nor sealed.
  const Auth& guest = c->auths.at("defaults");
  ASSERT_NE(guest.user, nullptr);
  EXPECT_EQ(guest.user->level(), snmp::SecurityLevel::kNoAuthNoPriv);
  // The level decides here: with noAuthNoPriv the user has no authentication protocol, whatever
  // protocol the config takes as its default when the key is left out.
  EXPECT_EQ(guest.user->auth(), snmp::AuthProtocol::kNone);
}

// The user's authentication key for one engine, as plain bytes.
std::vector<uint8_t> AuthKey(const snmp::UsmUser& user) {
  const uint8_t engine[] = {0x80, 0, 0x1f, 0x88, 4, 't', 'j'};
  const snmp::SecretBytes key = user.Localize(engine).auth;
  return {key.view().begin(), key.view().end()};
}

// Read again with the config in force, an auth whose settings did not
// change keeps its user, the object itself (the SNMP engine remembers each
// agent's engine by user object); one whose password changed, in the file
// or in its password_file, gets a user made anew from the new password.
TEST(ExporterConfig, ReadAgainKeepsTheV3UsersWhoseSettingsDidNotChange) {
  const testing::ScratchDir dir("config_again");
  // The text is passed to ParseConfig directly and no file is written at this path. It serves to
  // name the config in errors and to give the folder where same.pass and changed.pass are looked
  // up.
  const std::string path = dir.path() + "/exporter.yml";
  dir.Write("same.pass", "same-file-password\n");
  dir.Write("changed.pass", "old-file-password\n");
  // Each auth stands for one case: kept has every setting, same_file and changed_file take their
  // password from a file, inline has it in the text, turned_v3 starts without a user, and v2 never
  // has one.
  const std::string first = R"(
auths:
  kept: {version: 3, username: monitor, security_level: authPriv,
         auth_protocol: SHA256, password: kept-auth-password,
         priv_protocol: AES, priv_password: kept-priv-password,
         context_name: office}
  same_file: {version: 3, username: monitor, security_level: authNoPriv,
              password_file: same.pass}
  inline: {version: 3, username: monitor, security_level: authNoPriv,
           password: old-inline-password}
  changed_file: {version: 3, username: monitor, security_level: authNoPriv,
                 password_file: changed.pass}
  turned_v3: {community: public, version: v2c}
  v2: {community: public, version: v2c}
modules:
  main: {kind: status}
)";
  // The same settings written another way, other keys changed, and the
  // auths in another order: what counts is each auth's settings alone.
  const std::string second = R"(
modules:
  main: {kind: full, timeout: 3s}
auths:
  v2: {community: public, version: v2c}
  inline: {version: 3, username: monitor, security_level: authNoPriv,
           password: new-inline-password}
  changed_file: {version: 3, username: monitor, security_level: authNoPriv,
                 password_file: changed.pass}
  turned_v3: {version: 3, username: monitor, security_level: authNoPriv,
              password: kept-auth-password}
  same_file: {username: monitor, password_file: same.pass,
              security_level: authNoPriv, version: 3}
  kept:
    version: 3
    username: monitor
    security_level: authPriv
    auth_protocol: sha-256
    password: "kept-auth-password"
    priv_protocol: aes128
    priv_password: kept-priv-password
    context_name: office
)";
  Result<ExporterConfig> before = ParseConfig(first, path);
  ASSERT_TRUE(before.ok()) << before.error().message();
  // Written between the two reads, so that changed_file has the same YAML in both texts and only
  // the content of its file differs. A comparison of the file names alone would wrongly keep the
  // old user.
  dir.Write("changed.pass", "new-file-password\n");
  Result<ExporterConfig> after = ParseConfig(second, path, &*before);
  ASSERT_TRUE(after.ok()) << after.error().message();

  // Only the auths that have a user on both sides are listed. turned_v3 and v2 lack one before, so
  // the null checks in the loop would stop the test; they are checked after it.
  const struct {
    const char* auth;
    bool kept;
  } rows[] = {
      {"kept", true},
      {"same_file", true},
      {"inline", false},
      {"changed_file", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.auth);
    const std::shared_ptr<const snmp::UsmUser>& old =
        before->auths.at(row.auth).user;
    const std::shared_ptr<const snmp::UsmUser>& now =
        after->auths.at(row.auth).user;
    ASSERT_NE(old, nullptr);
    ASSERT_NE(now, nullptr);
    // Comparing shared pointers compares addresses, so an equal but newly made user does not pass
    // as kept.
    EXPECT_EQ(now == old, row.kept);
    // A user made anew holds the new password's key, not the old one's.
    ASSERT_FALSE(AuthKey(*now).empty());
    // The keys must agree in just the rows where the pointers do. The check for an empty key above
    // matters, since two users without keys would also compare equal and prove nothing.
    EXPECT_EQ(AuthKey(*now) == AuthKey(*old), row.kept);
  }
  // An auth that had no user before gets one; a v2c auth has none.
  ASSERT_NE(after->auths.at("turned_v3").user, nullptr);
  // The password here is the one that the auth kept uses, yet the user is a new one with its own
  // level, authNoPriv rather than authPriv.
  EXPECT_EQ(after->auths.at("turned_v3").user->level(),
            snmp::SecurityLevel::kAuthNoPriv);
  // Guards the other direction: passing a config in force must not give a user to an auth that is
  // not v3.
  const Auth& v2 = after->auths.at("v2");
  EXPECT_EQ(v2.version, snmp::VersionChoice::kV2c);
  EXPECT_EQ(v2.community, "public");
  EXPECT_EQ(v2.user, nullptr);
  EXPECT_EQ(after->modules.at("main").kind, ModuleKind::kFull);

  // Once more, with the second in force: the users made anew are kept now.
  Result<ExporterConfig> again = ParseConfig(second, path, &*after);
  ASSERT_TRUE(again.ok()) << again.error().message();
  // Goes through all auths, so it covers those made anew in the second read as well as those kept
  // twice. For v2 both sides are null, which also counts as equal.
  for (const auto& [name, auth] : after->auths) {
    SCOPED_TRACE(name);
    EXPECT_EQ(again->auths.at(name).user, auth.user);
  }
}

// An empty text is neither a syntax error nor "not a map": it sets no key, so the defaults hold,
// with one auth and two networks.
TEST(ExporterConfig, EmptyFileIsTheDefault) {
  Result<ExporterConfig> c = ParseConfig("", "e.yml");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->auths.size(), 1u);
  EXPECT_EQ(c->allowed_networks.size(), 2u);
}

// Every error names file, line and key in one line, and none repeats the
// community string, which every row holds as "s3cr3t".
TEST(ExporterConfig, ErrorsNameFileLineAndKey) {
  // Looked for as a substring, so longer values that start with it, such as the password
  // s3cr3t-auth, are caught too.
  const std::string secret = "s3cr3t";
  struct Row {
    const char* name;
    std::string yaml;
    std::string error;
  } rows[] = {
      {"unknown top key", "auths: {a: {community: s3cr3t}}\nlisten_on: x\n",
       "c.yml:2: unknown key \"listen_on\" in the config"},
      {"unknown auth key", "auths:\n  a:\n    community: s3cr3t\n    comunity: x\n",
       "c.yml:4: unknown key \"comunity\" in auths.a"},
      {"bad version", "auths:\n  a: {community: s3cr3t, version: s3cr3t}\n",
       "c.yml:2: auths.a.version must be auto, v2c, v1 or 3"},
      {"SNMPv3 key in a v2c auth", "auths:\n  a:\n    community: s3cr3t\n    username: u\n",
       "c.yml:4: auths.a: SNMPv3 keys need version: 3"},
      {"community in a v3 auth", "auths:\n  a: {version: 3, username: u, community: s3cr3t}\n",
       "c.yml:2: auths.a.community is for v1 and v2c, not 3"},
      {"v3 without a user", "auths:\n  a: {version: 3}\n", "c.yml:2: auths.a: user name missing"},
      {"authPriv without a privacy password",
       "auths:\n  a: {version: 3, username: u, security_level: authPriv, password: s3cr3t-auth}\n",
       "c.yml:2: auths.a: authPriv needs a privacy password"},
      {"authNoPriv without a password",
       "auths:\n  a: {version: 3, username: u, security_level: authNoPriv}\n",
       "c.yml:2: auths.a: authNoPriv needs an authentication password"},
      {"unknown protocol", "auths:\n  a: {version: 3, username: u, auth_protocol: SHA999}\n",
       "c.yml:2: auths.a.auth_protocol: unknown protocol \"SHA999\""},
      {"unknown privacy protocol", "auths:\n  a: {version: 3, username: u, priv_protocol: ROT13}\n",
       "c.yml:2: auths.a.priv_protocol: unknown protocol \"ROT13\""},
      {"bad security level", "auths:\n  a: {version: 3, username: u, security_level: high}\n",
       "c.yml:2: auths.a.security_level must be noAuthNoPriv, authNoPriv or authPriv"},
      {"password as a list", "auths:\n  a:\n    version: 3\n    password: [s3cr3t]\n",
       "c.yml:4: auths.a.password must be a string"},
      {"community as a list", "auths:\n  a:\n    community: [s3cr3t]\n",
       "c.yml:3: auths.a.community must be a string"},
      {"community missing", "auths:\n  plain:\n    version: v1\n",
       "c.yml:2: auths.plain.community is missing"},
      {"bad auth name", "auths:\n  \"a b\": {community: s3cr3t}\n",
       "c.yml:2: auths names must be 1 to 64 letters, digits, '_', '-' or '.'"},
      {"auths not a map", "auths: [s3cr3t]\n",
       "c.yml:1: auths must be a map of auth names"},
      {"unknown module key", "modules:\n  m: {kind: status, timout: 1s}\n",
       "c.yml:2: unknown key \"timout\" in modules.m"},
      {"bad kind", "modules:\n  m: {kind: walk}\n",
       "c.yml:2: modules.m.kind must be status, supplies or full"},
      {"kind missing", "modules:\n  m: {retries: 1}\n",
       "c.yml:2: modules.m.kind is missing"},
      {"retries too many", "modules:\n  m: {kind: full, retries: 11}\n",
       "c.yml:2: modules.m.retries must be a whole number from 0 to 10"},
      {"retries a word", "modules:\n  m: {kind: full, retries: many}\n",
       "c.yml:2: modules.m.retries must be a whole number from 0 to 10"},
      {"default_counters a word",
       "modules:\n  m: {kind: full, default_counters: yes please}\n",
       "c.yml:2: modules.m.default_counters must be true or false"},
      // Where a key stands before or after the kind, the same error at the
      // key's line.
      {"default_counters in a supplies module",
       "modules:\n  m:\n    default_counters: true\n    kind: supplies\n",
       "c.yml:3: modules.m.default_counters is for a module of kind full"},
      {"default_counters in a status module",
       "modules:\n  m:\n    kind: status\n    default_counters: false\n",
       "c.yml:4: modules.m.default_counters is for a module of kind full"},
      {"timeout zero", "modules:\n  m: {kind: full, timeout: 0s}\n",
       "c.yml:2: modules.m.timeout must be a duration from 1ms to 1h "
       "(\"5s\", \"500ms\", \"2m\")"},
      {"timeout negative", "header_timeout: -5\n",
       "c.yml:1: header_timeout must be a duration from 1ms to 1h "
       "(\"5s\", \"500ms\", \"2m\")"},
      {"timeout too long", "version_memory: 61m\n",
       "c.yml:1: version_memory must be a duration from 1ms to 1h "
       "(\"5s\", \"500ms\", \"2m\")"},
      {"probes zero", "max_concurrent_probes: 0\n",
       "c.yml:1: max_concurrent_probes must be a whole number from 1 to 100000"},
      {"bad network", "allowed_networks:\n  - 127.0.0.0/8\n  - 10.0.0.0/33\n",
       "c.yml:3: allowed_networks: invalid network \"10.0.0.0/33\""},
      {"networks not a list", "allowed_networks: 10.0.0.0/8\n",
       "c.yml:1: allowed_networks must be a list of networks"},
      {"listen without port", "listen: 127.0.0.1\n",
       "c.yml:1: listen must be IP:PORT or [IPv6]:PORT"},
      {"duplicate key", "max_connections: 5\nmax_connections: 6\n",
       "c.yml:2: duplicate key \"max_connections\" in the config"},
      {"not a map", "- s3cr3t\n", "c.yml:1: the config must be a map of keys"},
      {"yaml syntax", "auths: {a: {community: s3cr3t}\n",
       "c.yml:2: end of map flow not found"},
      {"control byte in yaml-cpp's message", "listen: \"\\\x01\"\n",
       "c.yml:1: unknown escape character: \\x01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<ExporterConfig> c = ParseConfig(row.yaml, "c.yml");
    ASSERT_FALSE(c.ok());
    // Compared whole rather than by part, which also proves that the message is a single line. A
    // control byte must come out escaped, as in the last row, where byte 1 is shown as \x01.
    EXPECT_EQ(c.error().message(), row.error);
    // Some messages quote the value they refuse, such as protocol "SHA999", and others only list
    // the choices, such as that for version. A row that puts the secret in the version key shows
    // that the second kind does not repeat it.
    EXPECT_THAT(c.error().message(), Not(HasSubstr(secret)));
  }
}

// With no text to point into, the message has the path but no line number.
TEST(ExporterConfig, MissingFileIsOneLine) {
  Result<ExporterConfig> c = LoadConfig("/nonexistent/exporter.yml");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message(), "/nonexistent/exporter.yml: cannot open the file");
}

// The content is one long YAML comment, so it would parse as an empty config; nothing but its size
// can make the load fail.
TEST(ExporterConfig, OversizedFileIsRefusedWhole) {
  const std::string path = ::testing::TempDir() + "big_exporter.yml";
  {
    // The inner block closes the stream, and so flushes it, before LoadConfig opens the file.
    // Without it the last part could still be in the buffer and the file could look shorter than
    // it is.
    std::ofstream out(path);
    // Two bytes in front and a line feed behind put the file 3 bytes over kMaxConfigBytes. The
    // message expected below holds the number 1048576, so a change of the limit has to be made
    // there too.
    out << "# " << std::string(config::kMaxConfigBytes, 'x') << "\n";
  }
  Result<ExporterConfig> c = LoadConfig(path);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message(), path + ": larger than 1048576 bytes");
  std::remove(path.c_str());
}

// Reads the example from the source tree, so a key renamed in the reader but not in the packaged
// file fails here. The example must also keep the auth and the module that a probe falls back on
// when its URL names none.
TEST(ExporterConfig, PackagedExampleLoads) {
  Result<ExporterConfig> c =
      LoadConfig(TALLYJET_SOURCE_DIR "/packaging/tallyjet-exporter.yml");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_TRUE(c->auths.contains(std::string(kDefaultAuth)));
  EXPECT_TRUE(c->modules.contains(std::string(kDefaultModule)));
}

TEST(IpNetwork, ContainsByPrefix) {
  struct Row {
    const char* network;
    const char* address;
    bool inside;
  } rows[] = {
      {"127.0.0.0/8", "127.255.0.1", true},
      {"127.0.0.0/8", "128.0.0.1", false},
      {"10.1.2.3/31", "10.1.2.2", true},
      {"10.1.2.3/31", "10.1.2.4", false},
      {"192.0.2.9", "192.0.2.9", true},
      {"192.0.2.9", "192.0.2.8", false},
      {"0.0.0.0/0", "203.0.113.5", true},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true},   // IPv4 written as IPv6
      {"::/0", "::ffff:10.0.0.1", false},          // ... is IPv4
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.network) + " " + row.address);
    Result<engine::IpNetwork> n = engine::IpNetwork::Parse(row.network);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->Contains(ip::make_address(row.address)), row.inside);
  }
  // Refused are an empty text, a missing address, a prefix that is empty, signed, not a number or
  // given twice, one longer than the 128 bits of IPv6, and a host name, which is not looked up.
  for (const char* bad : {"", "/8", "127.0.0.1/", "127.0.0.1/+8", "1.2.3.4/x",
                          "::1/129", "host.example/8", "127.0.0.1/8/8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(engine::IpNetwork::Parse(bad).ok());
  }
  // A NUL would end the address for inet_pton and hide the rest.
  EXPECT_FALSE(
      engine::IpNetwork::Parse(std::string_view("127.0.0.1\0/8", 12)).ok());
  // The length is given because a string_view made from a bare literal would stop at the NUL and
  // hold just the valid "::1". The 6 counts three characters, the NUL and the two after it.
  EXPECT_FALSE(engine::IpNetwork::Parse(std::string_view("::1\0zz", 6)).ok());
}

// The brackets belong to IPv6 alone, where they part the address from the port.
TEST(ParseListenAddress, ReadsAddressAndPort) {
  Result<web::ListenAddress> v4 = web::ParseListenAddress("127.0.0.1:9163");
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ(v4->address, ip::make_address("127.0.0.1"));
  EXPECT_EQ(v4->port, 9163);
  Result<web::ListenAddress> v6 = web::ParseListenAddress("[::]:80");
  ASSERT_TRUE(v6.ok());
  EXPECT_TRUE(v6->address.is_v6());
  // Without brackets, "::1:80" could be an address with no port, so it is refused, and so is an
  // IPv4 address in brackets. The ports 0 and 65536 lie just outside 1 to 65535, and the last one
  // is too large for 32 bits, so it must not wrap round to a valid port.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:0",
                          "127.0.0.1:65536", "::1:80", "[127.0.0.1]:80",
                          "localhost:80", ":80", "1.2.3.4:99999999999"}) {
    SCOPED_TRACE(bad);
    Result<web::ListenAddress> r = web::ParseListenAddress(bad);
    ASSERT_FALSE(r.ok());
    // Every bad form gives the same text, whether the address or the port is at fault.
    EXPECT_EQ(r.error().message(),
              "listen address must be IP:PORT or [IPv6]:PORT");
  }
}

}  // namespace
}  // namespace tallyjet::exporter
