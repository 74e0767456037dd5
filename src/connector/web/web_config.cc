/*
 * Turns the YAML text of a web config into a WebConfig, or into an error that tells the first
 * fault. LoadWebConfig reads the file and passes its text and folder to ParseWebConfig, which
 * hands the parsed root to a WebReader, whose Top sends each key to the method for that section.
 * The sections check values against the constant tables and write to one shared WebConfig as they
 * go; TLS alone is gathered in a local and stored once the rules between its keys hold. On a fault
 * the partly filled config is dropped and the error returned in its place.
 */
#include "connector/web/web_config.h"

#include <array>
#include <exception>
#include <set>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "connector/config/config_file.h"
#include "connector/config/yaml_file_reader.h"
#include "utils/quote.h"

namespace tallyjet::web {
namespace {

// Go's names of the suites its tls.CipherSuites() offers, and OpenSSL's
// names of the same suites. The three TLS 1.3 suites map to nothing: the
// list is for TLS 1.2 and older.
struct CipherName {
  std::string_view go;
  std::string_view openssl;  // empty: a TLS 1.3 suite
};
// The size must follow the rows. One row too many does not compile, but a size too large leaves an
// entry with empty names, which an empty list item would then match in Ciphers.
constexpr std::array<CipherName, 17> kCiphers = {{
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "AES256-SHA"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "AES128-GCM-SHA256"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "AES256-GCM-SHA384"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA-AES128-SHA"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA-AES256-SHA"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA-AES128-SHA"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA-AES256-SHA"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {"TLS_AES_128_GCM_SHA256", ""},
    {"TLS_AES_256_GCM_SHA384", ""},
    {"TLS_CHACHA20_POLY1305_SHA256", ""},
}};

// The headers an answer may be given, and the values each allows (none
// listed: any one-line value). The same set as the shared format's, so that
// one file means the same to every exporter.
struct HeaderRule {
  std::string_view name;
  // A header with a restricted value must fill the first slot: Headers looks at that one alone to
  // tell whether any value will do.
  std::array<std::string_view, 2> values;  // empty entries unused
};
constexpr std::array<HeaderRule, 5> kHeaders = {{
    {"Content-Security-Policy", {}},
    {"Strict-Transport-Security", {}},
    {"X-Content-Type-Options", {"nosniff", ""}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {}},
}};

// Six names for five policies: RequireClientCert gives the same value as RequireAnyClientCert, so
// the enum cannot tell which of the two the file used.
constexpr std::array<std::pair<std::string_view, ClientAuth>, 6> kClientAuths = {{
    {"NoClientCert", ClientAuth::kNoClientCert},
    {"RequestClientCert", ClientAuth::kRequestClientCert},
    {"RequireAnyClientCert", ClientAuth::kRequireAnyClientCert},
    {"RequireClientCert", ClientAuth::kRequireAnyClientCert},  // older name
    {"VerifyClientCertIfGiven", ClientAuth::kVerifyClientCertIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::kRequireAndVerifyClientCert},
}};

constexpr std::array<std::pair<std::string_view, TlsVersion>, 4> kVersions = {{
    {"TLS10", TlsVersion::kTls10},
    {"TLS11", TlsVersion::kTls11},
    {"TLS12", TlsVersion::kTls12},
    {"TLS13", TlsVersion::kTls13},
}};

// Bcrypt's alphabet has '.' where ordinary base-64 has '+', and it uses no '=' padding.
bool IsBcryptBase64(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// Refuses control characters, CR, LF and tab among them, because HeaderLines copies a value as it
// is into a line that CR LF ends. Empty text passes, and so do octets from 0x80 up, which lets
// UTF-8 through.
bool IsOneLine(std::string_view text) {
  for (char c : text) {
    // Where char is signed, the octet 0xC3 is -61 and would count as below 0x20 without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return false;
  }
  return true;
}

// Reads one file's tree into a WebConfig. Every method returns the first
// fault as "<file>:<line>: <what>".
class WebReader : config::YamlFileReader {
 public:
  WebReader(std::string_view file, std::string_view dir)
      : config::YamlFileReader(file), dir_(dir) {}

  // An empty document has a null root, which is not a map, so it is let through first and leaves
  // `c` at its defaults. After a fault `c` may already hold the sections that came before it.
  Result<void> Top(const YAML::Node& root, WebConfig& c) {
    if (root.IsNull()) return {};
    if (!root.IsMap()) return Fail(root, "the web config must be a map of keys");
    return Map(root, "the web config",
               [&](const std::string& key, const YAML::Node& k,
                   const YAML::Node& v) -> Result<void> {
                 if (key == "tls_server_config") return Tls(k, v, c);
                 if (key == "http_server_config") return Http(k, v, c);
                 if (key == "basic_auth_users") return Users(k, v, c);
                 if (key == "rate_limit") return Unsupported(k, key);
                 return Unknown(k, key, "the web config");
               });
  }

 private:
  // Works in two steps. The callback takes the keys in whatever order the file has them and keeps
  // their nodes; the rules between keys wait until the whole map is read, since client_ca_file may
  // well stand before client_auth_type.
  Result<void> Tls(const YAML::Node& k, const YAML::Node& v, WebConfig& c) {
    constexpr std::string_view kWhere = "tls_server_config";
    if (v.IsNull()) return {};
    if (!v.IsMap()) return Fail(k, "tls_server_config must be a map");
    TlsServerConfig tls;
    // Each holds the key's node once the key is seen, for the line in an error. The values alone
    // could not tell whether a key was given: min_version: TLS12 written out equals the default.
    std::optional<YAML::Node> cert_key, key_key, ca_key, auth_key, min_key, max_key;
    std::string auth_name;
    Result<void> ok = Map(v, kWhere, [&](const std::string& key,
                                         const YAML::Node& fk,
                                         const YAML::Node& fv) -> Result<void> {
      const std::string field = fmt::format("{}.{}", kWhere, key);
      if (key == "cert_file") {
        cert_key = fk;
        return File(fk, fv, field, dir_, tls.cert_file);
      }
      if (key == "key_file") {
        key_key = fk;
        return File(fk, fv, field, dir_, tls.key_file);
      }
      if (key == "client_ca_file") {
        ca_key = fk;
        return File(fk, fv, field, dir_, tls.client_ca_file);
      }
      if (key == "client_auth_type") {
        auth_key = fk;
        // Keeps the file's own spelling for the message about a missing client_ca_file, as the
        // enum has no text.
        auth_name = fv.IsScalar() ? fv.Scalar() : "";
        return Word(fk, fv, field, kClientAuths, tls.client_auth,
                    "NoClientCert, RequestClientCert, RequireAnyClientCert, "
                    "VerifyClientCertIfGiven or RequireAndVerifyClientCert");
      }
      if (key == "min_version" || key == "max_version") {
        (key == "min_version" ? min_key : max_key) = fk;
        return Word(fk, fv, field, kVersions,
                    key == "min_version" ? tls.min_version : tls.max_version,
                    "TLS10, TLS11, TLS12 or TLS13");
      }
      if (key == "cipher_suites") return Ciphers(fk, fv, field, tls);
      if (key == "prefer_server_cipher_suites") {
        return Bool(fk, fv, field, tls.prefer_server_cipher_suites);
      }
      if (key == "cert" || key == "key" || key == "client_ca" ||
          key == "client_allowed_sans" || key == "curve_preferences") {
        return Unsupported(fk, field);
      }
      return Unknown(fk, key, kWhere);
    });
    // The rules below need fully read values, so a fault in a single key ends the method here.
    if (!ok.ok()) return ok;
    // The rules between the keys are checked here alone, so that a fault
    // is told with the line that makes it: the TLS context builds what
    // this returns without checking them again.
    if (cert_key.has_value() != key_key.has_value()) {
      // Exactly one of the two optionals is set here, and the error points at the key that was
      // given.
      return Fail(cert_key ? *cert_key : *key_key,
                  "tls_server_config needs both cert_file and key_file");
    }
    const bool verifies = tls.client_auth == ClientAuth::kVerifyClientCertIfGiven ||
                          tls.client_auth == ClientAuth::kRequireAndVerifyClientCert;
    // Past the check above, no cert_file means no key_file either. Version and cipher keys alone
    // are then accepted but dropped: {min_version: TLS13} succeeds and c.tls stays absent.
    if (!cert_key) {
      // Without a certificate there is no TLS, and these would mean nothing.
      if (auth_key || ca_key) {
        // The presence of client_auth_type counts, not its value, so even NoClientCert is refused
        // without a certificate.
        return Fail(auth_key ? *auth_key : *ca_key,
                    "tls_server_config needs both cert_file and key_file");
      }
      return {};
    }
    if (verifies && !ca_key) {
      // auth_key is set whenever `verifies` is true: the default policy is NoClientCert, so only a
      // client_auth_type that was read can make it verify.
      return Fail(*auth_key,
                  fmt::format("tls_server_config.client_ca_file is missing: {} "
                              "verifies client certificates",
                              auth_name));
    }
    // Also catches a client_ca_file with no client_auth_type at all, through the default.
    // RequestClientCert and RequireAnyClientCert may have a CA file but do not need one.
    if (ca_key && tls.client_auth == ClientAuth::kNoClientCert) {
      return Fail(*ca_key,
                  "tls_server_config.client_ca_file needs a client_auth_type "
                  "other than NoClientCert");
    }
    // Relies on TlsVersion listing its values from oldest to newest. With max_version: TLS11
    // alone, the default minimum TLS12 is above it (2 > 1) and the error points at max_version.
    // Without min_version only a given max_version can lead here, so max_key is set when min_key
    // is not.
    if (tls.min_version > tls.max_version) {
      return Fail(min_key ? *min_key : *max_key,
                  "tls_server_config.min_version is above max_version");
    }
    c.tls = std::move(tls);
    return {};
  }

  // Appends in the file's order and keeps repeated names. An empty list, or one of TLS 1.3 names
  // alone, leaves cipher_suites empty, which stands for the defaults. A blank value is refused, as
  // null is not a sequence.
  Result<void> Ciphers(const YAML::Node& k, const YAML::Node& v,
                       const std::string& field, TlsServerConfig& tls) {
    if (!v.IsSequence()) return Fail(k, field + " must be a list of cipher suites");
    for (const YAML::Node& item : v) {
      // An item that is itself a list or map becomes the empty name, which matches no row and so
      // ends as an unknown suite.
      const std::string name = item.IsScalar() ? item.Scalar() : "";
      const CipherName* found = nullptr;
      for (const CipherName& cipher : kCiphers) {
        if (cipher.go == name) found = &cipher;
      }
      if (found == nullptr) {
        return Fail(item, fmt::format("{}: unknown cipher suite {}", field,
                                      config::EchoKey(name)));
      }
      if (!found->openssl.empty()) tls.cipher_suites.emplace_back(found->openssl);
    }
    return {};
  }

  Result<void> Http(const YAML::Node& k, const YAML::Node& v, WebConfig& c) {
    constexpr std::string_view kWhere = "http_server_config";
    if (v.IsNull()) return {};
    if (!v.IsMap()) return Fail(k, "http_server_config must be a map");
    return Map(v, kWhere, [&](const std::string& key, const YAML::Node& fk,
                              const YAML::Node& fv) -> Result<void> {
      const std::string field = fmt::format("{}.{}", kWhere, key);
      if (key == "headers") return Headers(fk, fv, field, c);
      if (key == "http2") {
        // The value is still checked, so http2: maybe is a fault although the result goes nowhere.
        bool ignored = false;
        return Bool(fk, fv, field, ignored);
      }
      return Unknown(fk, key, kWhere);
    });
  }

  Result<void> Headers(const YAML::Node& k, const YAML::Node& v,
                       const std::string& field, WebConfig& c) {
    if (v.IsNull()) return {};
    if (!v.IsMap()) return Fail(k, field + " must be a map of header names");
    return Map(v, field, [&](const std::string& name, const YAML::Node& hk,
                             const YAML::Node& hv) -> Result<void> {
      const HeaderRule* rule = nullptr;
      for (const HeaderRule& r : kHeaders) {
        // Compares exactly, case included, though HTTP header names ignore case: x-frame-options
        // is refused.
        if (r.name == name) rule = &r;
      }
      if (rule == nullptr) {
        return Fail(hk, fmt::format("{}: header {} cannot be set", field,
                                    config::EchoKey(name)));
      }
      const std::string where = fmt::format("{}.{}", field, name);
      // Must come before the scalar check: null is not a scalar, and a key with nothing after it
      // would be reported as not one line of text.
      if (hv.IsNull()) return {};
      if (!hv.IsScalar() || !IsOneLine(hv.Scalar())) {
        return Fail(hk, where + " must be one line of text");
      }
      const std::string& value = hv.Scalar();
      // Must come before the allowed values are compared. An empty X-Content-Type-Options would
      // equal that rule's unused second slot and be added as a header with no value, while an
      // empty X-Frame-Options would be a fault.
      if (value.empty()) return {};
      if (!rule->values[0].empty() && value != rule->values[0] &&
          value != rule->values[1]) {
        return Fail(hk, rule->values[1].empty()
                            ? fmt::format("{} must be {}", where, rule->values[0])
                            : fmt::format("{} must be {} or {}", where,
                                          rule->values[0], rule->values[1]));
      }
      c.headers.emplace_back(name, value);
      return {};
    });
  }

  Result<void> Users(const YAML::Node& k, const YAML::Node& v, WebConfig& c) {
    if (v.IsNull()) return {};
    if (!v.IsMap()) return Fail(k, "basic_auth_users must be a map of user names");
    return Map(v, "basic_auth_users",
               [&](const std::string& user, const YAML::Node& uk,
                   const YAML::Node& uv) -> Result<void> {
                 // Basic authentication ends the user name at the first ':'.
                 if (user.find(':') != std::string::npos || !IsOneLine(user)) {
                   // This message leaves the name out, as it may hold a line break and an error is
                   // one line. The next one may quote the name because control characters are
                   // ruled out by then.
                   return Fail(uk, "basic_auth_users: a user name holds no ':' "
                                   "and no control character");
                 }
                 // The hash is never echoed: the message names the user only.
                 if (!uv.IsScalar() || !IsBcryptHash(uv.Scalar())) {
                   return Fail(uk, fmt::format(
                                       "basic_auth_users.{} must be a bcrypt hash "
                                       "($2a$, $2b$ or $2y$, cost 04 to 31, 60 "
                                       "characters)",
                                       user));
                 }
                 // emplace would silently keep the first of two equal names, but Map reports a
                 // repeated key before it comes to that.
                 c.basic_auth_users.emplace(user, uv.Scalar());
                 return {};
               });
  }

  // Where relative cert_file, key_file and client_ca_file paths start. An own copy, so it does not
  // depend on the view given to the constructor.
  std::string dir_;
};

}  // namespace

Result<WebConfig> ParseWebConfig(std::string_view text, std::string_view file,
                                 std::string_view dir) {
  WebConfig c;
  // `read` carries both kinds of fault: text that is not YAML, such as an unclosed '{', and
  // whatever Top refuses.
  Result<void> read =
      config::ReadYamlText(text, file, [&](const YAML::Node& root) {
        return WebReader(file, dir).Top(root, c);
      });
  if (!read.ok()) return read.error();
  return c;
}

// The path serves twice: it names the file in errors, and its folder is the base for relative
// paths inside.
Result<WebConfig> LoadWebConfig(const std::string& path) {
  Result<std::string> text = config::ReadConfigFile(path);
  if (!text.ok()) return text.error();
  return ParseWebConfig(*text, path, config::FolderOf(path));
}

// Judges the form alone, not whether a password matches. In "$2b$04$..." the prefix takes indexes
// 0 to 3, the cost 4 and 5, the third '$' is at 6, and the 53 characters of salt and digest start
// at 7.
bool IsBcryptHash(std::string_view hash) {
  // The length is tested first, so the fixed indexes below stay within the text.
  if (hash.size() != 60 || !(hash.starts_with("$2a$") || hash.starts_with("$2b$") ||
                             hash.starts_with("$2y$"))) {
    return false;
  }
  const char tens = hash[4];
  const char ones = hash[5];
  if (tens < '0' || tens > '3' || ones < '0' || ones > '9' || hash[6] != '$') {
    return false;
  }
  // The digit test lets 00 to 39 through, so both bounds are still needed: "32" gives 3 * 10 + 2 =
  // 32 and is refused, as is "03".
  const int cost = (tens - '0') * 10 + (ones - '0');
  if (cost < 4 || cost > 31) return false;
  for (char c : hash.substr(7)) {
    if (!IsBcryptBase64(c)) return false;
  }
  return true;
}

// Copies names and values without escaping, so the pairs must already be one-line text, as Headers
// ensures. The blank line that ends an answer's head is not added, and an empty list gives an
// empty string.
std::string HeaderLines(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string lines;
  for (const auto& [name, value] : headers) {
    lines += fmt::format("{}: {}\r\n", name, value);
  }
  return lines;
}

}  // namespace tallyjet::web
