/*
 * Plays SNMP exchanges as entries in a map ordered by due time. Send() asks the address's script
 * at once and files the outcome, reply or timeout, under the moment it should arrive; Run()
 * alternates between draining the loop and advancing the clock to the earliest entry. Callbacks
 * are posted to the loop, so none runs inside Send() or Resolve().
 */
#include "testing/fake_snmp_engine.h"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

namespace tallyjet::testing {

FakeSnmpEngine::FakeSnmpEngine(boost::asio::io_context& io, FakeClock& clock)
    : io_(io), clock_(clock), origin_(clock.SteadyNow()) {}

void FakeSnmpEngine::Serve(const boost::asio::ip::address& address,
                           Script script) {
  scripts_[address] = std::move(script);
}

void FakeSnmpEngine::AddName(const std::string& host,
                             const boost::asio::ip::address& address) {
  names_[host] = address;
}

std::chrono::nanoseconds FakeSnmpEngine::Elapsed() const {
  return clock_.SteadyNow() - origin_;
}

void FakeSnmpEngine::Run() {
  for (;;) {
    // poll() stops the loop when it runs out of work; restart() lets the
    // next round run again.
    io_.restart();
    io_.poll();
    if (due_.empty()) return;
    auto first = due_.begin();
    const auto wait = first->first - clock_.SteadyNow();
    // With 100 ms elapsed and an entry due at 250 ms, the step is 150 ms. An entry whose time has
    // already come needs no step, and Advance() takes no negative one.
    if (wait > std::chrono::nanoseconds::zero()) clock_.Advance(wait);
    Due due = std::move(first->second);
    // Taken off the map before the callback runs, since that may call Send() and add entries.
    due_.erase(first);
    boost::asio::post(io_, [due = std::move(due)]() mutable {
      due.done(std::move(due.result), due.sent);
    });
  }
}

void FakeSnmpEngine::Send(const engine::SnmpTarget& target,
                          readout::SnmpRequest request, Callback done) {
  const auto now = clock_.SteadyNow();
  sent_.push_back({target, request, now - origin_});
  std::optional<Reply> reply;
  if (auto script = scripts_.find(target.address); script != scripts_.end()) {
    reply = script->second(target, request);
  }
  // A reply on the deadline itself still counts: with a 300 ms timeout, one after 300 ms is
  // delivered, while one after 301 ms becomes a failure at 300 ms.
  if (reply && reply->after <= target.timeout) {
    due_.emplace(now + reply->after,
                 Due{std::move(reply->answer), 1, std::move(done)});
    return;
  }
  // A negative count is taken as none; 1 retry reports 2 datagrams. The timeout covers all tries
  // together, so it is not multiplied.
  const int retries = std::max(target.retries, 0);
  due_.emplace(now + target.timeout,
               Due{Error(fmt::format("Request timeout (after {} retries)",
                                     retries)),
                   retries + 1, std::move(done)});
}

void FakeSnmpEngine::Resolve(const std::string& host, ResolveCallback done) {
  Result<std::vector<boost::asio::ip::address>> result =
      Error(fmt::format("lookup {}: not found", host));
  if (auto name = names_.find(host); name != names_.end()) {
    result = std::vector<boost::asio::ip::address>{name->second};
  }
  boost::asio::post(io_, [done = std::move(done), result = std::move(result)] {
    done(result);
  });
}

bool FakeSnmpEngine::RememberedV1(const boost::asio::ip::address& address) {
  return v1_.contains(address);
}

void FakeSnmpEngine::RememberV1(const boost::asio::ip::address& address) {
  v1_.insert(address);
}

}  // namespace tallyjet::testing
