// UdpSnmpClient: the real SnmpClient, over one connected UDP socket.
//
//   UdpSnmpClient client({.Target = "192.0.2.7", .Timeout = 10s});
//   if (Result<void> c = client.Connect(); !c.ok()) ...
//   Result<SnmpPacket> r = client.Get({".1.3.6.1.2.1.1.1.0"});
//
// Request timing, for one request with timeout T and R retries: an overall
// budget of T, split into at most R+1 attempts of T/(R+1) each. Every attempt
// sends the request with the next request id and reads datagrams until one
// decodes, holds at least one variable (or, with AcceptEmptyTooBig, is a
// tooBig answer) and carries an id sent during this
// request (or zero); every other datagram is skipped. The socket is
// connected, so datagrams from any other address never reach it.
//
// Error texts a caller can see:
//   "Error establishing connection to host: <reason>\n"  (Connect)
//   "oid count (<n>) is greater than MaxOids (<max>)"    (nothing sent)
//   "Request timeout (after <attempts - 1> retries)"     (budget used up)
//   "Error reading from UDP: <reason>"                   (a read failed)
//   "response buffer too small"                          (65535-byte datagram)
//   "marshal: <reason>"                                  (cannot encode)
//   "recover: <reason>"                                  (a fault while coding)
//   the send error's own text
//   a report's error (usm_security.h)                    (v3)
//   "authentication failed: wrong password or protocol for user NAME"
//                           (v3: no answer, but the agent signs with other keys)
//   "privacy failed: wrong privacy password or protocol"
//                           (v3: no answer at authPriv, but one at authNoPriv)
//
// Version kV3 speaks as settings.User under the User-based Security Model
// (usm_security.h): the first request discovers the agent's engine, and an
// agent's report that asks for it sends the request again, within the same
// budget, without counting as a retry. Message ids are the request ids.
//
// A client serves one request at a time: Get, GetNext and WalkAll share the
// client's request and datagram buffers, so one thread uses them at a time.
// SetVersion may be called from any thread; the request-id counter is
// atomic. The client writes no diagnostics. It owns its socket, which closes
// when the client goes; not copyable.
#ifndef TALLYJET_UTILS_SNMP_UDP_SNMP_CLIENT_H_
#define TALLYJET_UTILS_SNMP_UDP_SNMP_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/snmp/snmp_client.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/usm_security.h"
#include "utils/snmp/usm_user.h"

namespace tallyjet::snmp {

struct UdpSnmpClientSettings {
  std::string Target;  // host name or address
  uint16_t Port = kSnmpPort;
  std::string Community{kDefaultCommunity};
  SnmpVersion Version = SnmpVersion::kV2c;
  std::chrono::nanoseconds Timeout = kClientDefaultTimeout;
  int Retries = kDefaultRetries;
  int MaxOids = kMaxOidsPerRequest;
  // Whether an answer with error-status tooBig and no variables (as v2c
  // agents answer a request whose answer would be too big) is returned to
  // the caller. Otherwise it is skipped like every answer without
  // variables, and the request ends in a timeout.
  bool AcceptEmptyTooBig = false;
  // Whom v3 requests speak as; needed for Version kV3.
  std::shared_ptr<const UsmUser> User = nullptr;
};

class UdpSnmpClient : public SnmpClient {
 public:
  static constexpr size_t kReceiveBufferSize = 65535;

  explicit UdpSnmpClient(UdpSnmpClientSettings settings);
  ~UdpSnmpClient() override;
  UdpSnmpClient(const UdpSnmpClient&) = delete;
  UdpSnmpClient& operator=(const UdpSnmpClient&) = delete;

  // Resolves the target within the timeout and connects a UDP socket to it.
  // Nothing is sent. Picks a random starting request id.
  Result<void> Connect();

  // The numeric address the socket is connected to ("192.0.2.7", "::1");
  // empty before Connect.
  std::string PeerAddress() const;

  // Holds from the next request on.
  void SetVersion(SnmpVersion version) { version_.store(version); }
  SnmpVersion version() const { return version_.load(); }

  Result<SnmpPacket> Get(const std::vector<std::string>& oids) override;
  Result<SnmpPacket> GetNext(const std::vector<std::string>& oids) override;
  Result<SnmpPacket> GetBulk(const std::vector<std::string>& oids,
                             int non_repeaters, int max_repetitions) override;
  Result<std::vector<SnmpPDU>> WalkAll(const std::string& root) override;

 private:
  // `error_status` and `error_index` are sent as given: zero but in a
  // GetBulk, where they carry non-repeaters and max-repetitions.
  Result<SnmpPacket> Request(PduType type,
                             const std::vector<std::string>& oids,
                             int64_t error_status = 0,
                             int64_t error_index = 0);
  // How an attempt ended short of an answer, beyond a lost datagram.
  enum class Cut { kNone, kEnd, kResend };
  // One attempt: send datagram_, read until an acceptable answer (left in
  // response_), a failed read or the deadline. `cut` says when the error
  // ends the request at once (a fault while decoding, a v3 report), or
  // asks for the request to go out again (a v3 report of the protocol).
  Result<void> Attempt(std::chrono::steady_clock::time_point deadline, Cut& cut);
  // Whether response_, just decoded, answers this request.
  bool Acceptable() const;
  // Encodes request_ into datagram_, as the version says.
  Result<void> Encode();
  // The error of a request that got no answer: `no_answer`, unless v3 can
  // say why (our keys are not the agent's; it takes the user but not our
  // privacy, asked once more without it for up to `probe_time`).
  Error Silence(Error no_answer, std::chrono::nanoseconds probe_time);

  // Constant after construction.
  const UdpSnmpClientSettings settings_;

  std::atomic<SnmpVersion> version_;
  std::atomic<uint32_t> request_id_{0};
  int fd_ = -1;
  std::string peer_;  // "host:port" for error texts

  // Owned by the request in progress. Kept from one request to the next so
  // that their capacity is reused: a client that reads the same objects
  // again and again allocates only for the packet it returns.
  SnmpPacket request_;
  Bytes datagram_;                 // request_, encoded
  std::vector<int32_t> sent_ids_;  // the ids of this request's attempts
  std::vector<uint8_t> buffer_;    // one received datagram
  SnmpPacket response_;            // buffer_, decoded
  std::optional<UsmSecurity> usm_;  // in v3
};

}  // namespace tallyjet::snmp

#endif  // TALLYJET_UTILS_SNMP_UDP_SNMP_CLIENT_H_
