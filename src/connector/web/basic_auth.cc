/*
 * Decides whether a request may go on, trying the cheap checks before the costly one. Admit parses
 * the header, looks for a remembered success under the keyed tag, and only then asks the address
 * throttle and the shared bucket for leave to run bcrypt. A failure is charged to the address; a
 * success is stored under the tag for the next request. The work area, the MAC context and the
 * remembered map are reused across calls without a lock, so calls must not overlap.
 */
#include "connector/web/basic_auth.h"

#include <crypt.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "connector/web/web_config.h"

namespace tallyjet::web {
namespace {

// The salt of the setting that an unknown user's password is run against;
// any salt does, the cost is what matters.
constexpr std::string_view kDummySalt = "abcdefghijklmnopqrstuu";

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// A SipHash-2-4 context with 16-byte tags, initialised with `key`; nullptr
// if OpenSSL has none. SipHash is a keyed function made for short inputs:
// a remembrance costs a tenth of what HMAC-SHA256 did, per request.
EVP_MAC_CTX* KeyedSipHash(const std::array<unsigned char, 16>& key) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  EVP_MAC_free(mac);  // the context holds its own reference
  size_t tag_size = 16;
  // The parameter keeps a pointer to `tag_size`, which must therefore live until EVP_MAC_init has
  // read it.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &tag_size),
      OSSL_PARAM_construct_end()};
  if (ctx != nullptr && EVP_MAC_init(ctx, key.data(), key.size(), params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Gives 0 to 63, or -1 for any other character. '=' is among those, which is how padding inside
// the text gets refused.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base-64 (RFC 4648 section 4, padded): nothing for anything else.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  std::string out;
  // Reserving the upper bound keeps the appends from reallocating and leaving old buffers of
  // decoded text behind.
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const int v = Base64Value(text[i]);
    if (v < 0) return std::nullopt;
    // Four characters of six bits make three bytes: "YWxp" is 24, 22, 49, 41, which joins to
    // 0x616c69, or "ali".
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (i % 4 == 3) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
    }
  }
  // With one '=' the last three characters hold 18 bits, two bytes and two spare bits. With two,
  // 12 bits hold one byte and four spare: "Yg==" gives 1568, and 1568 >> 4 is 98, 'b'. Spare bits
  // must be zero, so "Yh==" is refused and each text has one encoding.
  if (padding == 1) {
    if ((bits & 0x3) != 0) return std::nullopt;  // bits past the end
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  } else if (padding == 2) {
    if ((bits & 0xf) != 0) return std::nullopt;
    out += static_cast<char>(bits >> 4);
  }
  return out;
}

void Wipe(std::string& text) {
  // The bytes are overwritten before clear(), which sets the size to zero and would leave nothing
  // to wipe.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace

BasicCredentials::~BasicCredentials() { Wipe(password); }

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header) {
  while (!header.empty() && IsSpace(header.front())) header.remove_prefix(1);
  while (!header.empty() && IsSpace(header.back())) header.remove_suffix(1);
  constexpr std::string_view kScheme = "basic";
  // This also guarantees that the loop below stays inside the header.
  if (header.size() <= kScheme.size() || !IsSpace(header[kScheme.size()])) {
    return std::nullopt;
  }
  for (size_t i = 0; i < kScheme.size(); ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, 'B' (0x42) into 'b' (0x62).
    if ((header[i] | 0x20) != kScheme[i]) return std::nullopt;
  }
  std::string_view token = header.substr(kScheme.size());
  while (!token.empty() && IsSpace(token.front())) token.remove_prefix(1);
  std::optional<std::string> decoded = DecodeBase64(token);
  if (!decoded) return std::nullopt;
  // The first colon divides the two, so a password may hold more: "alice:se:cr:et" gives
  // "se:cr:et".
  const size_t colon = decoded->find(':');
  std::optional<BasicCredentials> out;
  if (colon != std::string::npos && decoded->find('\0') == std::string::npos) {
    out.emplace();
    // Copied in place: a temporary would leave the password behind it.
    out->user.assign(*decoded, 0, colon);
    out->password.assign(*decoded, colon + 1);
  }
  Wipe(*decoded);
  return out;
}

BasicAuth::BasicAuth(std::map<std::string, std::string, std::less<>> users,
                     Clock& clock, WebStats& stats)
    : users_(std::move(users)),
      clock_(clock),
      stats_(stats),
      crypt_(std::make_unique<crypt_data>()),
      throttle_(clock),
      bcrypts_(kBcryptBurst, kBcryptRefill, clock.SteadyNow()) {
  // The cost is the two digits after "$2b$", so comparing them as text orders them as numbers.
  // With no users it stays at 10.
  std::string_view cost = "10";
  for (const auto& [user, hash] : users_) {
    cost = std::max(cost, std::string_view(hash).substr(4, 2));
  }
  dummy_setting_ = fmt::format("$2b${}${}", cost, kDummySalt);
  // Without a key there is no remembering: every request runs bcrypt.
  std::array<unsigned char, 16> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) == 1) {
    keyed_mac_.reset(KeyedSipHash(key));
  }
  OPENSSL_cleanse(key.data(), key.size());
  std::memset(crypt_.get(), 0, sizeof(crypt_data));
}

