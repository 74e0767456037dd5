/*
 * Turns each SNMP call into a Pending record and moves it from the waiting queue to the in-flight
 * map, through one or more datagrams, to a single callback. Request checks and builds the record,
 * Start gives it a socket and its clock, and SendAttempt sends it under a fresh id and arms a
 * deadline. From there the receive path, the deadline or a send failure leads to Finish, which
 * frees the slot and starts the next waiting request. by_id_ holds raw pointers into in_flight_,
 * so both must change together. Open must succeed before the first request, because Start picks
 * from its sockets.
 */
#include "connector/engine/async_snmp.h"

#include <algorithm>
#include <random>

#include <boost/asio/post.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "utils/host_port.h"
#include "utils/snmp/ber.h"
#include "utils/snmp/usm_security.h"
#include "utils/snmp/v3_message.h"

namespace tallyjet::engine {
namespace {

using Clock = std::chrono::steady_clock;
using boost::asio::ip::udp;

// Receive buffer of one socket: the largest UDP datagram.
constexpr size_t kReceiveBufferSize = 65535;
// The v1 memory is swept of expired entries when it grows past this.
constexpr size_t kSweepAt = 4096;

std::string PeerText(const udp::endpoint& peer) {
  return HostPort(peer.address().to_string(), peer.port());
}

}  // namespace

// One read is outstanding per socket, and it writes into `from` and `buffer`. Both must therefore
// stay at a fixed address until the handler runs, which is why the vectors hold Sockets by
// unique_ptr.
struct AsyncSnmp::Socket {
  explicit Socket(boost::asio::io_context& io) : socket(io) {}
  udp::socket socket;
  udp::endpoint from;
  // Left uninitialised: the kernel writes what a datagram needs, so an
  // idle socket's buffer takes address space, not memory.
  std::unique_ptr<uint8_t[]> buffer =
      std::make_unique_for_overwrite<uint8_t[]>(kReceiveBufferSize);
};

// One request from the caller's call to its callback.
struct AsyncSnmp::Pending {
  // Names the request in queued handlers. Serials are not reused, so a handler that runs after
  // Finish finds nothing in in_flight_ and returns, where a kept pointer would dangle.
  uint64_t serial = 0;
  udp::endpoint peer;
  snmp::SnmpPacket request;
  Callback done;
  Clock::time_point start;
  std::chrono::nanoseconds budget{0};
  int attempts_max = 1;
  int attempts = 0;
  // Ids are kept from earlier attempts too, so a late answer still matches. Finish walks this list
  // to clear by_id_.
  std::vector<int32_t> ids;  // of its attempts
  int resends = 0;           // sent again on a v3 report
  std::unique_ptr<snmp::UsmSecurity> usm;  // v3 only
  // While the privacy probe (UsmSecurity::PrivacyProbe) is out: the
  // request's own security, and the error it ends with unless the probe
  // shows the privacy wrong.
  std::unique_ptr<snmp::UsmSecurity> sealed;
  Error silence{""};
  Socket* socket = nullptr;
  loop::DeadlineQueue::Deadline attempt_over;
};

AsyncSnmp::AsyncSnmp(boost::asio::io_context& io, AsyncSnmpSettings settings)
    : io_(io), settings_(settings), deadlines_(io) {
  // Ids start at a random point, so two runs do not go through the same sequence. The mask keeps
  // the value within a positive int32_t.
  std::mt19937 gen(std::random_device{}());
  next_id_ = gen() & 0x7fffffff;
}

AsyncSnmp::~AsyncSnmp() {
  // Handlers still queued hold only serials and socket pointers; closing
  // the sockets first makes their receive handlers see an aborted read.
  for (auto& s : v4_) s->socket.close();
  for (auto& s : v6_) s->socket.close();
}

Result<void> AsyncSnmp::Open() {
  const auto open = [&](udp protocol,
                        std::vector<std::unique_ptr<Socket>>& into) -> Result<void> {
    // At least one socket is opened whatever the settings say, so the modulo in Start does not
    // divide by zero once Open has succeeded for the family.
    for (int i = 0; i < std::max(settings_.sockets_per_family, 1); ++i) {
      auto s = std::make_unique<Socket>(io_);
      boost::system::error_code ec;
      s->socket.open(protocol, ec);
      // Port 0 lets the system choose a free local port for each socket.
      if (!ec) s->socket.bind(udp::endpoint(protocol, 0), ec);
      // SendAttempt relies on this: with a full send buffer, send_to must return would_block and
      // not hold up the loop.
      if (!ec) s->socket.non_blocking(true, ec);
      if (ec) {
        // A family gets all its sockets or none. Request takes an empty v6_ as the sign that IPv6
        // cannot be used.
        into.clear();
        return Error("socket: " + ec.message());
      }
      into.push_back(std::move(s));
    }
    // Reading starts only after every socket of the family is open, so the clear() above does not
    // destroy a Socket that a pending read still points to.
    for (auto& s : into) Receive(s.get());
    return {};
  };
  if (Result<void> ok = open(udp::v4(), v4_); !ok.ok()) return ok;
  // A failure here is kept and not returned: the engine works on over IPv4, and a request to an
  // IPv6 address fails with this reason.
  if (Result<void> ok = open(udp::v6(), v6_); !ok.ok()) {
    v6_error_ = ok.error().message();
  }
  return {};
}

void AsyncSnmp::Get(const SnmpTarget& target, std::vector<std::string> oids,
                    Callback done) {
  Request(snmp::PduType::kGetRequest, target, 0, 0, std::move(oids),
          std::move(done));
}

void AsyncSnmp::GetNext(const SnmpTarget& target,
                        std::vector<std::string> oids, Callback done) {
  Request(snmp::PduType::kGetNextRequest, target, 0, 0, std::move(oids),
          std::move(done));
}

void AsyncSnmp::GetBulk(const SnmpTarget& target, int non_repeaters,
                        int max_repetitions, std::vector<std::string> oids,
                        Callback done) {
  Request(snmp::PduType::kGetBulkRequest, target, non_repeaters,
          max_repetitions, std::move(oids), std::move(done));
}

void AsyncSnmp::Send(const SnmpTarget& target, readout::SnmpRequest request,
                     Callback done) {
  switch (request.type) {
    case snmp::PduType::kGetNextRequest:
      return GetNext(target, std::move(request.oids), std::move(done));
    case snmp::PduType::kGetBulkRequest:
      return GetBulk(target, request.non_repeaters, request.max_repetitions,
                     std::move(request.oids), std::move(done));
    default:
      return Get(target, std::move(request.oids), std::move(done));
  }
}

void AsyncSnmp::Resolve(const std::string& host, ResolveCallback done) {
  // The handler holds the resolver as well, since destroying it would cancel the lookup as soon as
  // this method returned.
  auto resolver = std::make_shared<udp::resolver>(io_);
  resolver->async_resolve(
      host, std::to_string(settings_.port),
      [resolver, host, done = std::move(done)](
          const boost::system::error_code& ec, udp::resolver::results_type r) {
        if (ec) {
          done(Error(fmt::format("lookup {}: {}", host, ec.message())));
          return;
        }
        std::vector<boost::asio::ip::address> addresses;
        for (const auto& entry : r) {
          const auto a = entry.endpoint().address();
          // Lookup results can name one address several times. Only the first is kept, so the
          // resolver's order survives.
          if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) {
            addresses.push_back(a);
          }
        }
        if (addresses.empty()) {
          done(Error(fmt::format("lookup {}: no address", host)));
          return;
        }
        done(std::move(addresses));
      });
}

