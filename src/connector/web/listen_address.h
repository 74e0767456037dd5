// ListenAddress: where an HTTP server (http_server.h) listens, read from
// the text a config or a flag gives.
//
//   Result<ListenAddress> a = ParseListenAddress("127.0.0.1:9163");
//   if (!a.ok()) ...   // one line, without the value
//
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_WEB_LISTEN_ADDRESS_H_
#define TALLYJET_CONNECTOR_WEB_LISTEN_ADDRESS_H_

#include <cstdint>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "utils/result.h"

namespace tallyjet::web {

// Where an HTTP server listens.
struct ListenAddress {
  boost::asio::ip::address address;
  uint16_t port = 0;
};

// Reads "a.b.c.d:port" or "[v6]:port" (port 1 to 65535). Error:
// "listen address must be IP:PORT or [IPv6]:PORT" (the value is not echoed).
Result<ListenAddress> ParseListenAddress(std::string_view text);

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_LISTEN_ADDRESS_H_
