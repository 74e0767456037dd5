// HostPort: "host:port" as every message and log line of the system writes
// an address with its port, an IPv6 address in brackets ("[::1]:161") so
// that its colons do not run into the port's.
#ifndef TALLYJET_UTILS_HOST_PORT_H_
#define TALLYJET_UTILS_HOST_PORT_H_

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyjet {

inline std::string HostPort(std::string_view host, uint16_t port) {
  if (host.find(':') != std::string_view::npos) {
    return fmt::format("[{}]:{}", host, port);
  }
  return fmt::format("{}:{}", host, port);
}

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_HOST_PORT_H_
