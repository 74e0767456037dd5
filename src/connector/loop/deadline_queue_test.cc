#include "connector/loop/deadline_queue.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallyjet::loop {
namespace {

using std::chrono::milliseconds;
using Clock = loop::DeadlineQueue::Clock;

class DeadlineQueueTest : public ::testing::Test {
 protected:
  // Runs the loop until nothing is left to do or 5 s have passed.
  void RunOut() {
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
  }

  boost::asio::io_context io_;
  loop::DeadlineQueue queue_{io_};
  std::vector<std::string> fired_;
};

TEST_F(DeadlineQueueTest, DueDeadlinesFireOnceInTimeOrderAndDisarmedOnesNever) {
  const auto t0 = Clock::now();
  loop::DeadlineQueue::Deadline a, b, c, d, moved;
  queue_.Arm(c, t0 + milliseconds(30), [&] { fired_.push_back("c"); });
  queue_.Arm(a, t0 + milliseconds(10), [&] { fired_.push_back("a"); });
  queue_.Arm(b, t0 + milliseconds(20), [&] { fired_.push_back("b"); });
  queue_.Arm(d, t0 + milliseconds(15), [&] { fired_.push_back("d"); });
  queue_.Arm(moved, t0 + milliseconds(5), [&] { fired_.push_back("early"); });
  // Armed again: the later time and the later callback hold.
  queue_.Arm(moved, t0 + milliseconds(25), [&] { fired_.push_back("moved"); });
  d.Disarm();
  EXPECT_TRUE(a.armed());
  EXPECT_FALSE(d.armed());
  EXPECT_TRUE(fired_.empty()) << "nothing fires from inside Arm";

  RunOut();
  EXPECT_THAT(fired_, testing::ElementsAre("a", "b", "moved", "c"));
  EXPECT_GE(Clock::now() - t0, milliseconds(30));
  for (const auto* x : {&a, &b, &c, &moved}) EXPECT_FALSE(x->armed());
}

TEST_F(DeadlineQueueTest, DeadlinesMetCostNoTimerSetsOnceTheFirstIsSet) {
  // What a loop of quick requests does: each arms a deadline a second out
  // and disarms it when answered. Only the first sets the timer; the rest
  // fall after the time it is set for.
  const auto t0 = Clock::now();
  for (int i = 0; i < 100; ++i) {
    loop::DeadlineQueue::Deadline attempt;
    queue_.Arm(attempt, t0 + std::chrono::seconds(1) + milliseconds(i),
               [&] { fired_.push_back("attempt"); });
    attempt.Disarm();
  }
  EXPECT_EQ(queue_.timer_sets(), 1u);
  // An earlier deadline moves the timer.
  loop::DeadlineQueue::Deadline soon;
  queue_.Arm(soon, t0 + milliseconds(10), [&] { fired_.push_back("soon"); });
  EXPECT_EQ(queue_.timer_sets(), 2u);
  RunOut();
  EXPECT_THAT(fired_, testing::ElementsAre("soon"));
}

TEST_F(DeadlineQueueTest, CallbacksMayArmDisarmAndDestroyDeadlines) {
  const auto t0 = Clock::now();
  auto owner = std::make_unique<loop::DeadlineQueue::Deadline>();
  loop::DeadlineQueue::Deadline victim, again, later;
  // Destroys its own deadline (the owner) and disarms one due with it.
  queue_.Arm(*owner, t0 + milliseconds(10), [&] {
    fired_.push_back("owner");
    owner.reset();
    victim.Disarm();
  });
  queue_.Arm(victim, t0 + milliseconds(10), [&] { fired_.push_back("victim"); });
  // Arms itself again, once, and arms a deadline earlier than one armed
  // before it: both still come in time order.
  queue_.Arm(later, t0 + milliseconds(60), [&] { fired_.push_back("later"); });
  queue_.Arm(again, t0 + milliseconds(20), [&] {
    fired_.push_back("again");
    if (fired_.size() < 3) {
      queue_.Arm(again, t0 + milliseconds(40), [&] { fired_.push_back("again 2"); });
    }
  });
  RunOut();
  EXPECT_THAT(fired_, testing::ElementsAre("owner", "again", "again 2", "later"));
  EXPECT_EQ(owner, nullptr);
}

TEST(DeadlineQueue, EitherTheQueueOrItsDeadlinesMayGoFirst) {
  boost::asio::io_context io;
  auto outlives = std::make_unique<loop::DeadlineQueue::Deadline>();
  {
    loop::DeadlineQueue queue(io);
    loop::DeadlineQueue::Deadline gone_first;
    queue.Arm(gone_first, Clock::now() + std::chrono::seconds(5), [] {});
    queue.Arm(*outlives, Clock::now() + std::chrono::seconds(5), [] {});
  }
  EXPECT_FALSE(outlives->armed());
  outlives.reset();  // disarming again touches nothing that is gone
  io.run_for(milliseconds(20));  // the cancelled wait leaves the dead queue alone
}

}  // namespace
}  // namespace tallyjet::loop
