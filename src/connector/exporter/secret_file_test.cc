/*
 * Checks secrets that a config names by file rather than holding them itself. The fixture writes
 * the secret files into a scratch folder and hands ParseConfig the config as text, with a path in
 * that folder, so that relative names resolve beside it. The tests follow a secret from its file
 * to the community or key made from it, then the error for each way it can go wrong, the rules for
 * joining paths, and the warning about file modes.
 */
#include "connector/config/secret_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "connector/config/config_file.h"
#include "connector/exporter/config.h"
#include "testing/scratch_dir.h"

namespace tallyjet::exporter {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Every secret of these tests; no error text may hold it.
constexpr char kSecret[] = "Zq7-secret-from-a-file";

// A folder of its own for each test, removed after it.
class SecretFileTest : public ::testing::Test {
 protected:
  // Creating the subfolder creates dir_ too where it is missing. The members below are initialized
  // before this body runs.
  SecretFileTest() { std::filesystem::create_directories(dir_ / "keys"); }

  std::string Write(const std::string& name, const std::string& content,
                    mode_t mode = 0600) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before anyone reads it. Binary mode keeps the line feeds exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    // Set explicitly, because the mode a new file gets depends on the umask of whoever runs the
    // tests.
    chmod(path.c_str(), mode);
    return path;
  }

  // Only a path: the tests pass the config's text directly and never write this file. The path
  // decides where relative names are looked up and how error messages begin.
  std::string Config() const { return (dir_ / "exporter.yml").string(); }

  const testing::ScratchDir scratch_{"secret_file"};
  // Must stay below scratch_: members are initialized in the order they are declared, and this one
  // reads scratch_.path().
  const std::filesystem::path dir_{scratch_.path()};
};

TEST_F(SecretFileTest, AuthsReadTheirSecretsFromFilesBesideTheConfig) {
  Write("keys/office.community", std::string(kSecret) + "-c\n");
  // The absolute path is used in the config as it is, while the other two files are named relative
  // to the config's folder. This file has no line feed at its end, so its content is the whole
  // secret.
  const std::string auth = Write("auth.pass", std::string(kSecret) + "-a");
  // Only one line feed goes: the rest is the secret's own.
  Write("keys/priv.pass", std::string(kSecret) + "-p\n\n");
  Result<ExporterConfig> c = ParseConfig(
      "auths:\n"
      "  office: {community_file: keys/office.community, version: v2c}\n"
      "  secure:\n"
      "    version: 3\n"
      "    username: monitor\n"
      "    security_level: authPriv\n"
      "    password_file: " +
          auth +
          "\n"
          "    priv_password_file: keys/priv.pass\n",
      Config());
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->auths.at("office").community, std::string(kSecret) + "-c");
  // The keys made from the file's secrets are those of the same secrets
  // given inline.
  Result<ExporterConfig> inline_config = ParseConfig(
      "auths:\n  secure:\n    version: 3\n    username: monitor\n"
      "    security_level: authPriv\n"
      "    password: " +
          std::string(kSecret) +
          "-a\n"
          "    priv_password: \"" +
          std::string(kSecret) + "-p\\n\"\n",
      Config());
  // The inline privacy password ends in an escaped line feed, which the double quotes turn into a
  // real one. It thus equals the file's "-p" and two line feeds less one, and the key comparison
  // below would fail if both were removed or both kept.
  ASSERT_TRUE(inline_config.ok()) << inline_config.error().message();
  // SNMPv3 keys are localized to an engine ID, so both users must get the same one for their keys
  // to be comparable.
  const uint8_t engine[] = {0x80, 0, 0x1f, 0x88, 4, 't', 'j'};
  const snmp::LocalizedKeys from_files =
      c->auths.at("secure").user->Localize(engine);
  const snmp::LocalizedKeys given =
      inline_config->auths.at("secure").user->Localize(engine);
  // Two empty keys would also compare equal, so each is first shown to hold something.
  ASSERT_FALSE(from_files.auth.empty());
  ASSERT_FALSE(from_files.priv.empty());
  EXPECT_TRUE(std::ranges::equal(from_files.auth.view(), given.auth.view()));
  EXPECT_TRUE(std::ranges::equal(from_files.priv.view(), given.priv.view()));
  // The files to keep from other users: the three, and not the config,
  // which holds no secret itself.
  EXPECT_THAT(c->secret_files,
              ElementsAre((dir_ / "keys/office.community").string(), auth,
                          (dir_ / "keys/priv.pass").string()));
  // With its secrets inline, the config is itself the file to keep from other users.
  EXPECT_THAT(inline_config->secret_files, ElementsAre(Config()));
}

