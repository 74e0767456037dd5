#include "utils/snmp/udp_snmp_client.h"

#include <errno.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "utils/host_port.h"
#include "utils/snmp/ber.h"

namespace tallyjet::snmp {
namespace {

using Clock = std::chrono::steady_clock;

// The start of the error for a fault (an exception) while encoding or
// decoding.
constexpr std::string_view kRecoverPrefix = "recover: ";

// WalkAll stops with an error past this many variables, so that an agent
// that keeps answering cannot make the walk grow without bound.
constexpr size_t kMaxWalkVariables = 1 << 16;


// True when the identifier content `a` (BER, minimal) names an object before
// `b`. Compared sub-identifier by sub-identifier: a longer encoding is the
// larger number, and encodings of one length compare octet by octet. The
// bytes alone do not order identifiers: 256 (82 00) would sort after 16384
// (81 80 00).
bool OidBefore(const Bytes& a, const Bytes& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    size_t a_end = i;
    while (a_end + 1 < a.size() && (a[a_end] & 0x80)) ++a_end;
    size_t b_end = j;
    while (b_end + 1 < b.size() && (b[b_end] & 0x80)) ++b_end;
    if (a_end - i != b_end - j) return a_end - i < b_end - j;
    const int order = std::memcmp(&a[i], &b[j], a_end - i + 1);
    if (order != 0) return order < 0;
    i = a_end + 1;
    j = b_end + 1;
  }
  return i == a.size() && j < b.size();
}

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// One name lookup, shared between the caller, who may stop waiting for it,
// and the thread that runs it.
struct Lookup {
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  int status = 0;
  AddrInfoPtr result;
};

// Resolves `host` within `timeout`. Numeric addresses resolve at once; names
// are looked up on a thread of their own, left to finish alone when the
// caller stops waiting.
Result<AddrInfoPtr> Resolve(const std::string& host, uint16_t port,
                            std::chrono::nanoseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* ai = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &ai) == 0) {
    return AddrInfoPtr(ai);
  }
  hints.ai_flags = AI_NUMERICSERV;
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, service, hints] {
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    std::lock_guard<std::mutex> lock(lookup->mu);
    lookup->status = status;
    lookup->result.reset(found);
    lookup->done = true;
    lookup->done_cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(lookup->mu);
  if (!lookup->done_cv.wait_for(lock, timeout, [&] { return lookup->done; })) {
    return Error(fmt::format("lookup {}: i/o timeout", host));
  }
  if (lookup->status != 0) {
    return Error(fmt::format("lookup {}: {}", host, gai_strerror(lookup->status)));
  }
  return std::move(lookup->result);
}

std::string Errno(int err) { return std::strerror(err); }

}  // namespace

std::string UdpSnmpClient::PeerAddress() const {
  if (fd_ < 0) return "";
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return "";
  }
  char text[INET6_ADDRSTRLEN] = {};
  const void* at =
      addr.ss_family == AF_INET6
          ? static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr)
          : static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr);
  if (::inet_ntop(addr.ss_family, at, text, sizeof(text)) == nullptr) return "";
  return text;
}

UdpSnmpClient::UdpSnmpClient(UdpSnmpClientSettings settings)
    : settings_(std::move(settings)), version_(settings_.Version) {
  if (settings_.User) usm_.emplace(settings_.User);
}

