// TokenBucket: a rate with a burst. It holds up to `burst` tokens and gains
// one per `refill`; Take() spends one when there is one. A plain value,
// told the time by its caller (no clock of its own).
//
//   TokenBucket bucket(10, 2s, now);   // full
//   if (!bucket.Take(clock.SteadyNow())) ... over the rate
#ifndef TALLYJET_CONNECTOR_WEB_TOKEN_BUCKET_H_
#define TALLYJET_CONNECTOR_WEB_TOKEN_BUCKET_H_

#include <algorithm>
#include <chrono>

namespace tallyjet::web {

class TokenBucket {
 public:
  using Time = std::chrono::steady_clock::time_point;

  TokenBucket(int burst, std::chrono::nanoseconds refill, Time now)
      : burst_(burst), refill_(refill), tokens_(burst), at_(now) {}

  // Spends a token if there is one at `now`.
  bool Take(Time now) {
    Refill(now);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

  // Whether a token is there at `now`.
  bool HasToken(Time now) {
    Refill(now);
    return tokens_ >= 1;
  }

  // Whether the bucket is full at `now`: as good as a new one.
  bool Full(Time now) {
    Refill(now);
    return tokens_ >= burst_;
  }

  // When the bucket was last told the time.
  Time at() const { return at_; }

 private:
  void Refill(Time now) {
    if (now > at_) {
      tokens_ = std::min<double>(burst_, tokens_ + (now - at_) / refill_);
      at_ = now;
    }
  }

  int burst_;
  std::chrono::duration<double, std::nano> refill_;
  double tokens_;
  Time at_;
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_TOKEN_BUCKET_H_
