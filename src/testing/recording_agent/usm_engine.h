// The SNMPv3 engine the recording agent is at each address it serves: its
// engine ID, its boots and its time, and the time window it accepts
// authenticated requests in.
//
//   Result<snmp::Bytes> id = EngineIdFor("127.1.0.7");
//   EngineClock clock(/*boots=*/1, SystemClock());
//   if (!InTimeWindow(clock.boots(), clock.Time(), msg_boots, msg_time)) ...
//
// The engine ID is made from the address, so that it is the same on every
// run and differs between the members of a fleet:
//
//   80 00 1f 88     net-snmp's enterprise number (8072) with the top bit
//                   set: an engine ID of the form with a format octet
//   05              format: octets assigned by the administrator
//   74 6a           "tj"
//   7f 01 00 07     the address's octets (4 for IPv4, 16 for IPv6)
//
// Errors of EngineIdFor: "bad address <address>".
//
// One engine clock serves every address of a process: boots is given (1
// unless the command line says otherwise) and time counts the seconds
// since the clock was made. EngineClock may be read from any thread.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_USM_ENGINE_H_
#define TALLYJET_TESTING_RECORDING_AGENT_USM_ENGINE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/clock.h"
#include "utils/result.h"
#include "utils/snmp/snmp_value.h"
#include "utils/snmp/usm_security.h"

namespace tallyjet::testing {

// The largest boots and time (2^31-1). An engine at the largest boots
// accepts no authenticated request.
using snmp::kMaxEngineBoots;
// How far, in seconds, an authenticated request's time may be from ours.
using snmp::kTimeWindow;

Result<snmp::Bytes> EngineIdFor(const std::string& address);

class EngineClock {
 public:
  // REQUIRES: 0 <= boots <= kMaxEngineBoots.
  EngineClock(int64_t boots, std::shared_ptr<Clock> clock)
      : boots_(boots), clock_(std::move(clock)), start_(clock_->SteadyNow()) {}

  int64_t boots() const { return boots_; }
  // Whole seconds since the clock was made, at most 2^31-1.
  int64_t Time() const;

 private:
  const int64_t boots_;
  const std::shared_ptr<Clock> clock_;
  const std::chrono::steady_clock::time_point start_;
};

// Whether a request that says the engine is at (msg_boots, msg_time) is
// timely for an engine at (boots, time): same boots, not the largest, and
// times at most kTimeWindow seconds apart, either way.
bool InTimeWindow(int64_t boots, int64_t time, int64_t msg_boots,
                  int64_t msg_time);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_USM_ENGINE_H_