void AsyncSnmp::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& s : v4_) s->socket.close();
  for (auto& s : v6_) s->socket.close();
  // The callbacks are taken out before the maps are cleared, since clearing destroys the records
  // that own them. They are posted, so none runs inside Stop, and each reports 0 datagrams sent
  // even if its request had gone out.
  std::vector<Callback> callbacks;
  for (auto& [serial, p] : in_flight_) callbacks.push_back(std::move(p->done));
  for (auto& p : waiting_) callbacks.push_back(std::move(p->done));
  in_flight_.clear();
  waiting_.clear();
  by_id_.clear();
  counters_.in_flight = 0;
  counters_.waiting = 0;
  for (Callback& cb : callbacks) {
    boost::asio::post(io_, [cb = std::move(cb)] { cb(Error("engine stopped"), 0); });
  }
}

bool AsyncSnmp::RememberedV1(const boost::asio::ip::address& address) {
  auto it = v1_until_.find(address);
  if (it == v1_until_.end()) return false;
  if (Clock::now() < it->second) return true;
  // An expired entry is dropped when it is asked for; those nobody asks for again stay until
  // RememberV1 sweeps.
  v1_until_.erase(it);
  return false;
}

void AsyncSnmp::RememberV1(const boost::asio::ip::address& address) {
  // The size only triggers a sweep and is not a cap: entries that have not expired stay, even past
  // 4096. Remembering an address again renews its time.
  if (v1_until_.size() >= kSweepAt) {
    const auto now = Clock::now();
    std::erase_if(v1_until_, [&](const auto& e) { return e.second <= now; });
  }
  v1_until_[address] = Clock::now() + settings_.version_memory;
}

