// WebConfig: what a server's web config file says (--web.config.file),
// in the format that Prometheus exporters share: TLS for the HTTP front,
// the headers set on every answer, and the users of basic authentication.
//
//   Result<WebConfig> w = LoadWebConfig("/etc/tallyjet/web.yml");
//   if (!w.ok()) { print w.error().message(); exit 2; }   // one line
//
// The file is a map with these keys, each optional; with none, the front
// serves plain HTTP to anyone, as without the file:
//   tls_server_config:
//     cert_file: FILE, key_file: FILE     both or neither; TLS when given
//     client_auth_type: NoClientCert | RequestClientCert |
//         RequireAnyClientCert (or RequireClientCert) |
//         VerifyClientCertIfGiven | RequireAndVerifyClientCert
//     client_ca_file: FILE               needed by the two that verify
//     min_version: TLS10..TLS13          default TLS12
//     max_version: TLS10..TLS13          default TLS13
//     cipher_suites: [Go's names]        for TLS 1.2 and older, in the
//                                        server's order of preference
//     prefer_server_cipher_suites: true|false     default true
//   http_server_config:
//     headers: {NAME: VALUE}   only Content-Security-Policy,
//         Strict-Transport-Security, X-XSS-Protection (any one-line value),
//         X-Content-Type-Options (nosniff) and X-Frame-Options (deny or
//         sameorigin); a blank value sets nothing
//     http2: true|false        read and ignored: the front speaks HTTP/1.1
//   basic_auth_users: {USER: BCRYPT_HASH}    when any, every path asks
//                                            for one of them
// A relative FILE is taken from the web config's own directory. Each FILE
// must open when the file is read (its content is the TLS front's to
// judge). The keys that the shared format has and our servers do not
// serve (tls_server_config's cert, key, client_ca, client_allowed_sans and
// curve_preferences; rate_limit) are refused by name, not ignored.
//
// Errors are one line, "<file>:<line>: <what>", all found by this reader:
//   "unknown key \"<key>\" in <where>", "duplicate key \"<key>\" in <where>"
//   "<where>.<key> is not supported"
//   "<where>.<key> must be <what it must be>"
//   "tls_server_config.<key>: cannot open <path>"
// and tls_server_config's rules, checked here only (the TLS context,
// tls_context.h, trusts a config this reader returned and adds only what
// reading the files with OpenSSL finds):
//   "tls_server_config needs both cert_file and key_file"
//   "tls_server_config.client_ca_file is missing: <type> verifies
//    client certificates"
//   "tls_server_config.client_ca_file needs a client_auth_type other than
//    NoClientCert"
//   "tls_server_config.min_version is above max_version"
//   "tls_server_config.cipher_suites: unknown cipher suite \"<name>\""
// and those of the other keys:
//   "http_server_config.headers: header \"<name>\" cannot be set"
//   "basic_auth_users.<user> must be a bcrypt hash ..."
//   "<file>: cannot open the file" and the rest of config_file.h (no line)
// No error quotes a hash. A plain value; safe to share read-only between
// threads.
#ifndef TALLYJET_CONNECTOR_WEB_WEB_CONFIG_H_
#define TALLYJET_CONNECTOR_WEB_WEB_CONFIG_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace tallyjet::web {

// How the TLS front treats client certificates, as the shared format names
// the five policies (Go's tls.ClientAuthType).
enum class ClientAuth {
  kNoClientCert,
  kRequestClientCert,
  kRequireAnyClientCert,
  kVerifyClientCertIfGiven,
  kRequireAndVerifyClientCert
};

enum class TlsVersion { kTls10, kTls11, kTls12, kTls13 };

struct TlsServerConfig {
  std::string cert_file;  // paths already resolved
  std::string key_file;
  ClientAuth client_auth = ClientAuth::kNoClientCert;
  std::string client_ca_file;  // empty: none given
  TlsVersion min_version = TlsVersion::kTls12;
  TlsVersion max_version = TlsVersion::kTls13;
  // OpenSSL's names (SSL_CTX_set_cipher_list), mapped from the Go names, in
  // the file's order; empty: OpenSSL's defaults. Only suites of TLS 1.2 and
  // older: the TLS 1.3 names are accepted and, as in the shared format,
  // change nothing (TLS 1.3 keeps OpenSSL's own suites).
  std::vector<std::string> cipher_suites;
  bool prefer_server_cipher_suites = true;
};

struct WebConfig {
  std::optional<TlsServerConfig> tls;  // absent: plain HTTP
  // Set on every answer, in the file's order; names as the file spells them.
  std::vector<std::pair<std::string, std::string>> headers;
  // user -> bcrypt hash; empty: no authentication.
  std::map<std::string, std::string, std::less<>> basic_auth_users;
};

// Reads the web config file at `path`.
Result<WebConfig> LoadWebConfig(const std::string& path);

// Reads YAML `text`; `file` names it in error texts and `dir` is where
// relative paths start from.
Result<WebConfig> ParseWebConfig(std::string_view text, std::string_view file,
                                 std::string_view dir);

// Whether `hash` has the form of a bcrypt hash that the system's libcrypt
// checks: "$2a$", "$2b$" or "$2y$", a cost of 04 to 31, "$", and 53
// characters of bcrypt's base-64 alphabet (60 in all).
bool IsBcryptHash(std::string_view hash);

// The header lines `headers` make, each "Name: value\r\n", for the head of
// an answer.
std::string HeaderLines(
    const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_WEB_CONFIG_H_