TEST_F(SecretFileTest, FaultsNameTheKeyAndThePathAndNeverTheSecret) {
  Write("secret", kSecret);
  Write("empty", "");
  Write("newline", "\n");
  // The secret comes after more than the allowed number of bytes, so an error that quoted the end
  // of the file would be caught as well.
  Write("large", std::string(config::kMaxSecretBytes + 1, 'x') + kSecret);
  // 4095 letters and a line feed make exactly 4096 bytes, the largest file that is accepted.
  Write("at_limit", std::string(config::kMaxSecretBytes - 1, 'x') + "\n");
  // Errors about a file show its resolved path, not the relative name given in the config.
  const std::string at = dir_.string() + "/";
  struct Row {
    const char* name;
    std::string auth;
    std::string error;  // after "<config>:2: "
  } rows[] = {
      {"both community keys", "{community: x, community_file: secret}",
       "auths.a: community and community_file are both given"},
      {"both passwords",
       "{version: 3, username: u, password_file: secret, password: x}",
       "auths.a: password and password_file are both given"},
      {"both privacy passwords",
       "{version: 3, username: u, priv_password: x, priv_password_file: "
       "secret}",
       "auths.a: priv_password and priv_password_file are both given"},
      {"missing file", "{community_file: absent}",
       "auths.a.community_file: " + at + "absent: cannot open the file"},
      {"a folder", "{community_file: keys}",
       "auths.a.community_file: " + at + "keys: cannot read the file"},
      {"empty file", "{version: 3, username: u, password_file: empty}",
       "auths.a.password_file: " + at + "empty: the file is empty"},
      {"a line feed alone", "{community_file: newline}",
       "auths.a.community_file: " + at + "newline: the file is empty"},
      {"too large", "{version: 3, username: u, priv_password_file: large}",
       "auths.a.priv_password_file: " + at + "large: larger than 4096 bytes"},
      {"no name", "{community_file: \"\"}",
       "auths.a.community_file must be the name of a file"},
      {"a list", "{community_file: [secret]}",
       "auths.a.community_file must be the name of a file"},
      {"password file in a v2c auth", "{community: x, password_file: secret}",
       "auths.a: SNMPv3 keys need version: 3"},
      {"community file in a v3 auth",
       "{version: 3, username: u, community_file: secret}",
       "auths.a.community is for v1 and v2c, not 3"},
  };
  // The auth is put on the second line of the config text, hence the ":2: " in the expected
  // message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<ExporterConfig> c =
        ParseConfig("auths:\n  a: " + row.auth + "\n", Config());
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), Config() + ":2: " + row.error);
    EXPECT_THAT(c.error().message(), Not(HasSubstr(kSecret)));
  }
  // A file of exactly the limit, line feed included, is a secret.
  EXPECT_TRUE(
      ParseConfig("auths:\n  a: {community_file: at_limit}\n", Config()).ok());
}

TEST_F(SecretFileTest, RelativeNamesOfAConfigWithoutAFolderAreInTheWorkingOne) {
  // The folder part of the config's path is joined with the name: none leaves the name unchanged,
  // the root gives "/community" with a single slash, and an absolute name ignores the folder.
  const auto beside = [](std::string_view config, std::string_view path) {
    return config::ResolveIn(config::FolderOf(config), path);
  };
  EXPECT_EQ(beside("exporter.yml", "community"), "community");
  EXPECT_EQ(beside("/run/credentials/x.service/exporter.yml", "community"),
            "/run/credentials/x.service/community");
  EXPECT_EQ(beside("/exporter.yml", "community"), "/community");
  EXPECT_EQ(beside("conf/exporter.yml", "/etc/community"), "/etc/community");
}

TEST_F(SecretFileTest, WarnsOfAFileThatTheGroupOrOthersCanRead) {
  // The owner's bits do not matter. Read permission for the group (0640), for others (0604) or for
  // both (0644) is enough for a warning.
  struct Row {
    mode_t mode;
    const char* shown;  // empty: no warning
  } rows[] = {
      {0600, ""}, {0400, ""}, {0640, "0640"}, {0604, "0604"}, {0644, "0644"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // Every row uses the same file name, so the mode set here replaces that of the row before.
    const std::string path = Write("community", kSecret, row.mode);
    const std::optional<std::string> warning =
        config::ExposedSecretWarning(path);
    if (*row.shown == '\0') {
      EXPECT_EQ(warning, std::nullopt);
      continue;
    }
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(*warning,
              path + " holds a secret and other users can read it (mode " +
                  row.shown +
                  "); make it 0600 or hand it to the service as a credential");
  }
  // A file that does not exist gives no warning; the error for it comes from parsing the config,
  // as the "missing file" row above shows.
  EXPECT_EQ(config::ExposedSecretWarning((dir_ / "absent").string()),
            std::nullopt);
}

}  // namespace
}  // namespace tallyjet::exporter
