// Clock: the time seam of the status collector and of the exporter's probe
// runner. The collector sets and compares report deadlines on Now(), reads
// work hours from LocalNow() and waits between samples in WaitFor(), which
// the caller's stop signal cuts short. The probe runner measures probes and
// their scrape deadlines on SteadyNow(): it runs on an event loop and never
// waits on the clock. Tests put a FakeClock (src/testing/fake_clock.h) in
// place of the system clock so that they run in virtual time.
//
// Implementations are safe for concurrent use.
#ifndef TALLYJET_UTILS_CLOCK_H_
#define TALLYJET_UTILS_CLOCK_H_

#include <chrono>
#include <ctime>
#include <memory>
#include <stop_token>

namespace tallyjet {

class Clock {
 public:
  virtual ~Clock() = default;

  // The current instant.
  virtual std::chrono::system_clock::time_point Now() = 0;

  // The current instant on a clock that is never set, forward or back,
  // as the wall clock may be: for durations and deadlines within the
  // process. Only differences between two readings mean anything.
  virtual std::chrono::steady_clock::time_point SteadyNow() = 0;

  // The current instant as a wall-clock time in the clock's own time zone
  // (daylight saving included).
  virtual std::tm LocalNow() = 0;

  // Waits until `duration` has passed or `stop` is requested. Returns true
  // when the full time passed, false when `stop` was (or already had been)
  // requested. A duration of zero or less passes at once.
  virtual bool WaitFor(std::chrono::nanoseconds duration,
                       std::stop_token stop) = 0;
};

// The system clock with the process's local time zone; never destroyed.
std::shared_ptr<Clock> SystemClock();

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_CLOCK_H_
