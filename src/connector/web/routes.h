// Routes: what an HTTP server (http_server.h) serves at its paths, given
// by the program that runs it. The server owns what every server of ours
// does alike (accepting, its limits, TLS, basic authentication in front of
// everything, the web config's headers, /-/reload, 405 for any method but
// GET, 400 for a malformed request); the routes answer each GET that gets
// past all that, 404 included.
//
//   class MyRoutes : public Routes {
//     void Get(const Request& request, Respond respond) override {
//       if (request.path == "/") return respond({200, "text/html", Page()});
//       Later([respond = std::move(respond)] { respond(...); });
//     }
//   };
//
// Only GET reaches the routes, so that a request carries no method.
// Everything runs on the event loop's thread.
#ifndef TALLYJET_CONNECTOR_WEB_ROUTES_H_
#define TALLYJET_CONNECTOR_WEB_ROUTES_H_

#include <functional>
#include <string_view>

#include "connector/web/http_answer.h"

namespace tallyjet::web {

// A GET as the routes see it. Its texts, and the headers Header reads,
// are valid during the call to Routes::Get only.
class Request {
 public:
  std::string_view path;   // the target up to its '?'
  std::string_view query;  // the target after its '?'; empty without one

  // The value of the request's header `name` (any case); empty when the
  // request has none.
  virtual std::string_view Header(std::string_view name) const = 0;

 protected:
  ~Request() = default;
};

// Sends the answer to a request; called once, now (from within Get) or
// later, on the event loop's thread.
using Respond = std::function<void(HttpAnswer)>;

class Routes {
 public:
  virtual ~Routes() = default;

  // Answers `request` through `respond`, now or later.
  virtual void Get(const Request& request, Respond respond) = 0;
};

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_ROUTES_H_
