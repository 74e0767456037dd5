// HttpAnswer: one answer of an HTTP server (http_server.h) to a request:
// its status, its content type and its body. What a route answers
// (routes.h), what basic authentication answers in its place
// (basic_auth.h), and what the server itself answers (400, 405, 404's
// peers), all alike.
//
//   respond(TextAnswer(404, "not found"));            // "not found\n"
//   respond({200, "text/html; charset=utf-8", page});
//
// A plain value.
#ifndef TALLYJET_CONNECTOR_WEB_HTTP_ANSWER_H_
#define TALLYJET_CONNECTOR_WEB_HTTP_ANSWER_H_

#include <string>
#include <string_view>

namespace tallyjet::web {

// The type of TextAnswer's answers.
inline constexpr std::string_view kPlainTextContentType =
    "text/plain; charset=utf-8";

// One HTTP answer's status, type and body.
struct HttpAnswer {
  int status = 200;
  // Every answer names its own type; a plain text one when it does not.
  std::string content_type = std::string(kPlainTextContentType);
  std::string body;
  // The methods a 405 names in its Allow field.
  std::string_view allow = "GET";
};

// The plain-text answer for a refused request: `line` and a line feed.
inline HttpAnswer TextAnswer(int status, std::string_view line) {
  return {status, std::string(kPlainTextContentType), std::string(line) + "\n"};
}

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_HTTP_ANSWER_H_