void AsyncSnmp::Request(snmp::PduType type, const SnmpTarget& target,
                        int64_t field1, int64_t field2,
                        std::vector<std::string> oids, Callback done) {
  // Posts the error, so the caller's callback does not run inside its own call. It takes `done` by
  // reference and moves it out, so it can be used once.
  const auto fail = [&](std::string message) {
    boost::asio::post(io_, [done = std::move(done), message = std::move(message)] {
      done(Error(message), 0);
    });
  };
  if (stopped_) return fail("engine stopped");
  if (static_cast<int>(oids.size()) > kMaxOids) {
    return fail(fmt::format("oid count ({}) is greater than MaxOids ({})",
                            oids.size(), kMaxOids));
  }
  // An IPv4-mapped IPv6 address counts as IPv4 and needs no IPv6 socket.
  const bool v6 = target.address.is_v6() && !target.address.to_v6().is_v4_mapped();
  if (v6 && v6_.empty()) return fail("no IPv6 socket: " + v6_error_);

  auto p = std::make_unique<Pending>();
  p->serial = next_serial_++;
  p->peer = udp::endpoint(target.address, settings_.port);
  if (target.address.is_v6() && !v6) {
    p->peer = udp::endpoint(
        boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                         target.address.to_v6()),
        settings_.port);
  }
  p->done = std::move(done);
  p->budget = target.timeout;
  // Negative retries count as none, so there is at least one attempt and the division of the
  // budget in SendAttempt holds.
  p->attempts_max = std::max(target.retries, 0) + 1;
  const bool v1 = target.version == snmp::SnmpVersion::kV1;
  const bool v3 = target.version == snmp::SnmpVersion::kV3;
  if (v3 && target.user == nullptr) return fail("marshal: SNMPv3 needs a user");
  snmp::SnmpPacket& r = p->request;
  // The names are checked in a v2c message: the same PDU a v3 one carries.
  r.Version = v3 ? snmp::SnmpVersion::kV2c : target.version;
  r.Community = target.community;
  r.PDUType = type;
  if (type == snmp::PduType::kGetBulkRequest && v1) {
    r.PDUType = snmp::PduType::kGetNextRequest;
  } else if (type == snmp::PduType::kGetBulkRequest) {
    // A GetBulk PDU carries non-repeaters and max-repetitions in the places where other PDUs have
    // error status and error index.
    r.ErrorStatus = field1;
    r.ErrorIndex = field2;
  }
  r.Variables.resize(oids.size());
  for (size_t i = 0; i < oids.size(); ++i) {
    r.Variables[i].Name = std::move(oids[i]);
    r.Variables[i].Type = snmp::Asn1BER::kNull;
  }
  // A trial encoding, whose bytes are thrown away, so that a bad name fails here and does not take
  // a slot or wait in the queue.
  if (Result<snmp::Bytes> check = snmp::EncodeMessage(r); !check.ok()) {
    // The callback has moved into the record, and fail() posts `done`, so it has to go back first.
    done = std::move(p->done);
    return fail("marshal: " + check.error().message());
  }
  if (v3) {
    r.Version = snmp::SnmpVersion::kV3;
    p->usm = std::make_unique<snmp::UsmSecurity>(target.user);
    // The user's pointer is part of the key, so two user objects for one address do not share what
    // was learnt. An expired entry is passed over, and the request then starts without a known
    // engine.
    auto known = engines_.find({p->peer.address(), target.user.get()});
    if (known != engines_.end() && Clock::now() < known->second.until) {
      p->usm->Remember(known->second.engine);
    }
  }
  // With max_in_flight at 512, the 513th request waits here. Its budget does not run meanwhile,
  // since Start sets the clock.
  if (counters_.in_flight >= settings_.max_in_flight) {
    waiting_.push_back(std::move(p));
    ++counters_.waiting;
    return;
  }
  Pending* raw = p.get();
  in_flight_.emplace(raw->serial, std::move(p));
  ++counters_.in_flight;
  Start(raw);
}

