// Clock: the time seam of the status collector. Report deadlines are set
// and compared on Now(), work hours are read from LocalNow(), and the wait
// between samples is WaitFor(), which the caller's stop signal cuts short.
// Tests put a FakeClock (src/testing/fake_clock.h) in place of the system
// clock so that collector tests run in virtual time.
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
