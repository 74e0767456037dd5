/*
 * Builds engine IDs from address text and keeps engine time as clamped whole seconds of the steady
 * clock, with a window test that compares a request's boots and time to the engine's.
 */
#include "testing/recording_agent/usm_engine.h"

#include <arpa/inet.h>

#include <algorithm>

#include <fmt/format.h>

namespace tallyjet::testing {

Result<snmp::Bytes> EngineIdFor(const std::string& address) {
  snmp::Bytes id = {0x80, 0x00, 0x1f, 0x88, 0x05, 't', 'j'};
  uint8_t octets[16];
  size_t size = 0;
  // IPv4 is tried first; octets has room for either family, and size says how much of it was
  // filled.
  if (inet_pton(AF_INET, address.c_str(), octets) == 1) {
    size = 4;
  } else if (inet_pton(AF_INET6, address.c_str(), octets) == 1) {
    size = 16;
  } else {
    return Error(fmt::format("bad address {}", address));
  }
  id.insert(id.end(), octets, octets + size);
  return id;
}

int64_t EngineClock::Time() const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           clock_->SteadyNow() - start_)
                           .count();
  return std::clamp<int64_t>(seconds, 0, kMaxEngineBoots);
}

bool InTimeWindow(int64_t boots, int64_t time, int64_t msg_boots,
                  int64_t msg_time) {
  if (boots == kMaxEngineBoots || msg_boots != boots) return false;
  return msg_time >= time - kTimeWindow && msg_time <= time + kTimeWindow;
}

}  // namespace tallyjet::testing
