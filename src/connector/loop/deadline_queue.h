// DeadlineQueue: many deadlines on one Asio timer, for deadlines that are
// nearly always met. An SNMP attempt is answered, a request arrives, an
// answer is taken long before its deadline; a timer of its own per deadline
// would be set and cancelled each time, and every set that moves the
// loop's earliest expiry and every cancel costs a system call and a turn of
// the loop. Here a deadline is a node in an ordered set: arming it moves
// the loop's timer only when it falls before the time the timer is set
// for, and disarming it never touches the timer. A timer that expires with
// nothing due is set again for the earliest deadline left, so deadlines met
// cost at most one wake-up per time the queue runs empty.
//
//   DeadlineQueue deadlines(io);
//   DeadlineQueue::Deadline attempt;                  // a member of the owner
//   deadlines.Arm(attempt, now + 1s, [this] { Retry(); });
//   ...
//   attempt.Disarm();                                 // answered in time
//
// A deadline due is disarmed before its callback runs, from the loop (never
// from inside Arm), in the order of the times; the callback may arm, disarm
// or destroy any deadline, its own included. A deadline disarms itself when
// destroyed, and the queue disarms every deadline when it is destroyed, so
// either may go first.
//
// Everything runs on the loop's thread. Not copyable.
//
// In loop/, a module below both web and engine, since the HTTP server's
// sessions and the SNMP engine's attempts both wait on it and neither of
// the two may include the other.
#ifndef TALLYJET_CONNECTOR_LOOP_DEADLINE_QUEUE_H_
#define TALLYJET_CONNECTOR_LOOP_DEADLINE_QUEUE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/set.hpp>

namespace tallyjet::loop {

class DeadlineQueue {
 public:
  using Clock = std::chrono::steady_clock;

  class Deadline
      : public boost::intrusive::set_base_hook<
            boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
   public:
    Deadline() = default;
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool armed() const { return is_linked(); }
    void Disarm() { unlink(); }

   private:
    friend class DeadlineQueue;
    Clock::time_point when_;
    std::function<void()> on_due_;
  };

  explicit DeadlineQueue(boost::asio::io_context& io);
  ~DeadlineQueue();
  DeadlineQueue(const DeadlineQueue&) = delete;
  DeadlineQueue& operator=(const DeadlineQueue&) = delete;

  // Arms `deadline` for `when` (an armed one moves), to call `on_due` then.
  void Arm(Deadline& deadline, Clock::time_point when, std::function<void()> on_due);

  // How many times the loop's timer was set: what the queue saves is sets.
  uint64_t timer_sets() const { return timer_sets_; }

 private:
  struct ByTime {
    bool operator()(const Deadline& a, const Deadline& b) const {
      return a.when_ < b.when_;
    }
  };
  using Set = boost::intrusive::multiset<
      Deadline, boost::intrusive::compare<ByTime>,
      boost::intrusive::constant_time_size<false>>;

  void SetTimer(Clock::time_point when);
  void OnTimer();

  boost::asio::steady_timer timer_;
  std::optional<Clock::time_point> timer_at_;  // when the timer is set for
  Set armed_;
  uint64_t timer_sets_ = 0;
};

}  // namespace tallyjet::loop

#endif  // TALLYJET_CONNECTOR_LOOP_DEADLINE_QUEUE_H_
