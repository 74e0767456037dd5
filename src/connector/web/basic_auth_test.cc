#include "connector/web/basic_auth.h"

#include <crypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace tallyjet::web {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

// A bcrypt hash of `password` at the lowest cost, made by the same libcrypt.
std::string Hash(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, setting, sizeof setting), nullptr);
  crypt_data data{};
  const char* hash = crypt_rn(password.c_str(), setting, &data, sizeof data);
  EXPECT_NE(hash, nullptr);
  return hash == nullptr ? "" : hash;
}

// "Basic " and base 64 of `user:password`.
std::string Header(std::string_view user_password) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  for (size_t i = 0; i < user_password.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(user_password[i]) << 16;
    if (i + 1 < user_password.size()) n |= static_cast<uint8_t>(user_password[i + 1]) << 8;
    if (i + 2 < user_password.size()) n |= static_cast<uint8_t>(user_password[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < user_password.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < user_password.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

TEST(ParseBasicAuthorization, ReadsUserAndPasswordOrNothing) {
  const struct {
    std::string header;
    std::optional<std::pair<std::string, std::string>> want;
  } rows[] = {
      {"Basic YWxpY2U6c2VjcmV0", {{"alice", "secret"}}},
      {"  basic \tYWxpY2U6c2VjcmV0 ", {{"alice", "secret"}}},
      {"BASIC YWxpY2U6c2VjcmV0", {{"alice", "secret"}}},
      {Header("alice:se:cr:et"), {{"alice", "se:cr:et"}}},
      {Header("alice:"), {{"alice", ""}}},
      {Header(":secret"), {{"", "secret"}}},
      {Header("bob:ab"), {{"bob", "ab"}}},  // one '=' of padding
      {Header("bob:a"), {{"bob", "a"}}},    // two
      {"", std::nullopt},
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"BasicYWxpY2U6c2VjcmV0", std::nullopt},
      {"Bearer YWxpY2U6c2VjcmV0", std::nullopt},
      {"Basix YWxpY2U6c2VjcmV0", std::nullopt},
      {"Basic YWxpY2U6c2VjcmV", std::nullopt},     // not a whole quantum
      {"Basic YWxpY2U=", std::nullopt},            // "alice": no ':'
      {"Basic YWxp*2U6c2VjcmV0", std::nullopt},     // not base 64
      {"Basic YWxpY2U6c2VjcmV0 x", std::nullopt},
      {"Basic Yg==Yg==", std::nullopt},            // padding inside
      {"Basic Yh==", std::nullopt},                // bits past the end
      {"Basic ====", std::nullopt},
      {Header(std::string("alice:se\0cret", 13)), std::nullopt},
      {Header(std::string("al\0ice:secret", 13)), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.header);
    std::optional<BasicCredentials> got = ParseBasicAuthorization(row.header);
    ASSERT_EQ(got.has_value(), row.want.has_value());
    if (got) {
      EXPECT_EQ(got->user, row.want->first);
      EXPECT_EQ(got->password, row.want->second);
    }
  }
}

class BasicAuthTest : public ::testing::Test {
 protected:
  BasicAuthTest()
      : auth_({{"prometheus", Hash("scrape-pass")}, {"alice", Hash("wonder")}},
              clock_, stats_) {}

  // The status of the answer, 0 when the request may go on.
  int Admit(const std::string& header, const ip::address& from = kHere) {
    std::optional<AuthRefusal> no = auth_.Admit(header, from);
    if (!no) return 0;
    last_ = std::move(*no);
    return last_.answer.status;
  }

  static inline const ip::address kHere = ip::make_address("127.0.10.1");
  static inline const ip::address kThere = ip::make_address("127.0.10.2");
  testing::FakeClock clock_{std::chrono::system_clock::time_point{}};
  WebStats stats_;
  BasicAuth auth_;
  AuthRefusal last_;
};

TEST_F(BasicAuthTest, RightPasswordPassesAndIsRememberedForAWhile) {
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass")), 0);
  EXPECT_EQ(stats_.bcrypt_runs, 1u);
  // A scrape every 15 s for the remembered period runs no bcrypt.
  for (auto t = 15s; t < BasicAuth::kRememberFor; t += 15s) {
    clock_.Advance(15s);
    ASSERT_EQ(Admit(Header("prometheus:scrape-pass")), 0);
  }
  EXPECT_EQ(stats_.bcrypt_runs, 1u);
  // What is remembered is that password: another one of the same user is
  // checked, and refused.
  EXPECT_EQ(Admit(Header("prometheus:scrape-pasS")), 401);
  EXPECT_EQ(stats_.bcrypt_runs, 2u);
  // Another user is remembered apart.
  EXPECT_EQ(Admit(Header("alice:wonder")), 0);
  EXPECT_EQ(stats_.bcrypt_runs, 3u);
  clock_.Advance(15s);
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass")), 0);
  EXPECT_EQ(stats_.bcrypt_runs, 4u);
  EXPECT_EQ(stats_.auth_unauthorized, 1u);
}

TEST_F(BasicAuthTest, RefusalsAre401WithTheChallenge) {
  const struct {
    std::string name;
    std::string header;
    uint64_t bcrypts;  // run for this request
  } rows[] = {
      {"no header", "", 0},
      {"malformed base 64", "Basic cHJvbWV0aGV1cz*zY3JhcGUtcGFzcw==", 0},
      {"other scheme", "Bearer cHJvbWV0aGV1czpzY3JhcGUtcGFzcw==", 0},
      {"wrong password", Header("prometheus:scrape-pas"), 1},
      {"another user's password", Header("alice:scrape-pass"), 1},
      {"empty password", Header("prometheus:"), 1},
      // As long as a known user's check, so that timing tells nothing.
      {"unknown user", Header("mallory:scrape-pass"), 1},
  };
  uint64_t bcrypts = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(Admit(row.header), 401);
    bcrypts += row.bcrypts;
    EXPECT_EQ(stats_.bcrypt_runs, bcrypts);
    EXPECT_EQ(last_.headers, "WWW-Authenticate: Basic realm=\"tallyjet\"\r\n");
    EXPECT_EQ(last_.answer.body, "unauthorized\n");
  }
  EXPECT_EQ(stats_.auth_unauthorized, std::size(rows));
}

TEST_F(BasicAuthTest, AFailureIsNotRemembered) {
  EXPECT_EQ(Admit(Header("prometheus:wrong")), 401);
  EXPECT_EQ(Admit(Header("prometheus:wrong")), 401);
  EXPECT_EQ(stats_.bcrypt_runs, 2u);
}

TEST_F(BasicAuthTest, ABurstOfFailuresSlowsDownItsAddressOnly) {
  for (int i = 0; i < FailureThrottle::kBurst; ++i) {
    ASSERT_EQ(Admit(Header("prometheus:guess"), kHere), 401);
  }
  const uint64_t bcrypts = stats_.bcrypt_runs;
  // Held back without a bcrypt, whatever the password.
  EXPECT_EQ(Admit(Header("prometheus:guess2"), kHere), 429);
  EXPECT_EQ(last_.headers, "Retry-After: 2\r\n");
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass"), kHere), 429);
  EXPECT_EQ(stats_.bcrypt_runs, bcrypts);
  EXPECT_EQ(stats_.auth_throttled, 2u);
  // Another address is checked as before.
  EXPECT_EQ(Admit(Header("prometheus:guess"), kThere), 401);
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass"), kThere), 0);
  // A success remembered still passes from the held address: it costs
  // nothing and guesses nothing.
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass"), kHere), 0);
  // A token comes back with time: one more check, then held again.
  clock_.Advance(FailureThrottle::kRefill);
  EXPECT_EQ(Admit(Header("alice:guess"), kHere), 401);
  EXPECT_EQ(Admit(Header("alice:wonder"), kHere), 429);
}

TEST_F(BasicAuthTest, BcryptsOverAllAddressesAreBounded) {
  // Failures from many addresses, none over its own burst.
  for (int i = 0; i < BasicAuth::kBcryptBurst; ++i) {
    ASSERT_EQ(Admit(Header("prometheus:guess"),
                    ip::address_v4(0x7f000a40 + static_cast<uint32_t>(i))),
              401);
  }
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass"), kThere), 429);
  EXPECT_EQ(stats_.bcrypt_runs, static_cast<uint64_t>(BasicAuth::kBcryptBurst));
  clock_.Advance(BasicAuth::kBcryptRefill);
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass"), kThere), 0);
  // Remembered, it passes however many bcrypts others ask for.
  for (int i = 0; i < BasicAuth::kBcryptBurst; ++i) {
    (void)Admit(Header("alice:guess"), ip::address_v4(0x7f000a60 + static_cast<uint32_t>(i)));
  }
  EXPECT_EQ(Admit(Header("prometheus:scrape-pass"), kThere), 0);
}

}  // namespace
}  // namespace tallyjet::web
