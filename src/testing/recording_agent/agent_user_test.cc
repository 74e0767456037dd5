#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/recording_agent/agent_user.h"

namespace tallyjet::testing {
namespace {

using snmp::AuthProtocol;
using snmp::PrivProtocol;

snmp::SecretBytes Ku(AuthProtocol auth, const std::string& password) {
  return *snmp::PasswordToKey(auth, password);
}

bool SameKey(const snmp::SecretBytes& a, const snmp::SecretBytes& b) {
  return std::equal(a.view().begin(), a.view().end(), b.view().begin(),
                    b.view().end());
}

TEST(ParseAgentUser, ReadsEachLevelsForm) {
  Result<AgentUser> none = ParseAgentUser("watcher");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ(none->name, "watcher");
  EXPECT_EQ(none->auth, AuthProtocol::kNone);
  EXPECT_EQ(none->priv, PrivProtocol::kNone);
  EXPECT_TRUE(none->auth_ku.empty());

  Result<AgentUser> auth = ParseAgentUser("ops:sha:sekrit-one");
  ASSERT_TRUE(auth.ok()) << auth.error().message();
  EXPECT_EQ(auth->auth, AuthProtocol::kSHA);
  EXPECT_EQ(auth->priv, PrivProtocol::kNone);
  EXPECT_TRUE(SameKey(auth->auth_ku, Ku(AuthProtocol::kSHA, "sekrit-one")));
  EXPECT_TRUE(auth->priv_ku.empty());

  // The privacy password may hold ':'; its Ku is made with the auth hash.
  Result<AgentUser> priv =
      ParseAgentUser("ops:SHA-256:sekrit-one:AES-256-C:sek:rit:two");
  ASSERT_TRUE(priv.ok()) << priv.error().message();
  EXPECT_EQ(priv->auth, AuthProtocol::kSHA256);
  EXPECT_EQ(priv->priv, PrivProtocol::kAES256C);
  EXPECT_TRUE(SameKey(priv->priv_ku, Ku(AuthProtocol::kSHA256, "sek:rit:two")));
}

TEST(ParseAgentUser, ErrorsNameTheUserButNoPassword) {
  const std::string long_name(33, 'n');
  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {"", "v3 user: no name"},
      {":SHA:sekrit-one", "v3 user: no name"},
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
       "v3 user " + long_name + ": name longer than 32 octets"},
      {"ops:SHA",
       "v3 user ops: give NAME, NAME:AUTH:AUTHPASS or "
       "NAME:AUTH:AUTHPASS:PRIV:PRIVPASS"},
      {"ops:SHA:sekrit-one:AES",
       "v3 user ops: give NAME, NAME:AUTH:AUTHPASS "
       "or NAME:AUTH:AUTHPASS:PRIV:PRIVPASS"},
      {"ops:sekrit-one:SHA", "v3 user ops: unknown authentication protocol"},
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
    Result<AgentUser> user = ParseAgentUser(c.text);
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error().message(), c.want);
    EXPECT_EQ(user.error().message().find("sekrit"), std::string::npos);
    EXPECT_EQ(user.error().message().find("tiny"), std::string::npos);
  }
}

class UsersFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/agent_user_test.XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  std::string path_;
};

TEST_F(UsersFile, ReadsOneUserALineSkippingCommentsAndBlanks) {
  Write(
      "# users of the fleet\n\nwatcher\r\nops:MD5:sekrit-one:DES:sekrit-two\n");
  Result<std::vector<AgentUser>> users = ReadAgentUsers(path_);
  ASSERT_TRUE(users.ok()) << users.error().message();
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0].name, "watcher");
  EXPECT_EQ((*users)[1].name, "ops");
  EXPECT_EQ((*users)[1].priv, PrivProtocol::kDES);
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
