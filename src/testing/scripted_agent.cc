/*
 * Runs a UDP agent whose replies come from a function the test supplies. A background thread loops
 * over three steps: send the delayed replies that are due, wait briefly for a datagram, then
 * record it and run the script on it. The test thread reads the records and swaps the script or
 * delay through members guarded by one mutex, which is released while the script runs. Delayed
 * replies belong to the serving thread alone and need no lock.
 */
#include "testing/scripted_agent.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "utils/snmp/ber.h"

namespace tallyjet::testing {
namespace {

// How long the serving thread waits in poll before it looks at stop_ again.
constexpr int kPollMillis = 20;

// A UDP socket bound to ip:port.
Result<int> BindUdp(const std::string& ip, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    return Error(fmt::format("bad address {}", ip));
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(fmt::format("socket: {}", std::strerror(errno)));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return Error(fmt::format("bind {}:{}: {}", ip, port, std::strerror(err)));
  }
  return fd;
}

}  // namespace

Result<std::unique_ptr<ScriptedAgent>> ScriptedAgent::Start(
    const std::string& ip, int port, Script script) {
  // Once bound, the descriptor passes to the agent, whose destructor closes it.
  Result<int> fd = BindUdp(ip, port);
  if (!fd.ok()) return fd.error();
  return std::unique_ptr<ScriptedAgent>(
      new ScriptedAgent(*fd, port, std::move(script)));
}

ScriptedAgent::ScriptedAgent(int fd, int port, Script script)
    : fd_(fd),
      port_(port),
      script_(std::make_shared<Script>(std::move(script))) {
  // Started in the body, not the initializer list: thread_ is declared before mu_ and the records,
  // and Serve must not touch them before they are constructed.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedAgent::~ScriptedAgent() {
  stop_.store(true);
  // Joined before the close, because Serve uses fd_ until it returns. Replies still waiting for
  // their time are dropped unsent.
  thread_.join();
  ::close(fd_);
}

void ScriptedAgent::SetScript(Script script) {
  auto next = std::make_shared<Script>(std::move(script));
  MutexLock lock(&mu_);
  script_ = std::move(next);
}

int ScriptedAgent::RequestCount() const {
  MutexLock lock(&mu_);
  return count_;
}

std::vector<snmp::SnmpPacket> ScriptedAgent::Requests() const {
  MutexLock lock(&mu_);
  return requests_;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedAgent::ArrivalTimes()
    const {
  MutexLock lock(&mu_);
  return arrivals_;
}

Result<void> ScriptedAgent::SendFrom(const std::string& from_ip,
                                     const snmp::Bytes& datagram) {
  sockaddr_in to;
  {
    // The address is copied out so that the socket calls below run without the lock, and the
    // serving thread is not held up by them.
    MutexLock lock(&mu_);
    if (!has_sender_) return Error("no request yet");
    to = last_sender_;
  }
  // Only the IP differs from the agent's own address; the port is the same, so the client sees a
  // reply from the right port on the wrong host.
  Result<int> fd = BindUdp(from_ip, port_);
  if (!fd.ok()) return fd.error();
  const ssize_t sent =
      ::sendto(*fd, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const int err = errno;
  ::close(*fd);
  if (sent < 0) return Error(fmt::format("sendto: {}", std::strerror(err)));
  return {};
}

snmp::Bytes ScriptedAgent::Answer(const snmp::SnmpPacket& request,
                                  std::vector<snmp::SnmpPDU> vars) {
  snmp::SnmpPacket response;
  response.Version = request.Version;
  response.Community = request.Community;
  response.PDUType = snmp::PduType::kGetResponse;
  // The client matches a reply to its request by this id.
  response.RequestID = request.RequestID;
  response.Variables = std::move(vars);
  Result<snmp::Bytes> encoded = snmp::EncodeMessage(response);
  // Tests build the variables; one that cannot be encoded is a broken test.
  if (!encoded.ok()) {
    std::fprintf(stderr, "ScriptedAgent::Answer: %s\n",
                 encoded.error().message().c_str());
    std::abort();
  }
  return std::move(encoded).value();
}

void ScriptedAgent::SetReplyDelay(std::chrono::nanoseconds delay) {
  MutexLock lock(&mu_);
  reply_delay_ = delay;
}

void ScriptedAgent::Serve() {
  using Clock = std::chrono::steady_clock;
  // Replies waiting for their time, in the order the script gave them.
  // Touched by this thread only.
  struct Pending {
    Clock::time_point due;
    snmp::Bytes datagram;
    sockaddr_in to;
  };
  std::vector<Pending> pending;
  auto send = [this](const snmp::Bytes& datagram, const sockaddr_in& to) {
    ::sendto(fd_, datagram.data(), datagram.size(), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };

  // Large enough for the biggest UDP datagram, so none is cut short.
  std::vector<uint8_t> buffer(65535);
  while (!stop_.load()) {
    const auto now = Clock::now();
    int wait_millis = kPollMillis;
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->due <= now) {
        send(it->datagram, it->to);
        it = pending.erase(it);
        continue;
      }
      // Rounded up so that poll does not wake just before the reply is due and spin on a zero
      // timeout: 7.2 ms left becomes a wait of 8 ms, and 0.3 ms becomes 1 ms. With nothing due
      // sooner the wait stays at 20 ms.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(it->due - now).count();
      wait_millis = std::min<int>(wait_millis, static_cast<int>(left));
      ++it;
    }
    pollfd pfd{fd_, POLLIN, 0};
    // A timeout or an error goes back to the top, where stop_ and the due replies are looked at
    // again.
    if (::poll(&pfd, 1, wait_millis) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n =
        ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) continue;
    const auto arrival = Clock::now();
    Result<snmp::SnmpPacket> request =
        snmp::DecodeMessage({buffer.data(), static_cast<size_t>(n)});
    std::shared_ptr<Script> script;
    std::chrono::nanoseconds delay;
    {
      MutexLock lock(&mu_);
      // Counted before the decoding result is looked at, so RequestCount and ArrivalTimes can run
      // ahead of Requests.
      ++count_;
      arrivals_.push_back(arrival);
      last_sender_ = from;
      has_sender_ = true;
      if (!request.ok()) continue;
      requests_.push_back(*request);
      // Taking a copy of the pointer lets the script run unlocked, so it may itself call SetScript
      // or RequestCount without deadlock.
      script = script_;
      delay = reply_delay_;
    }
    // Calling an empty std::function would throw on this thread and end the program; an empty
    // script is treated as silence.
    if (!*script) continue;
    for (snmp::Bytes& datagram : (*script)(*request)) {
      if (delay.count() <= 0) {
        send(datagram, from);
      } else {
        // Measured from arrival, so time spent in the script counts towards the delay: with 50 ms
        // set and a script that takes 10 ms, the reply waits about 40 ms more.
        pending.push_back({arrival + delay, std::move(datagram), from});
      }
    }
  }
}

}  // namespace tallyjet::testing
