/*
 * Serves recordings over UDP from a single loop. Bind opens one socket per endpoint and registers
 * it with epoll under its index, Run waits until a socket or the stop descriptor is readable, and
 * Drain reads datagrams, has them answered and replies from the same socket. That index also
 * selects the endpoint and its SNMPv3 engine, so the lists must keep one order. The datagram,
 * request and response buffers are shared by all sockets, which works because Drain finishes one
 * datagram before it reads the next.
 */
#include "testing/recording_agent/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "utils/snmp/ber.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::testing {
namespace {

// Larger than any UDP payload, so that no datagram is cut short.
constexpr size_t kDatagramBuffer = 65536;
// Datagrams taken from one socket before the others get their turn.
constexpr int kBatch = 32;
// The epoll tag of the stop descriptor; sockets are tagged by index.
constexpr uint64_t kStopTag = UINT64_MAX;

Result<int> BindUdp(const std::string& address) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  // Both pointers view the same zeroed storage, and whichever address form parses fills it in.
  // inet_pton takes numeric addresses only, so a host name ends as a bad address.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(snmp::kSnmpPort);
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(snmp::kSnmpPort);
    size = sizeof *v6;
  } else {
    return Error(fmt::format("bad address {}", address));
  }
  // Non-blocking, so that Drain gets EAGAIN from an empty socket instead of stalling the others.
  const int fd = ::socket(storage.ss_family,
                          SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error(fmt::format("socket: {}", std::strerror(errno)));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), size) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return Error(fmt::format("bind {}:{}: {}", address, snmp::kSnmpPort,
                             std::strerror(err)));
  }
  return fd;
}

bool Watch(int epoll_fd, int fd, uint64_t tag) {
  epoll_event ev{};
  // Without EPOLLET the readiness is level-triggered: datagrams that Drain leaves behind after a
  // full batch are reported by the next epoll_wait.
  ev.events = EPOLLIN;
  ev.data.u64 = tag;
  return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

}  // namespace

Result<std::unique_ptr<Server>> Server::Bind(std::vector<Endpoint> endpoints,
                                             AgentOptions options,
                                             UsmAgentOptions v3) {
  std::unique_ptr<Server> server(
      new Server(std::move(endpoints), std::move(options)));
  if (!v3.users.empty()) {
    // Filled in endpoint order, because Drain passes the endpoint's index to the UsmAgent.
    std::vector<snmp::Bytes> engine_ids;
    engine_ids.reserve(server->endpoints_.size());
    for (const Endpoint& endpoint : server->endpoints_) {
      Result<snmp::Bytes> id = EngineIdFor(endpoint.address);
      if (!id.ok()) return id.error();
      engine_ids.push_back(std::move(*id));
    }
    server->usm_ =
        std::make_unique<UsmAgent>(std::move(v3), std::move(engine_ids),
                                   server->responder_, SystemClock());
  }
  server->epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (server->epoll_fd_ < 0) {
    return Error(fmt::format("epoll: {}", std::strerror(errno)));
  }
  server->fds_.reserve(server->endpoints_.size());
  for (size_t i = 0; i < server->endpoints_.size(); ++i) {
    Result<int> fd = BindUdp(server->endpoints_[i].address);
    if (!fd.ok()) return fd.error();  // the destructor closes the others
    // Stored before Watch, so that the destructor closes this socket too if registering it fails.
    server->fds_.push_back(*fd);
    if (!Watch(server->epoll_fd_, *fd, i)) {
      return Error(fmt::format("epoll: {}", std::strerror(errno)));
    }
  }
  server->datagram_.resize(kDatagramBuffer);
  return server;
}

Server::~Server() {
  for (int fd : fds_) ::close(fd);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

Result<void> Server::Run(int stop_fd) {
  if (!Watch(epoll_fd_, stop_fd, kStopTag)) {
    return Error(fmt::format("epoll: {}", std::strerror(errno)));
  }
  epoll_event events[256];
  for (;;) {
    const int n = ::epoll_wait(epoll_fd_, events, 256, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(fmt::format("epoll_wait: {}", std::strerror(errno)));
    }
    for (int k = 0; k < n; ++k) {
      // Sockets listed after the stop event are not drained. The stop descriptor is neither read
      // nor closed here.
      if (events[k].data.u64 == kStopTag) return {};
      Drain(static_cast<size_t>(events[k].data.u64));
    }
  }
}

void Server::Drain(size_t i) {
  const Endpoint& endpoint = endpoints_[i];
  const int fd = fds_[i];
  for (int taken = 0; taken < kBatch; ++taken) {
    sockaddr_storage from{};
    // recvfrom reads this as the room available and overwrites it with the address's real length,
    // so it is set again for each datagram.
    socklen_t from_size = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, datagram_.data(), datagram_.size(), 0,
                   reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) return;  // EAGAIN: nothing more waits; anything else: retry
                        // on the next readiness
    if (endpoint.silent) continue;
    const std::span<const uint8_t> bytes(datagram_.data(),
                                         static_cast<size_t>(n));
    // SNMPv3 is tried only when this decoding fails, and then only with users configured, v2c not
    // switched off and a version field of 3. The null test comes first because the last condition
    // calls through usm_.
    if (snmp::DecodeMessageInto(bytes, request_).ok()) {
      if (!responder_.Respond(*endpoint.recording, request_, response_)) {
        continue;
      }
    } else if (usm_ == nullptr || responder_.options().v1_only ||
               snmp::PeekVersion(bytes) != 3 ||
               !usm_->Respond(i, *endpoint.recording, bytes, response_)) {
      continue;
    }
    // A full send buffer loses the answer, as a busy device would.
    ::sendto(fd, response_.data(), response_.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&from), from_size);
  }
}

}  // namespace tallyjet::testing
