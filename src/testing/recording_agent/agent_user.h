// The SNMPv3 users the recording agent serves, read from its command line
// or from a users file into snmp::UsmUser (usm_user.h), keys and all.
//
//   Result<std::shared_ptr<const snmp::UsmUser>> user =
//       ParseAgentUser("ops:SHA:auth-pass:AES:priv-pass");
//   Result<std::vector<std::shared_ptr<const snmp::UsmUser>>> all =
//       ReadAgentUsers("users.txt");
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
// Making a user hashes a megabyte per password; the keys for each engine
// are localized from those by UsmKeyCache. No error text holds a password
// or a key: a protocol word is not echoed either, since a field out of
// place may be a password. Errors:
//   "v3 user <name>: give NAME, NAME:AUTH:AUTHPASS or
//    NAME:AUTH:AUTHPASS:PRIV:PRIVPASS"                (one line)
//   "v3 user <name>: unknown authentication protocol"
//   "v3 user <name>: unknown privacy protocol"
//   "v3 user <name>: <UsmUser::Make's error>", for example
//   "v3 user ops: authentication password: password shorter than 8
//    characters", and "v3 user: user name missing" for an empty name
// and for a file, "cannot read <path>: <reason>" or "<path>:<line>: <one
// of the above>".
#ifndef TALLYJET_TESTING_RECORDING_AGENT_AGENT_USER_H_
#define TALLYJET_TESTING_RECORDING_AGENT_AGENT_USER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/usm_user.h"

namespace tallyjet::testing {

Result<std::shared_ptr<const snmp::UsmUser>> ParseAgentUser(
    std::string_view text);

Result<std::vector<std::shared_ptr<const snmp::UsmUser>>> ReadAgentUsers(
    const std::string& path);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_AGENT_USER_H_
