// FakeClock: a Clock in virtual time, for collector and probe runner
// tests. Time moves only when the test calls Advance(); a WaitFor() blocks
// its caller until the test has advanced the clock past the wait's end, or
// until the caller's stop signal is raised. The clock's time zone is UTC.
// SteadyNow() moves with Now(): it reads the steady clock's epoch when the
// fake is made, and Advance() moves both alike.
//
//   FakeClock clock(std::chrono::sys_days{2024y / June / 3} + 10h);
//   ... start a task that calls clock.WaitFor(30s, token) ...
//   std::optional<std::chrono::nanoseconds> d = clock.AwaitWaiter();  // 30s
//   clock.Advance(*d);                  // the task's wait ends
//
// Safe for concurrent use: one test thread drives any number of waiting
// threads.
#ifndef TALLYJET_TESTING_FAKE_CLOCK_H_
#define TALLYJET_TESTING_FAKE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <list>
#include <optional>

#include "utils/clock.h"
#include "utils/mutex.h"

namespace tallyjet::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start);
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  std::chrono::system_clock::time_point Now() override EXCLUDES(mu_);
  std::chrono::steady_clock::time_point SteadyNow() override EXCLUDES(mu_);
  // Now() broken down in UTC.
  std::tm LocalNow() override EXCLUDES(mu_);
  bool WaitFor(std::chrono::nanoseconds duration,
               std::stop_token stop) override EXCLUDES(mu_);

  // Moves virtual time forward by `step` (zero or more) and releases every
  // wait that has run its full time.
  void Advance(std::chrono::nanoseconds step) EXCLUDES(mu_);

  // Waits, in real time for at most `limit`, until some thread is blocked
  // in WaitFor. Returns the duration that the longest-blocked waiter asked
  // for, or nullopt when nobody started waiting within `limit`.
  std::optional<std::chrono::nanoseconds> AwaitWaiter(
      std::chrono::nanoseconds limit = std::chrono::seconds(10)) EXCLUDES(mu_);

 private:
  struct Waiter {
    std::chrono::system_clock::time_point end;
    std::chrono::nanoseconds asked;
    bool released = false;
  };

  const std::chrono::system_clock::time_point start_;
  Mutex mu_;
  std::condition_variable_any cv_;
  std::chrono::system_clock::time_point now_ GUARDED_BY(mu_);
  // Threads blocked in WaitFor, longest-blocked first. Each entry lives on
  // its waiter's stack.
  std::list<Waiter*> waiters_ GUARDED_BY(mu_);
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_FAKE_CLOCK_H_
