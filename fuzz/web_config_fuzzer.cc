// Fuzzes the exporter's web config reader and its reading of an
// Authorization header with the same arbitrary bytes.
//
// Beyond "no crash", each input checks what the HTTP front relies on:
//   - a refused web config is one line that starts with the file's name;
//   - an accepted one has only bcrypt hashes, one-line header values, a
//     TLS version range in order, and a CA for the client auth types that
//     verify;
//   - credentials read from a header have no ':' in the user and no NUL,
//     and written back as base 64 they read the same again.
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connector/web/basic_auth.h"
#include "connector/web/web_config.h"

namespace tallyjet::web {
namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string Base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<uint8_t>(in[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

void CheckWebConfig(std::string_view text) {
  // A directory that does not exist: no relative path opens.
  Result<WebConfig> w = ParseWebConfig(text, "web.yml", "/nonexistent-fuzz-dir");
  if (!w.ok()) {
    const std::string& m = w.error().message();
    if (!m.starts_with("web.yml") || m.find('\n') != std::string::npos) {
      Broken("error is not one line naming the file");
    }
    return;
  }
  for (const auto& [user, hash] : w->basic_auth_users) {
    if (!IsBcryptHash(hash)) Broken("a user's hash is not a bcrypt hash");
    if (user.find(':') != std::string::npos) Broken("a user name holds ':'");
  }
  for (const auto& [name, value] : w->headers) {
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
      Broken("a header value is blank or not one line");
    }
  }
  if (w->tls) {
    if (w->tls->min_version > w->tls->max_version) Broken("TLS versions out of order");
    if ((w->tls->client_auth == ClientAuth::kVerifyClientCertIfGiven ||
         w->tls->client_auth == ClientAuth::kRequireAndVerifyClientCert) &&
        w->tls->client_ca_file.empty()) {
      Broken("a verifying client auth type without a CA");
    }
    if (w->tls->cert_file.empty() || w->tls->key_file.empty()) {
      Broken("TLS without its certificate and key");
    }
  }
}

void CheckAuthorization(std::string_view header) {
  std::optional<BasicCredentials> c = ParseBasicAuthorization(header);
  if (!c) return;
  if (c->user.find(':') != std::string::npos) Broken("user holds ':'");
  if (c->user.find('\0') != std::string::npos ||
      c->password.find('\0') != std::string::npos) {
    Broken("credentials hold a NUL");
  }
  std::optional<BasicCredentials> again =
      ParseBasicAuthorization("Basic " + Base64(c->user + ":" + c->password));
  if (!again || again->user != c->user || again->password != c->password) {
    Broken("credentials do not read back");
  }
}

}  // namespace
}  // namespace tallyjet::web

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tallyjet::web::CheckWebConfig(text);
  tallyjet::web::CheckAuthorization(text);
  return 0;
}
