/*
 * Keeps time as a value under a mutex that moves only when Advance() adds to it. WaitFor() lists
 * an entry that lives on its own stack and sleeps; Advance() marks the entries now due and takes
 * them off the list; AwaitWaiter() lets the test see that a thread is waiting before it advances.
 * Sleepers of both kinds share one condition variable, hence notify_all().
 */
#include "testing/fake_clock.h"

#include <ctime>

namespace tallyjet::testing {

FakeClock::FakeClock(std::chrono::system_clock::time_point start)
    : start_(start), now_(start) {}

std::chrono::system_clock::time_point FakeClock::Now() {
  MutexLock lock(&mu_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::SteadyNow() {
  MutexLock lock(&mu_);
  // Started at 10:00:00 and now at 10:00:30, this is 30 s past the steady epoch.
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(now_ -
                                                                      start_));
}

std::tm FakeClock::LocalNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(Now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc;
}

bool FakeClock::WaitFor(std::chrono::nanoseconds duration,
                        std::stop_token stop) {
  MutexLock lock(&mu_);
  // A stop already raised wins over a zero duration: that call returns false.
  if (stop.stop_requested()) return false;
  if (duration <= std::chrono::nanoseconds::zero()) return true;
  Waiter self{now_ + duration, duration};
  waiters_.push_back(&self);
  cv_.notify_all();
  cv_.wait(mu_, stop, [&]() REQUIRES(mu_) { return self.released; });
  // Advance() takes released waiters off the list; a stopped one leaves
  // by itself.
  waiters_.remove(&self);
  return self.released;
}

void FakeClock::Advance(std::chrono::nanoseconds step) {
  MutexLock lock(&mu_);
  now_ += step;
  waiters_.remove_if([&](Waiter* w) REQUIRES(mu_) {
    // A wait ends exactly on its time: 30 s asked and 30 s advanced releases it.
    if (w->end > now_) return false;
    w->released = true;
    return true;
  });
  cv_.notify_all();
}

std::optional<std::chrono::nanoseconds> FakeClock::AwaitWaiter(
    std::chrono::nanoseconds limit) {
  MutexLock lock(&mu_);
  if (!cv_.wait_for(mu_, limit,
                    [&]() REQUIRES(mu_) { return !waiters_.empty(); })) {
    return std::nullopt;
  }
  return waiters_.front()->asked;
}

}  // namespace tallyjet::testing
