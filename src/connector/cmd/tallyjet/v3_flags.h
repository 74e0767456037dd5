// V3Flags: the SNMPv3 options of `read` and `check`, spelt as net-snmp's
// tools spell them, and the user they make.
//
//   tallyjet read printer --snmp-version v3 -u monitor -l authPriv
//       -a SHA-256 --auth-password-file /etc/tallyjet/auth -x AES
//       --priv-password-file /etc/tallyjet/priv
//
// A password comes from its option (-A, -X: seen by every local user in
// the process list), from a file (its first line), or from the environment
// (TALLYJET_AUTH_PASSWORD, TALLYJET_PRIV_PASSWORD), first found first. The
// security level, when not given, is the highest the passwords allow.
// Protocol names are taken in any case: MD5, SHA, SHA-224 ... SHA-512 (also
// SHA224 ...); DES, AES, AES-192, AES-256 (also AES192 ...), AES-192-C and
// AES-256-C (the key extension some Cisco agents use).
//
// Errors, one line each, none holding a password:
//   "--snmp-version v3 needs --user"
//   "--user and the other SNMPv3 options need --snmp-version v3"
//   "--auth-protocol: unknown protocol \"X\"" (likewise --priv-protocol)
//   "--security-level: must be noAuthNoPriv, authNoPriv or authPriv"
//   "--auth-password-file: cannot read FILE: <why>"
//   "--auth-password and --auth-password-file exclude each other"
//   and UsmUser::Make's (usm_user.h)
#ifndef TALLYJET_CONNECTOR_CMD_TALLYJET_V3_FLAGS_H_
#define TALLYJET_CONNECTOR_CMD_TALLYJET_V3_FLAGS_H_

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "utils/result.h"
#include "utils/snmp/usm_user.h"

namespace tallyjet::cmd {

struct V3Flags {
  std::string user;
  std::string level;
  std::string auth_protocol;
  std::string auth_password;  // secret
  std::string auth_password_file;
  std::string priv_protocol;
  std::string priv_password;  // secret
  std::string priv_password_file;
  std::string context;

  void AddTo(CLI::App* sub);

  // The user the options name when `v3` (the version asked for is v3);
  // nothing when not v3 and no v3 option is given.
  Result<std::shared_ptr<const snmp::UsmUser>> User(bool v3) const;
};

}  // namespace tallyjet::cmd

#endif  // TALLYJET_CONNECTOR_CMD_TALLYJET_V3_FLAGS_H_