void AsyncSnmp::Start(Pending* p) {
  ++counters_.requests;
  auto& sockets = p->peer.address().is_v6() ? v6_ : v4_;
  // Requests take the family's sockets in turn. A request keeps its socket for all its attempts.
  p->socket = sockets[next_socket_++ % sockets.size()].get();
  p->start = Clock::now();
  SendAttempt(p);
}

int32_t AsyncSnmp::NextId() {
  for (;;) {
    // After 0x7fffffff the mask gives 0, which is skipped, so the next id is 1. Zero is kept out
    // because OnDatagram treats an answer with id 0 as one that names no request. Ids still in
    // by_id_ are skipped too, so no two attempts in flight share one.
    next_id_ = (next_id_ + 1) & 0x7fffffff;
    const auto id = static_cast<int32_t>(next_id_);
    if (id != 0 && !by_id_.contains(id)) return id;
  }
}

Result<void> AsyncSnmp::Encode(Pending* p) {
  if (p->usm) {
    // The request id doubles as the v3 message id, which is what lets OnV3Datagram find the
    // request through by_id_.
    return p->usm->Wrap(p->request, p->request.RequestID, Clock::now(), datagram_);
  }
  // Encoding succeeded when the request was taken and only the id changed.
  return snmp::EncodeMessageInto(p->request, datagram_);
}

void AsyncSnmp::SendAttempt(Pending* p, bool retry) {
  if (!retry) {
    ++p->resends;
    ++counters_.resends;
  } else {
    if (p->attempts > 0) ++counters_.retries;
    ++p->attempts;
  }
  ++counters_.datagrams;
  p->request.RequestID = NextId();
  p->ids.push_back(p->request.RequestID);
  // Registered before the datagram leaves. Earlier ids of the same request stay in the map until
  // Finish.
  by_id_[p->request.RequestID] = p;

  const uint64_t serial = p->serial;
  if (Result<void> encoded = Encode(p); !encoded.ok()) {
    FailLater(serial, Error("marshal: " + encoded.error().message()));
    // No deadline is armed on this path; the posted Finish ends the request.
    return;
  }
  // The datagram leaves at once (the sockets do not block); only a full
  // send buffer makes it wait for room. A failure reaches the caller from
  // the loop, never from inside its own request.
  boost::system::error_code ec;
  p->socket->socket.send_to(boost::asio::buffer(datagram_), p->peer, 0, ec);
  if (ec == boost::asio::error::would_block) {
    // The waiting send needs its own copy, because the next request encoded overwrites datagram_.
    auto datagram = std::make_shared<snmp::Bytes>(datagram_);
    p->socket->socket.async_send_to(
        boost::asio::buffer(*datagram), p->peer,
        [this, datagram, serial](const boost::system::error_code& ec, size_t) {
          // An aborted send means the engine closed its sockets: it may be gone.
          if (ec && ec != boost::asio::error::operation_aborted) SendFailed(serial, ec);
        });
  } else if (ec) {
    boost::asio::post(io_, [this, serial, ec] { SendFailed(serial, ec); });
  }

  // A budget of 6 s with 2 retries gives 3 attempts of 2 s. A resend asked for by a v3 report arms
  // a full attempt's time anew.
  const auto attempt_time = p->budget / p->attempts_max;
  deadlines_.Arm(p->attempt_over, Clock::now() + attempt_time,
                 [this, serial] { OnTimer(serial); });
}

void AsyncSnmp::FailLater(uint64_t serial, Error error) {
  boost::asio::post(io_, [this, serial, error = std::move(error)] {
    auto it = in_flight_.find(serial);
    if (it != in_flight_.end()) Finish(it->second.get(), error);
  });
}

