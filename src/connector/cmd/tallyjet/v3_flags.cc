/*
 * Collects the SNMPv3 options as plain strings and turns them into one user. AddTo() binds the
 * options to the fields; after parsing, User() first settles whether v3 options are allowed or
 * required, then parses the protocol names, fetches both passwords and picks the security level.
 * The first fault found is the one returned, so the order of these steps decides which message a
 * line with several faults gets.
 */
#include "connector/cmd/tallyjet/v3_flags.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "utils/snmp/usm_keys.h"

namespace tallyjet::cmd {
namespace {

// A password from its option, its file or the environment variable `env`.
Result<std::string> Password(const std::string& option_name, const std::string& given,
                             const std::string& file, const char* env) {
  // Checked before the file is opened, so the conflict is reported even when the file could not be
  // read.
  if (!given.empty() && !file.empty()) {
    return Error(fmt::format("{} and {}-file exclude each other", option_name, option_name));
  }
  if (!given.empty()) return given;
  if (!file.empty()) {
    std::ifstream in(file);
    std::string line;
    // An empty file is no error: getline fails at the end of the file, `line` stays empty, and the
    // empty password is returned without a look at the environment.
    if (!in || (!std::getline(in, line) && !in.eof())) {
      return Error(fmt::format("{}-file: cannot read {}: {}", option_name, file,
                               std::strerror(errno)));
    }
    // getline drops the line feed but keeps the carriage return of a CRLF file, which would
    // otherwise become part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (const char* value = std::getenv(env)) return std::string(value);
  return std::string();
}

}  // namespace

void V3Flags::AddTo(CLI::App* sub) {
  sub->add_option("-u,--user", user, "SNMPv3 user name");
  sub->add_option("-l,--security-level", level,
                  "noAuthNoPriv, authNoPriv or authPriv (default: what the passwords allow)");
  sub->add_option("-a,--auth-protocol", auth_protocol,
                  "MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512 (default MD5)");
  sub->add_option("-A,--auth-password", auth_password,
                  "Authentication password (seen in the process list: prefer the file "
                  "or TALLYJET_AUTH_PASSWORD)");
  sub->add_option("--auth-password-file", auth_password_file,
                  "File whose first line is the authentication password");
  sub->add_option("-x,--priv-protocol", priv_protocol,
                  "DES, AES, AES-192, AES-256, AES-192-C or AES-256-C (default DES)");
  sub->add_option("-X,--priv-password", priv_password,
                  "Privacy password (seen in the process list: prefer the file or "
                  "TALLYJET_PRIV_PASSWORD)");
  sub->add_option("--priv-password-file", priv_password_file,
                  "File whose first line is the privacy password");
  sub->add_option("-n,--context", context, "SNMPv3 context name");
}

Result<std::shared_ptr<const snmp::UsmUser>> V3Flags::User(bool v3) const {
  // The environment's passwords are not counted here, so having them set does not make a v2c read
  // fail.
  const bool any = !user.empty() || !level.empty() || !auth_protocol.empty() ||
                   !auth_password.empty() || !auth_password_file.empty() ||
                   !priv_protocol.empty() || !priv_password.empty() ||
                   !priv_password_file.empty() || !context.empty();
  if (!v3) {
    if (any) return Error("--user and the other SNMPv3 options need --snmp-version v3");
    return std::shared_ptr<const snmp::UsmUser>();
  }
  if (user.empty()) return Error("--snmp-version v3 needs --user");

  snmp::UsmUserSettings s;
  s.name = user;
  s.context_name = context;
  if (!auth_protocol.empty()) {
    std::optional<snmp::AuthProtocol> a = snmp::ParseAuthProtocol(auth_protocol);
    // A name that parses to kNone gets the same error as an unknown one, so an option cannot
    // switch its protocol off by name.
    if (!a || *a == snmp::AuthProtocol::kNone) {
      return Error(fmt::format("--auth-protocol: unknown protocol \"{}\"", auth_protocol));
    }
    s.auth = *a;
  }
  if (!priv_protocol.empty()) {
    std::optional<snmp::PrivProtocol> p = snmp::ParsePrivProtocol(priv_protocol);
    if (!p || *p == snmp::PrivProtocol::kNone) {
      return Error(fmt::format("--priv-protocol: unknown protocol \"{}\"", priv_protocol));
    }
    s.priv = *p;
  }
  Result<std::string> auth = Password("--auth-password", auth_password, auth_password_file,
                                      "TALLYJET_AUTH_PASSWORD");
  if (!auth.ok()) return auth.error();
  Result<std::string> priv = Password("--priv-password", priv_password, priv_password_file,
                                      "TALLYJET_PRIV_PASSWORD");
  if (!priv.ok()) return priv.error();
  s.auth_password = std::move(*auth);
  s.priv_password = std::move(*priv);

  // A given level wins even when the passwords allow more: authNoPriv with both passwords stays
  // authNoPriv. Without one, the privacy password must be tested first, or a user with both
  // passwords would end at authNoPriv.
  if (!level.empty()) {
    std::optional<snmp::SecurityLevel> l = snmp::ParseSecurityLevel(level);
    if (!l) return Error("--security-level: must be noAuthNoPriv, authNoPriv or authPriv");
    s.level = *l;
  } else if (!s.priv_password.empty()) {
    s.level = snmp::SecurityLevel::kAuthPriv;
  } else if (!s.auth_password.empty()) {
    s.level = snmp::SecurityLevel::kAuthNoPriv;
  }
  // Whether the level and the passwords fit together is left to Make(): authPriv with only an
  // authentication password gets through the steps above and is refused here.
  return snmp::UsmUser::Make(s);
}

}  // namespace tallyjet::cmd
