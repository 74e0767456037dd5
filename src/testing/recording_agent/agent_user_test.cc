/*
 * Checks ParseAgentUser and ReadAgentUsers by their results and their exact error texts. Keys are
 * checked by localizing them for one engine ID and comparing them with keys derived straight from
 * the expected password, so a password cut at the wrong colon fails the test. The file tests share
 * a fixture that gives each test a temporary file of its own.
 */
#include "testing/recording_agent/agent_user.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/hex.h"

namespace tallyjet::testing {
namespace {

using snmp::AuthProtocol;
using snmp::PrivProtocol;
using snmp::SecurityLevel;

// Localized keys depend on the engine ID, so both sides of a comparison must use this same one.
const snmp::Bytes kEngine = {0x80, 0x00, 0x1f, 0x88, 0x05, 'e'};


TEST(ParseAgentUser, ReadsEachLevelsForm) {
  auto none = ParseAgentUser("watcher");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ((*none)->name(), "watcher");
  EXPECT_EQ((*none)->level(), SecurityLevel::kNoAuthNoPriv);
  EXPECT_EQ((*none)->auth(), AuthProtocol::kNone);

  // The lower-case word must still be read as kSHA.
  auto auth = ParseAgentUser("ops:sha:sekrit-one");
  ASSERT_TRUE(auth.ok()) << auth.error().message();
  EXPECT_EQ((*auth)->level(), SecurityLevel::kAuthNoPriv);
  EXPECT_EQ((*auth)->auth(), AuthProtocol::kSHA);
  EXPECT_EQ((*auth)->priv(), PrivProtocol::kNone);
  EXPECT_TRUE(Same(
      (*auth)->Localize(kEngine).auth,
      snmp::LocalizeKey(AuthProtocol::kSHA,
                        *snmp::PasswordToKey(AuthProtocol::kSHA, "sekrit-one"),
                        kEngine)));

  // The privacy password may hold ':'.
  auto priv = ParseAgentUser("ops:SHA-256:sekrit-one:AES-256-C:sek:rit:two");
  ASSERT_TRUE(priv.ok()) << priv.error().message();
  EXPECT_EQ((*priv)->level(), SecurityLevel::kAuthPriv);
  EXPECT_EQ((*priv)->auth(), AuthProtocol::kSHA256);
  EXPECT_EQ((*priv)->priv(), PrivProtocol::kAES256C);
  // The privacy key is made with the authentication protocol's hash, hence kSHA256 beside the AES
  // protocol.
  EXPECT_TRUE(
      Same((*priv)->Localize(kEngine).priv,
           snmp::LocalizePrivKey(
               AuthProtocol::kSHA256, PrivProtocol::kAES256C,
               *snmp::PasswordToKey(AuthProtocol::kSHA256, "sek:rit:two"),
               kEngine)));
}

TEST(ParseAgentUser, ErrorsNameTheUserButNoPassword) {
  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {"", "v3 user: user name missing"},
      {":SHA:sekrit-one", "v3 user: user name missing"},
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
       "v3 user nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn: user name longer than 32 "
       "octets"},
      {"ops:SHA",
       "v3 user ops: give NAME, NAME:AUTH:AUTHPASS or "
       "NAME:AUTH:AUTHPASS:PRIV:PRIVPASS"},
      {"ops:SHA:sekrit-one:AES",
       "v3 user ops: give NAME, NAME:AUTH:AUTHPASS "
       "or NAME:AUTH:AUTHPASS:PRIV:PRIVPASS"},
      {"ops:sekrit-one:SHA", "v3 user ops: unknown authentication protocol"},
      {"ops:SHA:", "v3 user ops: authNoPriv needs an authentication password"},
      {"ops:SHA:tiny",
       "v3 user ops: authentication password: password "
       "shorter than 8 characters"},
      {"ops:SHA:sekrit-one:sekrit-two:AES",
       "v3 user ops: unknown privacy protocol"},
      {"ops:SHA:sekrit-one:AES:tiny",
       "v3 user ops: privacy password: "
       "password shorter than 8 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto user = ParseAgentUser(c.text);
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error().message(), c.want);
    // Each non-empty password in the table contains "sekrit" or is "tiny", and some stand where a
    // protocol belongs, so these searches catch an error that echoes a field.
    EXPECT_EQ(user.error().message().find("sekrit"), std::string::npos);
    EXPECT_EQ(user.error().message().find("tiny"), std::string::npos);
  }
}

class UsersFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the chosen name over the X's, so this must be a writable array; it also
    // creates the file, which the tests reopen by path.
    char name[] = "/tmp/agent_user_test.XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // The temporary stream closes at the end of the statement, so the text is in the file before
  // ReadAgentUsers opens it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  std::string path_;
};

TEST_F(UsersFile, ReadsOneUserALineSkippingCommentsAndBlanks) {
  // The "\r\n" after watcher checks that the '\r' does not become part of the name.
  Write(
      "# users of the fleet\n\nwatcher\r\nops:MD5:sekrit-one:DES:sekrit-two\n");
  auto users = ReadAgentUsers(path_);
  ASSERT_TRUE(users.ok()) << users.error().message();
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0]->name(), "watcher");
  EXPECT_EQ((*users)[1]->name(), "ops");
  EXPECT_EQ((*users)[1]->priv(), PrivProtocol::kDES);
}

TEST_F(UsersFile, ErrorsNameTheFileAndLine) {
  Write("watcher\n# next\nops:SHA:tiny\n");
  EXPECT_EQ(ReadAgentUsers(path_).error().message(),
            path_ +
                ":3: v3 user ops: authentication password: password "
                "shorter than 8 characters");
  EXPECT_EQ(ReadAgentUsers(path_ + ".none").error().message(),
            "cannot read " + path_ + ".none: No such file or directory");
}

}  // namespace
}  // namespace tallyjet::testing
