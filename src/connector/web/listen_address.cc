/*
 * Splits the text at its last colon, then checks host and port separately; every refusal returns
 * the same error.
 */
#include "connector/web/listen_address.h"

#include <string>

namespace tallyjet::web {

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  const Error bad("listen address must be IP:PORT or [IPv6]:PORT");
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad;
  std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  const bool bracketed = host.starts_with('[') && host.ends_with(']');
  if (bracketed) host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  if (ec || address.is_v6() != bracketed) return bad;
  int port = 0;
  for (char c : port_text) {
    // Tested before each digit is added, so port never exceeds 655359 and a long number cannot
    // overflow.
    if (c < '0' || c > '9' || port > 65535) return bad;
    port = port * 10 + (c - '0');
  }
  if (port_text.empty() || port < 1 || port > 65535) return bad;
  return ListenAddress{address, static_cast<uint16_t>(port)};
}

}  // namespace tallyjet::web
