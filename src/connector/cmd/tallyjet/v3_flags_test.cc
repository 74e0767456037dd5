/*
 * Runs V3Flags through a real CLI11 parse and checks the user, or the error, that comes out.
 * UserOf() is the path the cases share: it binds fresh flags to an app, parses the arguments and
 * calls User(). The fixture clears the password variables before each test and writes password
 * files, so that a result depends on what the test itself sets up.
 */
#include "connector/cmd/tallyjet/v3_flags.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tallyjet::cmd {
namespace {

// Parses `args` as a command line of V3Flags alone; the user for a v3
// readout (or not, as `v3` says).
Result<std::shared_ptr<const snmp::UsmUser>> UserOf(std::vector<std::string> args,
                                                    bool v3 = true) {
  CLI::App app;
  V3Flags flags;
  flags.AddTo(&app);
  // CLI11's vector overload of parse() takes the arguments last first and without a program name;
  // in their written order, values would be matched to the wrong options.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  app.parse(reversed);
  return flags.User(v3);
}

class V3FlagsTest : public ::testing::Test {
 protected:
  // Runs before each test, so neither the caller's environment nor the setenv() of an earlier test
  // supplies a password.
  void SetUp() override {
    unsetenv("TALLYJET_AUTH_PASSWORD");
    unsetenv("TALLYJET_PRIV_PASSWORD");
  }
  std::string File(const std::string& text) {
    // The process id keeps test processes running at once apart, and the counter keeps the files
    // of one test apart. GoogleTest makes a new fixture for each test, so the counter starts again
    // at 0.
    const std::string path =
        ::testing::TempDir() + "/v3_flags_" + std::to_string(getpid()) + "_" +
        std::to_string(files_++);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is handed out.
    std::ofstream(path) << text;
    return path;
  }
  int files_ = 0;
};

// The last row has both passwords, which alone would give authPriv, and shows that a given level
// lowers it; its capitals show that level names are taken in any case.
TEST_F(V3FlagsTest, TheLevelIsTheHighestThePasswordsAllowUnlessGiven) {
  struct Row {
    std::vector<std::string> args;
    snmp::SecurityLevel level;
  } rows[] = {
      {{"-u", "guest"}, snmp::SecurityLevel::kNoAuthNoPriv},
      {{"-u", "op", "-A", "auth-pass-1"}, snmp::SecurityLevel::kAuthNoPriv},
      {{"-u", "op", "-A", "auth-pass-1", "-X", "priv-pass-1"}, snmp::SecurityLevel::kAuthPriv},
      {{"-u", "op", "-l", "AUTHNOPRIV", "-A", "auth-pass-1", "-X", "priv-pass-1"},
       snmp::SecurityLevel::kAuthNoPriv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    Result<std::shared_ptr<const snmp::UsmUser>> u = UserOf(row.args);
    ASSERT_TRUE(u.ok()) << u.error().message();
    EXPECT_EQ((*u)->level(), row.level);
  }
}

// Uses the long --user and lower-case protocol names, where the other tests use -u.
TEST_F(V3FlagsTest, ProtocolsAndContextAsNetSnmpSpellsThem) {
  Result<std::shared_ptr<const snmp::UsmUser>> u =
      UserOf({"--user", "op", "-a", "sha-256", "-A", "auth-pass-1", "-x", "aes-256", "-X",
              "priv-pass-1", "-n", "public"});
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ((*u)->auth(), snmp::AuthProtocol::kSHA256);
  EXPECT_EQ((*u)->priv(), snmp::PrivProtocol::kAES256);
  EXPECT_EQ((*u)->context_name(), "public");
}

TEST_F(V3FlagsTest, PasswordsComeFromTheirFileOrTheEnvironment) {
  // A file's first line, without its line end, is the password: a user
  // whose file says otherwise would fail authentication, not parse.
  Result<std::shared_ptr<const snmp::UsmUser>> from_file =
      UserOf({"-u", "op", "--auth-password-file", File("auth-pass-1\r\nignored\n"),
              "--priv-password-file", File("priv-pass-1")});
  ASSERT_TRUE(from_file.ok()) << from_file.error().message();
  EXPECT_EQ((*from_file)->level(), snmp::SecurityLevel::kAuthPriv);

  setenv("TALLYJET_AUTH_PASSWORD", "auth-pass-1", 1);
  Result<std::shared_ptr<const snmp::UsmUser>> from_env = UserOf({"-u", "op"});
  ASSERT_TRUE(from_env.ok()) << from_env.error().message();
  EXPECT_EQ((*from_env)->level(), snmp::SecurityLevel::kAuthNoPriv);

  // The same password reaches the same key whichever way it came.
  const snmp::Bytes engine = {0x80, 0, 0, 0, 1};
  Result<std::shared_ptr<const snmp::UsmUser>> from_option =
      UserOf({"-u", "op", "-A", "auth-pass-1"});
  ASSERT_TRUE(from_option.ok());
  const snmp::LocalizedKeys env_keys = (*from_env)->Localize(engine);
  const snmp::LocalizedKeys option_keys = (*from_option)->Localize(engine);
  const auto a = env_keys.auth.view();
  const auto b = option_keys.auth.view();
  // With both end iterators given, std::equal also fails on keys of different lengths.
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

// Rows whose arguments hold a password use one containing "s3cr3t", so the search in the loop
// would find it in a message. /dev/null is not opened, because the conflict is reported first. The
// last row's message comes from UsmUser::Make(), not from V3Flags.
TEST_F(V3FlagsTest, ErrorsAreOneLineWithoutAPassword) {
  const std::string missing = ::testing::TempDir() + "/no-such-dir/pw";
  struct Row {
    std::vector<std::string> args;
    bool v3;
    std::string error;
  } rows[] = {
      {{"-u", "op"}, false, "--user and the other SNMPv3 options need --snmp-version v3"},
      {{"-A", "s3cr3t-pass"}, false,
       "--user and the other SNMPv3 options need --snmp-version v3"},
      {{}, true, "--snmp-version v3 needs --user"},
      {{"-u", "op", "-a", "SHA3"}, true, "--auth-protocol: unknown protocol \"SHA3\""},
      {{"-u", "op", "-x", "none"}, true, "--priv-protocol: unknown protocol \"none\""},
      {{"-u", "op", "-l", "secret"}, true,
       "--security-level: must be noAuthNoPriv, authNoPriv or authPriv"},
      {{"-u", "op", "-A", "s3cr3t-pass", "--auth-password-file", "/dev/null"}, true,
       "--auth-password and --auth-password-file exclude each other"},
      {{"-u", "op", "--priv-password-file", missing}, true,
       "--priv-password-file: cannot read " + missing + ": No such file or directory"},
      {{"-u", "op", "-l", "authPriv", "-A", "s3cr3t-pass"}, true,
       "authPriv needs a privacy password"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    Result<std::shared_ptr<const snmp::UsmUser>> u = UserOf(row.args, row.v3);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error().message(), row.error);
    EXPECT_EQ(u.error().message().find("s3cr3t"), std::string::npos);
  }
}

// No user is a success holding a null pointer, not an error, so callers must check for both.
TEST_F(V3FlagsTest, NoUserWithoutV3) {
  Result<std::shared_ptr<const snmp::UsmUser>> u = UserOf({}, false);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(*u, nullptr);
}

}  // namespace
}  // namespace tallyjet::cmd