UdpSnmpClient::~UdpSnmpClient() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> UdpSnmpClient::Connect() {
  const std::string& host = settings_.Target;
  peer_ = HostPort(host, settings_.Port);
  auto fail = [&](const std::string& why) {
    return Error(fmt::format("Error establishing connection to host: dial udp {}: {}\n",
                             peer_, why));
  };
  Result<AddrInfoPtr> addrs = Resolve(host, settings_.Port, settings_.Timeout);
  if (!addrs.ok()) return fail(addrs.error().message());

  int last_errno = 0;
  for (const addrinfo* ai = addrs->get(); ai != nullptr; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      last_errno = errno;
      ::close(fd);
      continue;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    // The ids come from a generator of the client's own rather than the
    // shared random source: a collector rebuilds its handle after every
    // failed sample, and drawing from the shared source here would move the
    // report offsets that the collector draws from it (and that tests seed
    // for a repeatable sequence). Ids need only differ from one client to
    // the next; the connected socket already refuses other senders.
    std::mt19937 gen(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    request_id_.store(gen() & 0x7fffffff);
    buffer_.resize(kReceiveBufferSize);
    return {};
  }
  return fail(Errno(last_errno));
}

Result<SnmpPacket> UdpSnmpClient::Get(const std::vector<std::string>& oids) {
  return Request(PduType::kGetRequest, oids);
}

Result<SnmpPacket> UdpSnmpClient::GetNext(const std::vector<std::string>& oids) {
  return Request(PduType::kGetNextRequest, oids);
}

Result<SnmpPacket> UdpSnmpClient::GetBulk(const std::vector<std::string>& oids,
                                          int non_repeaters,
                                          int max_repetitions) {
  return Request(PduType::kGetBulkRequest, oids, std::max(non_repeaters, 0),
                 std::max(max_repetitions, 0));
}

Result<SnmpPacket> UdpSnmpClient::Request(PduType type,
                                          const std::vector<std::string>& oids,
                                          int64_t error_status,
                                          int64_t error_index) {
  if (static_cast<int>(oids.size()) > settings_.MaxOids) {
    return Error(fmt::format("oid count ({}) is greater than MaxOids ({})",
                             oids.size(), settings_.MaxOids));
  }
  if (fd_ < 0) return Error("not connected");

  // The request is built over the previous one, so that its names and its
  // encoding reuse their buffers.
  SnmpPacket& request = request_;
  request.Version = version_.load();
  request.Community = settings_.Community;
  request.PDUType = type;
  request.ErrorStatus = error_status;
  request.ErrorIndex = error_index;
  request.Variables.resize(oids.size());
  for (size_t i = 0; i < oids.size(); ++i) {
    SnmpPDU& v = request.Variables[i];
    v.Name = oids[i];
    v.Type = Asn1BER::kNull;
    v.Value = NoValue{};
  }

  const auto start = Clock::now();
  const auto budget = settings_.Timeout;
  const int attempts_max = std::max(settings_.Retries, 0) + 1;
  const auto attempt_time = budget / attempts_max;
  sent_ids_.clear();
  Error last_error("");
  int resends = 0;
  for (int attempts = 0;; ++attempts) {
    if (attempts > 0) {
      if (Clock::now() - start >= budget) {
        return Silence(
            Error(fmt::format("Request timeout (after {} retries)", attempts - 1)),
            attempt_time);
      }
      if (attempts == attempts_max) return Silence(last_error, attempt_time);
    }
    request.RequestID =
        static_cast<int32_t>((request_id_.fetch_add(1) + 1) & 0x7fffffff);
    sent_ids_.push_back(request.RequestID);
    if (Result<void> encoded = Encode(); !encoded.ok()) return encoded.error();
    Cut cut = Cut::kNone;
    Result<void> answer = Attempt(Clock::now() + attempt_time, cut);
    if (answer.ok()) {
      // Only the accepted answer is copied out; the client keeps its
      // packet, whose capacity the next answer of the same shape fills
      // again. (Moving it out would leave the next decode to allocate it
      // all anew, skipped datagrams included.)
      try {
        return response_;
      } catch (const std::exception& e) {
        return Error(std::string(kRecoverPrefix) + e.what());
      }
    }
    // A fault while decoding is no lost datagram: another attempt would
    // meet it again, so it ends the request at once; so does a report that
    // says what is wrong.
    if (cut == Cut::kEnd) return answer.error();
    if (cut == Cut::kResend) {
      // The agent's engine or its time was learnt: the request goes out
      // again at once, which is no retry.
      if (++resends > UsmSecurity::kMaxResends) return usm_->ResendsUsedUp();
      --attempts;
      continue;
    }
    last_error = answer.error();
  }
}

Error UdpSnmpClient::Silence(Error no_answer, std::chrono::nanoseconds probe_time) {
  if (request_.Version != SnmpVersion::kV3) return no_answer;
  if (usm_->SawForeignDigest()) return usm_->WrongKeys();
  std::optional<UsmSecurity> probe = usm_->PrivacyProbe();
  if (!probe) return no_answer;
  UsmSecurity sealed = std::move(*usm_);
  usm_.emplace(std::move(*probe));
  UsmSecurity::MakePrivacyProbeRequest(request_);
  request_.RequestID = static_cast<int32_t>((request_id_.fetch_add(1) + 1) & 0x7fffffff);
  sent_ids_.push_back(request_.RequestID);
  Error out = no_answer;
  if (Encode().ok()) {
    Cut cut = Cut::kNone;
    Result<void> answer = Attempt(Clock::now() + probe_time, cut);
    if (answer.ok() || (cut == Cut::kEnd && usm_->LevelRefused())) {
      out = UsmSecurity::PrivacyFailed();
    }
  }
  usm_.emplace(std::move(sealed));
  return out;
}

Result<void> UdpSnmpClient::Encode() {
  try {
    if (request_.Version == SnmpVersion::kV3) {
      if (!usm_) return Error("marshal: SNMPv3 needs a user");
      Result<void> wrapped =
          usm_->Wrap(request_, request_.RequestID, Clock::now(), datagram_);
      if (!wrapped.ok()) return Error("marshal: " + wrapped.error().message());
      return {};
    }
    Result<void> encoded = EncodeMessageInto(request_, datagram_);
    if (!encoded.ok()) return Error("marshal: " + encoded.error().message());
    return {};
  } catch (const std::exception& e) {
    return Error(std::string(kRecoverPrefix) + e.what());
  }
}

bool UdpSnmpClient::Acceptable() const {
  if (response_.Variables.empty() &&
      !(settings_.AcceptEmptyTooBig && response_.ErrorStatus == kTooBig)) {
    return false;
  }
  const int32_t id = response_.RequestID;
  return id == 0 ||
         std::find(sent_ids_.begin(), sent_ids_.end(), id) != sent_ids_.end();
}

Result<void> UdpSnmpClient::Attempt(Clock::time_point deadline, Cut& cut) {
  ssize_t sent;
  do {
    sent = ::send(fd_, datagram_.data(), datagram_.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0)
    return Error(fmt::format("write udp {}: {}", peer_, Errno(errno)));

  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return Error(fmt::format(
          "Error reading from UDP: read udp {}: i/o timeout", peer_));
    }
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(
        &pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      return Error(fmt::format("Error reading from UDP: read udp {}: {}", peer_,
                               Errno(errno)));
    }
    if (ready == 0) continue;  // the loop head reports the deadline
    const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Error(fmt::format("Error reading from UDP: read udp {}: {}", peer_,
                               Errno(errno)));
    }
    if (static_cast<size_t>(n) >= buffer_.size())
      return Error("response buffer too small");
    const std::span<const uint8_t> datagram(buffer_.data(), static_cast<size_t>(n));
    if (request_.Version == SnmpVersion::kV3) {
      UsmSecurity::Reply reply;
      try {
        reply = usm_->Unwrap(datagram, sent_ids_, Clock::now(), response_);
      } catch (const std::exception& e) {
        cut = Cut::kEnd;
        return Error(std::string(kRecoverPrefix) + e.what());
      }
      switch (reply.verdict) {
        case UsmSecurity::Verdict::kAnswer:
          if (Acceptable()) return {};
          continue;
        case UsmSecurity::Verdict::kResend:
          cut = Cut::kResend;
          return Error("resend");
        case UsmSecurity::Verdict::kFail:
          cut = Cut::kEnd;
          return reply.error;
        case UsmSecurity::Verdict::kDrop:
          continue;
      }
      continue;
    }
    Result<void> decoded = [&]() -> Result<void> {
      try {
        return DecodeMessageInto(datagram, response_);
      } catch (const std::exception& e) {
        return Error(std::string(kRecoverPrefix) + e.what());
      }
    }();
    if (!decoded.ok()) {
      if (decoded.error().message().starts_with(kRecoverPrefix)) {
        cut = Cut::kEnd;
        return decoded;
      }
      continue;  // not a message: skipped
    }
    if (Acceptable()) return {};
  }
}

