// IpNetwork: one allowed range of device addresses, as written in a
// prober's config (the exporter's allowed_networks) ("192.0.2.0/24", "::1/128",
// or a bare address).
//
//   Result<IpNetwork> n = IpNetwork::Parse("127.0.0.0/8");
//   n->Contains(boost::asio::ip::make_address("127.0.0.9"))   // true
//
// An IPv4 address written as IPv6 (::ffff:a.b.c.d) is the IPv4 address:
// a datagram sent to it goes to the IPv4 host, so the range that decides is
// the IPv4 one. A plain value; safe from any thread.
#ifndef TALLYJET_CONNECTOR_ENGINE_IP_NETWORK_H_
#define TALLYJET_CONNECTOR_ENGINE_IP_NETWORK_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "utils/result.h"

namespace tallyjet::engine {

class IpNetwork {
 public:
  // Reads "address/prefix" or a bare address (a network of one address).
  // Host bits past the prefix are cleared: "10.1.2.3/8" is 10.0.0.0/8.
  // Error: "invalid network \"<text>\"" (the text through Quote).
  static Result<IpNetwork> Parse(std::string_view text);

  bool Contains(const boost::asio::ip::address& address) const;

  // "10.0.0.0/8", "::1/128".
  std::string ToString() const;

  friend bool operator==(const IpNetwork&, const IpNetwork&) = default;

 private:
  bool v6_ = false;
  std::array<uint8_t, 16> bytes_{};  // the first 4 for IPv4
  int prefix_ = 0;
};

}  // namespace tallyjet::engine

#endif  // TALLYJET_CONNECTOR_ENGINE_IP_NETWORK_H_
