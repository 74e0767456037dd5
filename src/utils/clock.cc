#include "utils/clock.h"

#include <condition_variable>
#include <mutex>

namespace tallyjet {
namespace {

// Longer waits are cut to this so that the deadline the wait computes on the
// steady clock cannot overflow; a sample period this long never ends anyway.
constexpr std::chrono::nanoseconds kLongestWait =
    std::chrono::hours(24 * 365 * 100);

class SystemClockImpl : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::now();
  }

  std::chrono::steady_clock::time_point SteadyNow() override {
    return std::chrono::steady_clock::now();
  }

  std::tm LocalNow() override {
    const std::time_t now = std::chrono::system_clock::to_time_t(Now());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  }

  bool WaitFor(std::chrono::nanoseconds duration,
               std::stop_token stop) override {
    // The wait has nothing to wait for but the time and the stop request,
    // so the mutex and condition variable are the call's own.
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, stop, std::min(duration, kLongestWait),
                [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static auto* clock = new std::shared_ptr<Clock>(new SystemClockImpl);
  return *clock;
}

}  // namespace tallyjet
