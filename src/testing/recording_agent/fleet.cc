/*
 * Counts addresses up as host-order integers and picks silent members by integer arithmetic on the
 * index, without regard to the fleet's size.
 */
#include "testing/recording_agent/fleet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tallyjet::testing {

Result<std::vector<std::string>> FleetAddresses(const std::string& first,
                                                size_t count) {
  in_addr addr{};
  if (inet_pton(AF_INET, first.c_str(), &addr) != 1) {
    return Error(fmt::format("bad address {}", first));
  }
  const uint64_t start = ntohl(addr.s_addr);
  if (count > 0 && start + count - 1 > UINT32_MAX) {
    return Error(
        fmt::format("{} addresses from {} pass 255.255.255.255", count, first));
  }
  std::vector<std::string> out;
  out.reserve(count);
  for (uint64_t a = start; a < start + count; ++a) {
    out.push_back(fmt::format("{}.{}.{}.{}", a >> 24, (a >> 16) & 0xff,
                              (a >> 8) & 0xff, a & 0xff));
  }
  return out;
}

bool IsSilent(size_t index, double share) {
  constexpr uint64_t kWhole = 1000000;
  const auto millionths = static_cast<uint64_t>(
      std::llround(std::clamp(share, 0.0, 1.0) * kWhole));
  const uint64_t i = index;
  // True where the floor steps up: at share 0.3, index 2 goes from 0.6 to 0.9 and answers, index 3
  // from 0.9 to 1.2 and is silent.
  return (i + 1) * millionths / kWhole > i * millionths / kWhole;
}

}  // namespace tallyjet::testing