void BasicAuth::MacContextFree::operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }

BasicAuth::~BasicAuth() { OPENSSL_cleanse(crypt_.get(), sizeof(crypt_data)); }

std::optional<AuthRefusal> BasicAuth::Admit(std::string_view authorization,
                                            const boost::asio::ip::address& from) {
  const std::optional<BasicCredentials> given = ParseBasicAuthorization(authorization);
  if (!given) return Unauthorized();
  const auto user = users_.find(given->user);
  const auto now = clock_.SteadyNow();
  std::optional<Digest> digest;
  if (user != users_.end()) {
    digest = Remembrance(user->first, given->password);
    if (digest) {
      const auto it = remembered_.find(*digest);
      // A hit does not extend the expiry, so even a steady client goes through bcrypt again once
      // the period ends.
      if (it != remembered_.end() && it->second > now) return std::nullopt;
    }
  }
  // The address is asked first, so one that is held back takes nothing from the bucket shared by
  // all.
  if (throttle_.Throttled(from) || !bcrypts_.Take(now)) return TooMany();
  bool right = false;
  if (user != users_.end()) {
    // The stored hash serves twice: crypt reads the cost and salt from its start, and the result
    // must equal the whole of it.
    right = Bcrypt(given->password, user->second, user->second);
  } else {
    (void)Bcrypt(given->password, dummy_setting_, "");  // as long, never right
  }
  if (!right) {
    // Wrong passwords and unknown users are charged alike; a malformed header returned earlier and
    // is not.
    throttle_.Failed(from);
    return Unauthorized();
  }
  if (digest) Remember(*digest, now);
  return std::nullopt;
}

bool BasicAuth::Bcrypt(const std::string& password, const std::string& setting,
                       std::string_view hash) {
  ++stats_.bcrypt_runs;
  const char* out = crypt_rn(password.c_str(), setting.c_str(), crypt_.get(),
                             static_cast<int>(sizeof(crypt_data)));
  bool same = false;
  // The lengths must agree before the comparison, which reads hash.size() bytes from both. An
  // empty hash never matches, which is what the unknown user's run relies on.
  if (out != nullptr && std::strlen(out) == hash.size() && !hash.empty()) {
    same = CRYPTO_memcmp(out, hash.data(), hash.size()) == 0;
  }
  // `out` points into this work area, so the comparison has to come first.
  OPENSSL_cleanse(crypt_.get(), sizeof(crypt_data));
  return same;
}

std::optional<BasicAuth::Digest> BasicAuth::Remembrance(std::string_view user,
                                                        std::string_view password) {
  if (!keyed_mac_) return std::nullopt;
  // Without a key, init starts again with the one the context holds.
  EVP_MAC_CTX* ctx = keyed_mac_.get();
  // The user holds no NUL (ParseBasicAuthorization), so the two parts read
  // back one way only. The user's hash needs no place in it: this object's
  // users never change (a new web config makes a new BasicAuth).
  const auto update = [&](std::string_view part) {
    return EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(part.data()),
                          part.size()) == 1;
  };
  Digest digest{};
  size_t length = 0;
  // The separator needs its explicit length, since a view made from the bare literal would be
  // empty. Any failing step yields no tag, and the request then simply runs bcrypt.
  const bool ok = EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1 && update(user) &&
                  update(std::string_view("\0", 1)) && update(password) &&
                  EVP_MAC_final(ctx, digest.data(), &length, digest.size()) == 1 &&
                  length == digest.size();
  if (!ok) return std::nullopt;
  return digest;
}

void BasicAuth::Remember(const Digest& digest,
                         std::chrono::steady_clock::time_point now) {
  // Renewing a known tag needs no room. Otherwise expired entries go first, and if the map is
  // still full, the one closest to expiry, which is the oldest success because all get the same
  // lifetime.
  if (remembered_.size() >= kMaxRemembered && !remembered_.contains(digest)) {
    std::erase_if(remembered_, [&](const auto& entry) { return entry.second <= now; });
    if (remembered_.size() >= kMaxRemembered) {
      remembered_.erase(std::min_element(
          remembered_.begin(), remembered_.end(),
          [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
  }
  remembered_[digest] = now + kRememberFor;
}

AuthRefusal BasicAuth::Unauthorized() {
  // Every cause gets the same answer, so the client cannot tell a wrong password from an unknown
  // user.
  ++stats_.auth_unauthorized;
  return {TextAnswer(401, "unauthorized"),
          "WWW-Authenticate: Basic realm=\"tallyjet\"\r\n"};
}

AuthRefusal BasicAuth::TooMany() {
  // The wait sent is the address throttle's refill, also when it was the shared bucket that ran
  // out.
  ++stats_.auth_throttled;
  return {TextAnswer(429, "too many failed logins"),
          fmt::format("Retry-After: {}\r\n", FailureThrottle::kRefill.count())};
}

}  // namespace tallyjet::web
