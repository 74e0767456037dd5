// LandingPageFrame: the frame of a server's HTML page at "/": the page's
// head, its title as the heading, and the program's own body after it
// (the exporter's form, exporter/landing_page.h). HtmlEscape writes any
// text into such a page.
//
//   std::string page = LandingPageFrame("Tallyjet exporter", "  <p>...</p>\n");
//
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_WEB_LANDING_PAGE_H_
#define TALLYJET_CONNECTOR_WEB_LANDING_PAGE_H_

#include <string>
#include <string_view>

namespace tallyjet::web {

// The page titled `title` (escaped here), with `body` (HTML, each line
// indented two spaces and ending "\n") after its heading.
std::string LandingPageFrame(std::string_view title, std::string_view body);

// `text` with & < > " ' written as character references.
std::string HtmlEscape(std::string_view text);

}  // namespace tallyjet::web

#endif  // TALLYJET_CONNECTOR_WEB_LANDING_PAGE_H_