void AsyncSnmp::SendFailed(uint64_t serial, const boost::system::error_code& ec) {
  auto it = in_flight_.find(serial);
  if (it == in_flight_.end()) return;
  Pending* p = it->second.get();
  Finish(p, Error(fmt::format("write udp {}: {}", PeerText(p->peer), ec.message())));
}

void AsyncSnmp::OnTimer(uint64_t serial) {
  auto it = in_flight_.find(serial);
  if (it == in_flight_.end()) return;
  Pending* p = it->second.get();
  if (p->sealed) return Finish(p, p->silence);  // the privacy probe got no answer either
  // Both limits count. With 3 attempts of 2 s, the third deadline finds attempts at 3 and the
  // request ends with "after 2 retries". When v3 resends have stretched the attempts, the budget
  // can run out first and fewer retries are made.
  if (Clock::now() - p->start < p->budget && p->attempts < p->attempts_max) {
    SendAttempt(p);
    return;
  }
  // Counted before the v3 diagnosis, so a request that ends with a wrong-keys or privacy error is
  // in this total too.
  ++counters_.timeouts;
  Error timeout(fmt::format("Request timeout (after {} retries)", p->attempts - 1));
  if (!p->usm) return Finish(p, std::move(timeout));
  // An agent that signs with other keys than ours says no more than that.
  if (p->usm->SawForeignDigest()) return Finish(p, p->usm->WrongKeys());
  std::optional<snmp::UsmSecurity> probe = p->usm->PrivacyProbe();
  if (!probe) return Finish(p, std::move(timeout));
  // Asked once more without privacy, for one attempt's time.
  p->sealed = std::move(p->usm);
  p->usm = std::make_unique<snmp::UsmSecurity>(std::move(*probe));
  p->silence = std::move(timeout);
  snmp::UsmSecurity::MakePrivacyProbeRequest(p->request);
  SendAttempt(p);
}

void AsyncSnmp::Receive(Socket* s) {
  s->socket.async_receive_from(
      boost::asio::buffer(s->buffer.get(), kReceiveBufferSize), s->from,
      [this, s](const boost::system::error_code& ec, size_t n) {
        // The error is tested first, so an aborted read returns without touching `s`, which may be
        // gone by then.
        if (ec == boost::asio::error::operation_aborted || !s->socket.is_open()) {
          return;
        }
        // The datagram is handled before the next read starts, since that read writes over the
        // same buffer and sender. After any other error the socket simply reads on.
        if (!ec) OnDatagram(s->from, s->buffer.get(), n);
        Receive(s);
      });
}

void AsyncSnmp::OnDatagram(const udp::endpoint& from, const uint8_t* data,
                           size_t size) {
  if (snmp::PeekVersion({data, size}) == 3) return OnV3Datagram(from, data, size);
  Result<snmp::SnmpPacket> packet = snmp::DecodeMessage({data, size});
  if (!packet.ok() || packet->Variables.empty()) {
    ++counters_.dropped;
    return;
  }
  Pending* match = nullptr;
  if (packet->RequestID != 0) {
    auto it = by_id_.find(packet->RequestID);
    // The id alone is not enough: the sender's address and port must equal the request's peer.
    if (it != by_id_.end() && it->second->peer == from) match = it->second;
  } else {
    // in_flight_ is ordered by serial, so the first hit is the oldest.
    for (auto& [serial, p] : in_flight_) {
      if (p->peer == from && !p->ids.empty()) {
        match = p.get();
        break;
      }
    }
  }
  if (match == nullptr) {
    ++counters_.dropped;
    return;
  }
  ++counters_.answers;
  Finish(match, std::move(packet));
}

