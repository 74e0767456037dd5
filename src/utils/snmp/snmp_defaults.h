// The SNMP settings that every part of the system starts from, defined once:
// the port every device answers on, the community, retries, the sizes of a
// message, the object that probes a device, and the request budgets of each
// kind of caller.
//
//   UdpSnmpClientSettings s{.Target = ip};   // kSnmpPort, kDefaultCommunity...
//   DeviceConn conn{.DeviceIP = ip, .Timeout = kToolRequestTimeout};
#ifndef TALLYJET_UTILS_SNMP_SNMP_DEFAULTS_H_
#define TALLYJET_UTILS_SNMP_SNMP_DEFAULTS_H_

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tallyjet::snmp {

// A device is always asked on this UDP port.
inline constexpr uint16_t kSnmpPort = 161;

inline constexpr std::string_view kDefaultCommunity = "public";

// Retries after the first attempt of one request.
inline constexpr int kDefaultRetries = 3;

// The smallest message size every SNMP entity must accept, and the most one
// UDP datagram over IPv4 carries (65535 bytes less the IP and UDP headers),
// which is the largest message this system takes: every v3 message it sends
// says so in msgMaxSize.
inline constexpr int64_t kMinMessageSize = 484;
inline constexpr int64_t kMaxMessageSize = 65507;

// The most objects one request asks for: agents refuse or truncate larger
// requests, and every client of the system splits or refuses at this count.
inline constexpr int kMaxOidsPerRequest = 60;

// MIB-II sysDescr.0: the object that every device answers and that the
// access handle probes a device with.
inline constexpr std::string_view kOidSysDescr = ".1.3.6.1.2.1.1.1.0";

// One request's budget, by caller: a bare client; an access handle whose
// connection parameters leave the timeout at zero; the status tool's
// collectors; the `tallyjet` program's reads.
inline constexpr std::chrono::nanoseconds kClientDefaultTimeout =
    std::chrono::seconds(2);
inline constexpr std::chrono::nanoseconds kHandleDefaultTimeout =
    std::chrono::seconds(30);
inline constexpr std::chrono::nanoseconds kToolRequestTimeout =
    std::chrono::seconds(10);
inline constexpr std::chrono::nanoseconds kReadRequestTimeout =
    std::chrono::seconds(5);

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_SNMP_DEFAULTS_H_
