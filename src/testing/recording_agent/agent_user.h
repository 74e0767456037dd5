// AgentUser: one SNMPv3 user the recording agent serves, as given on its
// command line or in a users file, with the keys made from its passwords.
//
//   Result<AgentUser> user = ParseAgentUser("ops:SHA:auth-pass:AES:priv-pass");
//   Result<std::vector<AgentUser>> all = ReadAgentUsers("users.txt");
//
// A user is written in one of three forms, by its level:
//
//   NAME                                  noAuthNoPriv
//   NAME:AUTH:AUTHPASS                    authNoPriv
//   NAME:AUTH:AUTHPASS:PRIV:PRIVPASS      authPriv
//
// AUTH and PRIV are the words snmp::ParseAuthProtocol and ParsePrivProtocol
// take (net-snmp's: MD5, SHA, SHA-256, DES, AES, AES-192-C, ...); the last
// password may hold ':', the authentication password may not. A users file
// holds one user per line; blank lines and lines starting with '#' are
// skipped.
//
// Making a user hashes a megabyte per password (Ku); the keys for each
// engine are localized from these by UsmKeyCache. The passwords are not
// kept, and no error text holds a password or a key. Errors:
//   "v3 user: no name"
//   "v3 user <name>: name longer than 32 octets"
//   "v3 user <name>: give NAME, NAME:AUTH:AUTHPASS or
//    NAME:AUTH:AUTHPASS:PRIV:PRIVPASS"                (one line)
//   "v3 user <name>: unknown authentication protocol"
//   "v3 user <name>: unknown privacy protocol"
//   "v3 user <name>: authentication password: <why>"  (PasswordToKey's why)
//   "v3 user <name>: privacy password: <why>"
// and for a file, "cannot read <path>: <reason>" or "<path>:<line>: <one
// of the above>".
//
// A made user is immutable; any number of threads may read it.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_AGENT_USER_H_
#define TALLYJET_TESTING_RECORDING_AGENT_AGENT_USER_H_

#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/usm_crypto.h"

namespace tallyjet::testing {

struct AgentUser {
  std::string name;
  // kNone below the level that uses them.
  snmp::AuthProtocol auth = snmp::AuthProtocol::kNone;
  snmp::PrivProtocol priv = snmp::PrivProtocol::kNone;
  snmp::SecretBytes auth_ku;  // PasswordToKey(auth, auth password)
  snmp::SecretBytes priv_ku;  // PasswordToKey(auth, priv password)
};

Result<AgentUser> ParseAgentUser(std::string_view text);

Result<std::vector<AgentUser>> ReadAgentUsers(const std::string& path);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_AGENT_USER_H_
