/*
 * Turns a network in text form into address bytes and a prefix length, and tests addresses against
 * it. Parse clears the host bits, so two spellings of one range compare equal and print alike.
 * Contains settles the address family first and only then compares bits.
 */
#include "connector/engine/ip_network.h"

#include <arpa/inet.h>

#include <charconv>

#include <fmt/format.h>

#include "utils/quote.h"

namespace tallyjet::engine {
namespace {

// True when the first `prefix` bits of `a` and `b` agree.
bool PrefixMatches(const uint8_t* a, const uint8_t* b, int prefix) {
  // Goes byte by byte, the last one masked: a prefix of 20 compares two whole bytes, then 4 bits
  // under 0xf0. A prefix of 0 compares nothing and matches.
  for (int bit = 0; bit < prefix; bit += 8) {
    const int bits = std::min(8, prefix - bit);
    const uint8_t mask = static_cast<uint8_t>(0xff00 >> bits);
    if ((a[bit / 8] & mask) != (b[bit / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

Result<IpNetwork> IpNetwork::Parse(std::string_view text) {
  const Error invalid(fmt::format("invalid network {}", Quote(text)));
  const size_t slash = text.find('/');
  const std::string host(text.substr(0, slash));
  IpNetwork n;
  int max_prefix;
  // inet_pton stops at a NUL, which would hide what follows it.
  if (host.find('\0') != std::string::npos) return invalid;
  if (inet_pton(AF_INET, host.c_str(), n.bytes_.data()) == 1) {
    max_prefix = 32;
  } else if (inet_pton(AF_INET6, host.c_str(), n.bytes_.data()) == 1) {
    n.v6_ = true;
    max_prefix = 128;
  } else {
    return invalid;
  }
  // A bare address keeps the full length, a network of one address.
  n.prefix_ = max_prefix;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, n.prefix_);
    // The number must fill all the text after the slash, so "/8x" and "/" are refused, as is "/33"
    // for IPv4.
    if (digits.empty() || ec != std::errc() || ptr != end || n.prefix_ < 0 ||
        n.prefix_ > max_prefix || digits[0] == '+') {
      return invalid;
    }
  }
  for (int bit = n.prefix_; bit < max_prefix; ++bit) {
    n.bytes_[bit / 8] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));
  }
  return n;
}

bool IpNetwork::Contains(const boost::asio::ip::address& address) const {
  // The unwrapped address is IPv4, so this recurses once at most.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return Contains(boost::asio::ip::make_address_v4(
        boost::asio::ip::v4_mapped, address.to_v6()));
  }
  // An address never matches a network of the other family, not even one with prefix 0.
  if (address.is_v4() != !v6_) return false;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return PrefixMatches(bytes.data(), bytes_.data(), prefix_);
  }
  const auto bytes = address.to_v6().to_bytes();
  return PrefixMatches(bytes.data(), bytes_.data(), prefix_);
}

std::string IpNetwork::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6_ ? AF_INET6 : AF_INET, bytes_.data(), text, sizeof text);
  return fmt::format("{}/{}", text, prefix_);
}

}  // namespace tallyjet::engine
