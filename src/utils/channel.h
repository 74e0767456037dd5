// Channel<T>: a queue of capacity zero. Every Send is a meeting with a
// receiver: it returns only once a receiver has taken the value, or when
// the channel is closed or the sender's stop signal is raised first, in
// which case the value is dropped. Once request_stop() has returned, no
// receiver can take the value of a sender stopped by it.
//
//   Channel<int> ch;
//   std::jthread t([&] { ch.Send(7); ch.Close(); });
//   int v;
//   ch.Receive(&v, 30s);   // kOk, v == 7
//   ch.Receive(&v, 30s);   // kClosed
//
// Any thread may call any operation; senders take turns, and each value
// goes to exactly one receiver. Not copyable or movable.
#ifndef TALLYJET_UTILS_CHANNEL_H_
#define TALLYJET_UTILS_CHANNEL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>

#include "utils/mutex.h"

namespace tallyjet {

enum class RecvStatus { kOk, kTimeout, kClosed };

template <typename T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Blocks until a receiver has taken `value` (true), or the channel is
  // closed or `stop` is requested first (false; value dropped).
  bool Send(T value, std::stop_token stop = {}) EXCLUDES(mu_);

  // Waits at most `timeout` (real steady clock) for a value. kOk with the
  // value in *out; kTimeout; or kClosed once Close() has been called, even
  // while a sender is still offering a value.
  RecvStatus Receive(T* out, std::chrono::nanoseconds timeout) EXCLUDES(mu_);

  // Ends the channel: pending and later Sends return false, pending and
  // later Receives return kClosed. Calling it again does nothing.
  void Close() EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::condition_variable_any cv_;
  // The value on offer, at most one at a time.
  std::optional<T> offered_ GUARDED_BY(mu_);
  // Offers are numbered from 1 in the order they are made; `last_taken_` is
  // the number of the last offer a receiver took.
  uint64_t offers_ GUARDED_BY(mu_) = 0;
  uint64_t last_taken_ GUARDED_BY(mu_) = 0;
  bool closed_ GUARDED_BY(mu_) = false;
};

/***** Implementation details *****/

template <typename T>
bool Channel<T>::Send(T value, std::stop_token stop) {
  // The number of this sender's offer once made (0 before), and whether the
  // offer was taken back unseen.
  uint64_t ticket = 0;
  bool withdrawn = false;
  // Withdraws the offer inside request_stop(), so that no receiver can take
  // it once the stop has been requested. Made before the lock is taken: it
  // runs at once, on this thread, when the stop was requested already.
  std::stop_callback withdraw(stop, [&]() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    if (ticket != 0 && !withdrawn && last_taken_ < ticket) {
      offered_.reset();
      withdrawn = true;
      cv_.notify_all();
    }
  });
  MutexLock lock(&mu_);
  // Wait for the previous sender's offer to be taken or withdrawn.
  cv_.wait(mu_, stop,
           [&]() REQUIRES(mu_) { return closed_ || !offered_.has_value(); });
  if (closed_ || stop.stop_requested()) return false;
  offered_.emplace(std::move(value));
  ticket = ++offers_;
  cv_.notify_all();
  cv_.wait(mu_, stop, [&]() REQUIRES(mu_) {
    return last_taken_ >= ticket || closed_ || withdrawn;
  });
  // While an offer is open no later one is made, so a later take means that
  // this offer was taken, unless it was withdrawn.
  if (last_taken_ >= ticket && !withdrawn) return true;
  if (!withdrawn) offered_.reset();
  cv_.notify_all();
  return false;
}

template <typename T>
RecvStatus Channel<T>::Receive(T* out, std::chrono::nanoseconds timeout) {
  MutexLock lock(&mu_);
  cv_.wait_for(mu_, timeout, [&]() REQUIRES(mu_) {
    return closed_ || offered_.has_value();
  });
  if (closed_) return RecvStatus::kClosed;
  if (!offered_.has_value()) return RecvStatus::kTimeout;
  *out = std::move(*offered_);
  offered_.reset();
  last_taken_ = offers_;
  cv_.notify_all();
  return RecvStatus::kOk;
}

template <typename T>
void Channel<T>::Close() {
  MutexLock lock(&mu_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_CHANNEL_H_
