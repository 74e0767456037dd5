#include "utils/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tallyjet {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Long enough never to run out in a passing test.
constexpr seconds kPatience(30);

TEST(Channel, SendReturnsTrueOnceTheValueIsTaken) {
  Channel<std::string> ch;
  std::future<bool> sent =
      std::async(std::launch::async, [&] { return ch.Send("event"); });
  std::string got;
  ASSERT_EQ(ch.Receive(&got, kPatience), RecvStatus::kOk);
  EXPECT_EQ(got, "event");
  EXPECT_TRUE(sent.get());
}

// A send that nobody takes is still waiting when the stop comes, however
// late the stop is, so it must fail and leave nothing behind.
TEST(Channel, SendWaitsForAReceiverUntilStopped) {
  Channel<int> ch;
  std::stop_source stop;
  std::future<bool> sent = std::async(
      std::launch::async, [&] { return ch.Send(7, stop.get_token()); });
  EXPECT_EQ(sent.wait_for(milliseconds(20)), std::future_status::timeout);
  stop.request_stop();
  EXPECT_FALSE(sent.get());
  int got = 0;
  EXPECT_EQ(ch.Receive(&got, milliseconds(1)), RecvStatus::kTimeout);
}

// A withdrawn offer must not confuse the bookkeeping of the next one.
TEST(Channel, SendAfterAStoppedSendIsTaken) {
  Channel<int> ch;
  std::stop_source stop;
  std::future<bool> first = std::async(
      std::launch::async, [&] { return ch.Send(1, stop.get_token()); });
  EXPECT_EQ(first.wait_for(milliseconds(20)), std::future_status::timeout);
  stop.request_stop();
  EXPECT_FALSE(first.get());
  std::future<bool> second =
      std::async(std::launch::async, [&] { return ch.Send(2); });
  int got = 0;
  ASSERT_EQ(ch.Receive(&got, kPatience), RecvStatus::kOk);
  EXPECT_EQ(got, 2);
  const bool returned =
      second.wait_for(kPatience) == std::future_status::ready;
  ch.Close();  // releases a sender that missed its take
  EXPECT_TRUE(returned);
  EXPECT_TRUE(second.get());
}

TEST(Channel, ReceiveTimesOutOnAnEmptyChannel) {
  Channel<int> ch;
  int got = 5;
  EXPECT_EQ(ch.Receive(&got, milliseconds(10)), RecvStatus::kTimeout);
  EXPECT_EQ(got, 5);
}

TEST(Channel, CloseWakesAWaitingReceiver) {
  Channel<int> ch;
  std::future<RecvStatus> received = std::async(std::launch::async, [&] {
    int got;
    return ch.Receive(&got, kPatience);
  });
  ch.Close();
  EXPECT_EQ(received.get(), RecvStatus::kClosed);
}

TEST(Channel, CloseWakesAWaitingSenderAndDropsItsValue) {
  Channel<int> ch;
  std::future<bool> sent =
      std::async(std::launch::async, [&] { return ch.Send(7); });
  ch.Close();
  EXPECT_FALSE(sent.get());
  int got = 0;
  EXPECT_EQ(ch.Receive(&got, kPatience), RecvStatus::kClosed);
  EXPECT_EQ(got, 0);
}

TEST(Channel, ClosedChannelRefusesAtOnce) {
  Channel<int> ch;
  ch.Close();
  ch.Close();
  EXPECT_FALSE(ch.Send(1));
  int got;
  EXPECT_EQ(ch.Receive(&got, kPatience), RecvStatus::kClosed);
}

TEST(Channel, StopRaisedBeforeSendRefusesAtOnce) {
  Channel<int> ch;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(ch.Send(1, stop.get_token()));
}

// Two senders and two receivers: every value arrives exactly once, and
// every send reports success.
TEST(Channel, EachValueGoesToExactlyOneReceiver) {
  constexpr int kPerSender = 200;
  Channel<int> ch;
  std::vector<std::future<bool>> senders;
  for (int s = 0; s < 2; ++s) {
    senders.push_back(std::async(std::launch::async, [&ch, s] {
      bool all = true;
      for (int i = 0; i < kPerSender; ++i) all &= ch.Send(s * kPerSender + i);
      return all;
    }));
  }
  std::vector<std::future<std::vector<int>>> receivers;
  for (int r = 0; r < 2; ++r) {
    receivers.push_back(std::async(std::launch::async, [&ch] {
      std::vector<int> got;
      int v;
      while (ch.Receive(&v, kPatience) == RecvStatus::kOk) got.push_back(v);
      return got;
    }));
  }
  for (auto& s : senders) EXPECT_TRUE(s.get());
  ch.Close();
  std::vector<int> all;
  for (auto& r : receivers) {
    std::vector<int> got = r.get();
    all.insert(all.end(), got.begin(), got.end());
  }
  std::sort(all.begin(), all.end());
  std::vector<int> want(2 * kPerSender);
  for (int i = 0; i < 2 * kPerSender; ++i) want[i] = i;
  EXPECT_EQ(all, want);
}

}  // namespace
}  // namespace tallyjet
