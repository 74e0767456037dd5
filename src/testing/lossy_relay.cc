/*
 * Passes UDP datagrams between a client and an agent on a thread of its own and drops a share of
 * them by a fixed rule. Start() sets up both sockets before the thread exists, and Serve()
 * forwards until the destructor raises stop_. Drops() decides from the seed, the share, the
 * direction and the datagram's number alone, so a run with the same traffic order loses the same
 * datagrams.
 */
#include "testing/lossy_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tallyjet::testing {
namespace {

sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// splitmix64: a fixed, well-mixed function of its input.
uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

Result<std::unique_ptr<LossyRelay>> LossyRelay::Start(
    const std::string& listen_ip, const std::string& agent_ip, int port,
    double drop_share, uint64_t seed) {
  const int client_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int agent_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in listen = Address(listen_ip, port);
  const sockaddr_in agent = Address(agent_ip, port);
  // Connecting a UDP socket sends nothing; it fixes the peer, so send() needs no address and
  // datagrams from elsewhere are not received.
  if (client_fd < 0 || agent_fd < 0 ||
      ::bind(client_fd, reinterpret_cast<const sockaddr*>(&listen), sizeof listen) != 0 ||
      ::connect(agent_fd, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0) {
    // Read before close(), which may change errno.
    const std::string why = std::strerror(errno);
    if (client_fd >= 0) ::close(client_fd);
    if (agent_fd >= 0) ::close(agent_fd);
    return Error(fmt::format("relay {} -> {}: {}", listen_ip, agent_ip, why));
  }
  std::unique_ptr<LossyRelay> relay(
      new LossyRelay(client_fd, agent_fd, drop_share, seed));
  relay->thread_ = std::thread([r = relay.get()] { r->Serve(); });
  return relay;
}

LossyRelay::LossyRelay(int client_fd, int agent_fd, double drop_share,
                       uint64_t seed)
    : client_fd_(client_fd),
      agent_fd_(agent_fd),
      drop_share_(drop_share),
      seed_(seed) {}

LossyRelay::~LossyRelay() {
  stop_ = true;
  // Joined before the sockets are closed, as Serve() uses both until it returns.
  if (thread_.joinable()) thread_.join();
  ::close(client_fd_);
  ::close(agent_fd_);
}

bool LossyRelay::Drops(Direction direction, uint64_t n) const {
  // Datagram 3 gives 6 towards the agent and 7 towards the client, so the two directions draw
  // separately.
  const uint64_t h = Mix(seed_ ^ Mix(n * 2 + (direction == Direction::kToClient)));
  // The top 53 bits scaled by 2^-53 lie in [0, 1): a share of 0 drops nothing, a share of 1 drops
  // everything.
  return static_cast<double>(h >> 11) * 0x1.0p-53 < drop_share_;
}

std::vector<LossyRelay::Entry> LossyRelay::Log() {
  MutexLock lock(&mu_);
  return log_;
}

void LossyRelay::Serve() {
  uint8_t buf[65536];
  sockaddr_in client{};
  bool have_client = false;
  uint64_t counts[2] = {0, 0};
  while (!stop_) {
    pollfd fds[2] = {{client_fd_, POLLIN, 0}, {agent_fd_, POLLIN, 0}};
    // The 20 ms limit bounds how long an idle relay takes to notice stop_.
    if (::poll(fds, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const Direction dir = i == 0 ? Direction::kToAgent : Direction::kToClient;
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      const ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) continue;
      if (dir == Direction::kToAgent) {
        // Replies go to whoever sent last, even if that datagram is then dropped.
        client = from;
        have_client = true;
      }
      const bool dropped = Drops(dir, counts[i]++);
      {
        MutexLock lock(&mu_);
        // Logged before it is forwarded, so a datagram that has arrived is already in Log().
        log_.push_back({dir, dropped});
      }
      if (dropped) continue;
      if (dir == Direction::kToAgent) {
        ::send(agent_fd_, buf, static_cast<size_t>(n), 0);
      } else if (have_client) {
        ::sendto(client_fd_, buf, static_cast<size_t>(n), 0,
                 reinterpret_cast<const sockaddr*>(&client), sizeof client);
      }
    }
  }
}

}  // namespace tallyjet::testing