void AsyncSnmp::OnV3Datagram(const udp::endpoint& from, const uint8_t* data,
                             size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  // The message id finds the request; its security then judges the rest.
  size_t auth_offset = 0;
  Result<snmp::V3Message> message = snmp::DecodeV3Message(datagram, &auth_offset);
  if (!message.ok()) {
    ++counters_.dropped;
    return;
  }
  auto it = by_id_.find(static_cast<int32_t>(message->msg_id));
  // The last test turns away a v3 message whose id belongs to a v1 or v2c request, which has no
  // security to unwrap it with.
  if (it == by_id_.end() || it->second->peer != from || !it->second->usm) {
    ++counters_.dropped;
    return;
  }
  Pending* p = it->second;
  snmp::SnmpPacket answer;
  snmp::UsmSecurity::Reply reply = p->usm->Unwrap(std::move(*message), auth_offset, datagram,
                                                  p->ids, Clock::now(), answer);
  if (p->sealed) return OnPrivacyProbeReply(p, reply.verdict);
  switch (reply.verdict) {
    case snmp::UsmSecurity::Verdict::kAnswer:
      // An answer without variables counts as dropped, and the request goes on waiting for its
      // deadline.
      if (answer.Variables.empty()) break;
      ++counters_.answers;
      Finish(p, std::move(answer));
      return;
    case snmp::UsmSecurity::Verdict::kResend:
      // Bounds the exchange with an agent that keeps asking for the request again, as each resend
      // also renews the deadline.
      if (p->resends >= snmp::UsmSecurity::kMaxResends) {
        Finish(p, p->usm->ResendsUsedUp());
      } else {
        SendAttempt(p, /*retry=*/false);
      }
      return;
    case snmp::UsmSecurity::Verdict::kFail:
      Finish(p, reply.error);
      return;
    case snmp::UsmSecurity::Verdict::kDrop:
      break;
  }
  ++counters_.dropped;
}

void AsyncSnmp::OnPrivacyProbeReply(Pending* p, snmp::UsmSecurity::Verdict verdict) {
  using Verdict = snmp::UsmSecurity::Verdict;
  switch (verdict) {
    // The same agent answered once privacy was left out, so privacy was what failed. A refusal of
    // the lower security level leads to the same error; any other failure gives back the timeout
    // saved in OnTimer.
    case Verdict::kAnswer:
      return Finish(p, snmp::UsmSecurity::PrivacyFailed());
    case Verdict::kFail:
      return Finish(p, p->usm->LevelRefused() ? snmp::UsmSecurity::PrivacyFailed()
                                              : p->silence);
    case Verdict::kResend:  // the engine's time was learnt again: the probe
    case Verdict::kDrop:    // waits for its own deadline
      ++counters_.dropped;
      return;
  }
}

void AsyncSnmp::RememberEngine(const Pending& p) {
  const auto now = Clock::now();
  if (engines_.size() >= kSweepAt) {
    std::erase_if(engines_, [&](const auto& e) { return e.second.until <= now; });
  }
  const std::shared_ptr<const snmp::UsmUser>& user = p.usm->UserShared();
  engines_[{p.peer.address(), user.get()}] =
      KnownEngine{user, *p.usm->Engine(), now + settings_.version_memory};
}

// Ends a request in flight, whatever the outcome; Stop is the one other way out. `p` is destroyed
// when this returns, so callers must not use it afterwards.
void AsyncSnmp::Finish(Pending* p, Result<snmp::SnmpPacket> result) {
  for (int32_t id : p->ids) by_id_.erase(id);
  p->ids.clear();
  p->attempt_over.Disarm();
  if (p->sealed) p->usm = std::move(p->sealed);  // the engine is remembered for the user
  if (p->usm && p->usm->Discovered()) RememberEngine(*p);

  // The extracted node keeps the record alive to the end of this method while its slot is already
  // free.
  auto node = in_flight_.extract(p->serial);
  --counters_.in_flight;
  Callback done = std::move(p->done);
  // Counts datagrams, not retries: a first attempt, one resend for discovery and one retry make 3.
  // A privacy probe adds one more.
  const int sent = p->attempts + p->resends;
  // The next waiting request takes the freed place before the callback runs,
  // so a callback that asks again queues behind those already waiting.
  if (!waiting_.empty()) {
    std::unique_ptr<Pending> next = std::move(waiting_.front());
    waiting_.pop_front();
    --counters_.waiting;
    Pending* raw = next.get();
    in_flight_.emplace(raw->serial, std::move(next));
    ++counters_.in_flight;
    Start(raw);
  }
  done(std::move(result), sent);
}

}  // namespace tallyjet::engine
