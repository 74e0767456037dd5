// BasicAuth: the HTTP front's check of basic authentication against the
// web config's users (web_config.h), run on every request before its path
// is looked at.
//
//   BasicAuth auth(web.basic_auth_users, *SystemClock(), stats);
//   if (std::optional<AuthRefusal> no = auth.Admit(req["Authorization"], from))
//     ... send no->answer, with no->headers, instead of serving the request
//
// A password is checked with the system's libcrypt against the user's
// bcrypt hash, the two results compared in constant time. A bcrypt takes
// tens of milliseconds, so a success is remembered for kRememberFor (at
// most kMaxRemembered of them), under a SipHash of the user and the
// password with a key made at random for this object: the password
// itself is not kept, and a scrape every 15 s costs one bcrypt per user
// per kRememberFor. An unknown user costs a bcrypt as a known one does (at
// the highest cost among the users' hashes), so that the time taken does
// not tell which users exist.
//
// Answers: 401 "unauthorized" with `WWW-Authenticate: Basic
// realm="tallyjet"` for no, a malformed or a wrong Authorization header;
// 429 "too many failed logins" with `Retry-After` for an address that
// FailureThrottle holds back, or when the bcrypts of the last moments are
// past kBcryptBurst and kBcryptRefill (no bcrypt is run for it; a
// remembered success still passes). Counted in the stats: bcrypt_runs,
// and refusals by code (web_stats.h). No answer, log line or count
// holds a password.
//
// Owned by the event loop's thread; `clock` and `stats` must outlive it.
// The SipHash key is wiped when the object goes.
#ifndef TALLYJET_CONNECTOR_WEB_BASIC_AUTH_H_
#define TALLYJET_CONNECTOR_WEB_BASIC_AUTH_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <openssl/types.h>

#include "connector/web/failure_throttle.h"
#include "connector/web/http_answer.h"
#include "connector/web/token_bucket.h"
#include "connector/web/web_stats.h"
#include "utils/clock.h"

struct crypt_data;

namespace tallyjet::web {

// The user and password of an Authorization header; the password is wiped
// when the value goes.
struct BasicCredentials {
  BasicCredentials() = default;
  BasicCredentials(const BasicCredentials&) = delete;
  BasicCredentials& operator=(const BasicCredentials&) = delete;
  BasicCredentials(BasicCredentials&&) = default;
  BasicCredentials& operator=(BasicCredentials&&) = default;
  ~BasicCredentials();

  std::string user;
  std::string password;
};

// Reads "Basic <base64 of user:password>" (the scheme in any case, spaces
// around the token allowed). Nothing for any other scheme, a token that is
// not strict base-64 with its padding, no ':' in the decoded text, or a NUL
// byte in it (libcrypt would end the password there). Total over any bytes.
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header);

// A request refused: the answer and the header lines that go with it.
struct AuthRefusal {
  HttpAnswer answer;
  std::string headers;  // each line ends "\r\n"
};

class BasicAuth {
 public:
  static constexpr std::chrono::minutes kRememberFor{10};
  static constexpr size_t kMaxRemembered = 256;
  // The bcrypts run at most, over all addresses: a burst (above one
  // address's, failure_throttle.h), then one per refill. A bcrypt holds the
  // event loop (tens of milliseconds at cost 10), so this bounds the share
  // of it that failures from many addresses can take. Past it, a check
  // that would run one gets 429.
  static constexpr int kBcryptBurst = 20;
  static constexpr std::chrono::milliseconds kBcryptRefill{250};

  // REQUIRES: every hash in `users` passes IsBcryptHash (web_config.h).
  BasicAuth(std::map<std::string, std::string, std::less<>> users, Clock& clock,
            WebStats& stats);
  BasicAuth(const BasicAuth&) = delete;
  BasicAuth& operator=(const BasicAuth&) = delete;
  ~BasicAuth();

  // Nothing when the request may go on; otherwise the answer to send.
  // `authorization` is the request's Authorization header (empty: none),
  // `from` the client's address.
  std::optional<AuthRefusal> Admit(std::string_view authorization,
                                   const boost::asio::ip::address& from);

 private:
  using Digest = std::array<unsigned char, 16>;

  // Whether the password is right, by bcrypt (counted).
  bool Bcrypt(const std::string& password, const std::string& setting,
              std::string_view hash);
  // The tag that remembers a success of `user` with `password`.
  std::optional<Digest> Remembrance(std::string_view user, std::string_view password);
  void Remember(const Digest& digest, std::chrono::steady_clock::time_point now);
  AuthRefusal Unauthorized();
  AuthRefusal TooMany();

  // Constant after construction.
  const std::map<std::string, std::string, std::less<>> users_;
  // A setting of the highest cost among the users', for an unknown user.
  std::string dummy_setting_;
  Clock& clock_;
  WebStats& stats_;
  struct MacContextFree {
    void operator()(EVP_MAC_CTX* ctx) const;
  };

  // Owned by the loop's thread.
  // SipHash under a random key of this object's, keyed once; each
  // remembrance starts it again with that key (no copy, no allocation per
  // request). Null when no key was had: then nothing is remembered.
  // Freeing it wipes the key.
  std::unique_ptr<EVP_MAC_CTX, MacContextFree> keyed_mac_;
  std::unique_ptr<crypt_data> crypt_;  // libcrypt's work area, wiped after use
  std::map<Digest, std::chrono::steady_clock::time_point> remembered_;  // to expiry
  FailureThrottle throttle_;
  TokenBucket bcrypts_;
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_BASIC_AUTH_H_
