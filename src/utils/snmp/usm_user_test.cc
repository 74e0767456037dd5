#include "utils/snmp/usm_user.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "utils/snmp/usm_keys.h"

namespace tallyjet::snmp {
namespace {

// Every field set, and set to something other than its default, so that a
// field left out of the digest shows up as a row below that still matches.
UsmUserSettings Base() {
  UsmUserSettings s;
  s.name = "monitor";
  s.level = SecurityLevel::kAuthPriv;
  s.auth = AuthProtocol::kSHA256;
  s.auth_password = "auth-secret-1";
  s.priv = PrivProtocol::kAES;
  s.priv_password = "priv-secret-1";
  s.context_name = "printers";
  s.context_engine_id = {0x80, 0x00, 0x1f, 0x88, 0x04};
  return s;
}

std::shared_ptr<const UsmUser> MakeUser(const UsmUserSettings& s) {
  Result<std::shared_ptr<const UsmUser>> u = UsmUser::Make(s);
  EXPECT_TRUE(u.ok()) << u.error().message();
  return u.ok() ? *u : nullptr;
}

TEST(UsmUserMadeFrom, ItsOwnSettingsAndACopyOfThem) {
  const UsmUserSettings s = Base();
  std::shared_ptr<const UsmUser> user = MakeUser(s);
  ASSERT_NE(user, nullptr);
  EXPECT_TRUE(user->MadeFrom(s));
  const UsmUserSettings copy = s;
  EXPECT_TRUE(user->MadeFrom(copy));
  // Another user made from the same settings says the same.
  std::shared_ptr<const UsmUser> again = MakeUser(s);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->MadeFrom(s));
}

TEST(UsmUserMadeFrom, NotFromSettingsThatDifferInAnyOneField) {
  std::shared_ptr<const UsmUser> user = MakeUser(Base());
  ASSERT_NE(user, nullptr);
  struct Row {
    const char* name;
    std::function<void(UsmUserSettings&)> change;
  };
  const Row rows[] = {
      {"name", [](UsmUserSettings& s) { s.name = "monitor2"; }},
      {"name's case", [](UsmUserSettings& s) { s.name = "Monitor"; }},
      {"level",
       [](UsmUserSettings& s) { s.level = SecurityLevel::kAuthNoPriv; }},
      {"auth protocol",
       [](UsmUserSettings& s) { s.auth = AuthProtocol::kSHA; }},
      {"auth password",
       [](UsmUserSettings& s) { s.auth_password = "auth-secret-2"; }},
      {"auth password one longer",
       [](UsmUserSettings& s) { s.auth_password += "x"; }},
      {"auth password with a NUL after it",
       [](UsmUserSettings& s) { s.auth_password.push_back('\0'); }},
      {"priv protocol",
       [](UsmUserSettings& s) { s.priv = PrivProtocol::kDES; }},
      {"priv password",
       [](UsmUserSettings& s) { s.priv_password = "priv-secret-2"; }},
      {"passwords swapped",
       [](UsmUserSettings& s) { std::swap(s.auth_password, s.priv_password); }},
      {"context name", [](UsmUserSettings& s) { s.context_name = "other"; }},
      {"context name empty",
       [](UsmUserSettings& s) { s.context_name.clear(); }},
      {"context engine id",
       [](UsmUserSettings& s) { s.context_engine_id.back() ^= 1; }},
      {"context engine id empty",
       [](UsmUserSettings& s) { s.context_engine_id.clear(); }},
      // The same bytes in all, one moved across the border of two fields
      // that are next to each other: only the lengths tell them apart.
      {"a byte moved from the context name to the engine id",
       [](UsmUserSettings& s) {
         s.context_engine_id.insert(s.context_engine_id.begin(), 's');
         s.context_name.pop_back();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UsmUserSettings s = Base();
    row.change(s);
    EXPECT_FALSE(user->MadeFrom(s));
  }
}

TEST(UsmUserMadeFrom, PasswordsCountAtEveryLevel) {
  // A user below authNoPriv uses no password, but settings that name one
  // are still not the settings it was made from.
  UsmUserSettings s = Base();
  s.level = SecurityLevel::kNoAuthNoPriv;
  s.auth_password.clear();
  s.priv_password.clear();
  std::shared_ptr<const UsmUser> user = MakeUser(s);
  ASSERT_NE(user, nullptr);
  EXPECT_TRUE(user->MadeFrom(s));
  s.auth_password = "auth-secret-1";
  EXPECT_FALSE(user->MadeFrom(s));
}

TEST(UsmUserMadeFrom, AtMostALowerLevelIsMadeFromNothing) {
  const UsmUserSettings s = Base();
  std::shared_ptr<const UsmUser> user = MakeUser(s);
  ASSERT_NE(user, nullptr);
  std::shared_ptr<const UsmUser> lower =
      user->AtMost(SecurityLevel::kAuthNoPriv);
  EXPECT_FALSE(lower->MadeFrom(s));
  UsmUserSettings as_lowered = s;
  as_lowered.level = SecurityLevel::kAuthNoPriv;
  EXPECT_FALSE(lower->MadeFrom(as_lowered));
  // Not lowered, it is the same user.
  EXPECT_TRUE(user->AtMost(SecurityLevel::kAuthPriv)->MadeFrom(s));
}

}  // namespace
}  // namespace tallyjet::snmp
