// The SNMPv3 users that the test agents know (SnmpsimAgent started with
// users, NetSnmpAgent): one per pair of authentication and privacy
// protocols that both snmpsimd and net-snmp's snmpd speak, named after the
// pair, all with the same two passwords.
//
//   name                 level          auth      priv
//   "noauth"             noAuthNoPriv   -         -
//   "<auth>-none"        authNoPriv     <auth>    -
//   "<auth>-<priv>"      authPriv       <auth>    <priv>
//
//   <auth>: md5 sha sha224 sha256 sha384 sha512
//   <priv>: des aes aes192 aes256 aes192c aes256c
//   auth password kV3AuthPassword, priv password kV3PrivPassword
//
// That is 1 + 6 + 36 = 43 users, for example "sha256-aes192" and
// "md5-none". AES-192 and AES-256 need a longer key than MD5 and SHA-1
// (and SHA-224, for AES-256) give, and there are two ways to extend the
// localized key K:
//   aes192, aes256    K + H(K), as net-snmp does (its "AES-192"; pysnmp's
//                     "AES192BLMT"): PrivProtocol::kAES192, kAES256.
//   aes192c, aes256c  K + K taken as a password, made into a key and
//                     localized again, as Cisco does (net-snmp's
//                     "AES-192-C"; pysnmp's "AES192"): kAES192C, kAES256C.
// Where the digest is as long as the key (SHA-224 and longer for AES-192,
// SHA-256 and longer for AES-256) the two give the same key.
// Triple DES is left out: snmpsimd has it, net-snmp has not.
//
//   for (const V3TestUser& user : V3TestUsers())
//     RunNetSnmpTool("snmpget", NetSnmpSecurityArgs(user) +
//                                   " 127.0.7.1 .1.3.6.1.2.1.1.1.0");
#ifndef TALLYJET_TESTING_V3_TEST_USERS_H_
#define TALLYJET_TESTING_V3_TEST_USERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "utils/snmp/usm_keys.h"

namespace tallyjet::testing {

inline constexpr char kV3AuthPassword[] = "tallyjet-auth-pw";
inline constexpr char kV3PrivPassword[] = "tallyjet-priv-pw";

struct V3TestUser {
  std::string name;
  snmp::AuthProtocol auth = snmp::AuthProtocol::kNone;
  snmp::PrivProtocol priv = snmp::PrivProtocol::kNone;
};

// All 43, "noauth" first.
const std::vector<V3TestUser>& V3TestUsers();

// "noAuthNoPriv", "authNoPriv" or "authPriv".
std::string_view SecurityLevelName(const V3TestUser& user);

// The options of a net-snmp tool that speak as the user with its
// passwords: "-v3 -u sha-aes -l authPriv -a SHA -A ... -x AES -X ...".
// net-snmp takes snmp::Name's words for the protocols, in its tools and
// in createUser alike.
std::string NetSnmpSecurityArgs(const V3TestUser& user);

// The same for any request, the wrong ones included: as `name` at `level`
// (net-snmp's words), with `auth` and `priv` (net-snmp's protocol names;
// empty: none) and the passwords given.
//   NetSnmpAskArgs("sha-aes", "authPriv", "SHA", "AES", "wrong-auth-pw")
std::string NetSnmpAskArgs(const std::string& name, const std::string& level,
                           const std::string& auth = "",
                           const std::string& priv = "",
                           const std::string& auth_password = kV3AuthPassword,
                           const std::string& priv_password = kV3PrivPassword);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_V3_TEST_USERS_H_
