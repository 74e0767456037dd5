/*
 * Wraps a caller's HTML in a page whose escaped title serves as both title and heading. The body
 * is inserted as given, so callers must pass any plain text in it through HtmlEscape first.
 */
#include "connector/web/landing_page.h"

#include <fmt/format.h>

namespace tallyjet::web {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Quotes are replaced too, so the result also fits inside a quoted attribute.
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LandingPageFrame(std::string_view title, std::string_view body) {
  const std::string t = HtmlEscape(title);
  return fmt::format(
      R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>{}</title>
</head>
<body>
  <h1>{}</h1>
{}</body>
</html>
)",
      t, t, body);
}

}  // namespace tallyjet::web
