#include "connector/loop/deadline_queue.h"

#include <utility>

namespace tallyjet::loop {

DeadlineQueue::DeadlineQueue(boost::asio::io_context& io) : timer_(io) {}

DeadlineQueue::~DeadlineQueue() {
  // Deadlines that outlive the queue find themselves disarmed.
  armed_.clear();
}

void DeadlineQueue::Arm(Deadline& deadline, Clock::time_point when,
                        std::function<void()> on_due) {
  deadline.Disarm();
  deadline.when_ = when;
  deadline.on_due_ = std::move(on_due);
  armed_.insert(deadline);
  if (!timer_at_ || when < *timer_at_) SetTimer(when);
}

void DeadlineQueue::SetTimer(Clock::time_point when) {
  ++timer_sets_;
  timer_at_ = when;
  // Setting the time again cancels the wait before, whose handler then
  // sees operation_aborted and leaves the queue alone.
  timer_.expires_at(when);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) OnTimer();
  });
}

void DeadlineQueue::OnTimer() {
  timer_at_.reset();
  const Clock::time_point now = Clock::now();
  while (!armed_.empty() && armed_.begin()->when_ <= now) {
    Deadline& due = *armed_.begin();
    due.Disarm();
    // Moved out first: the callback may destroy the deadline that held it.
    std::function<void()> on_due = std::move(due.on_due_);
    on_due();
  }
  // The callbacks may have set the timer for a deadline of their own;
  // one armed before them may still come first.
  if (!armed_.empty() && (!timer_at_ || armed_.begin()->when_ < *timer_at_)) {
    SetTimer(armed_.begin()->when_);
  }
}

}  // namespace tallyjet::loop