Result<std::vector<SnmpPDU>> UdpSnmpClient::WalkAll(const std::string& root) {
  std::vector<SnmpPDU> out;
  const std::string prefix = root + ".";
  std::string cursor = root;
  Bytes key;
  Bytes last_key;
  for (;;) {
    Result<SnmpPacket> r = GetNext({cursor});
    if (!r.ok()) return r.error();
    // A v1 agent answers a GetNext past its last object with noSuchName.
    if (r->ErrorStatus == kNoSuchName) return out;
    const SnmpPDU& v = r->Variables.front();
    if (v.Type == Asn1BER::kEndOfMibView || v.Type == Asn1BER::kNoSuchObject ||
        v.Type == Asn1BER::kNoSuchInstance || !v.Name.starts_with(prefix)) {
      return out;
    }
    // An agent that answers with an identifier that does not grow would
    // keep the walk going for ever.
    key.clear();
    if (!AppendOidContent(v.Name, key) ||
        (!last_key.empty() && !OidBefore(last_key, key))) {
      return Error(fmt::format("OID not increasing: {}", v.Name));
    }
    if (out.size() == kMaxWalkVariables) {
      return Error(fmt::format("walk of {} exceeds {} variables", root, kMaxWalkVariables));
    }
    std::swap(last_key, key);
    cursor = v.Name;
    out.push_back(v);
  }
}

}  // namespace tallyjet::snmp
