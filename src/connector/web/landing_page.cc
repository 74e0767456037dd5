#include "connector/exporter/landing_page.h"

#include <fmt/format.h>

namespace tallyjet::exporter {
namespace {

// The options of a <select>, the default one selected.
template <typename Map>
std::string Options(const Map& entries, std::string_view selected) {
  std::string out;
  for (const auto& [name, unused] : entries) {
    const std::string n = HtmlEscape(name);
    out += fmt::format("      <option value=\"{}\"{}>{}</option>\n", n,
                       name == selected ? " selected" : "", n);
  }
  return out;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LandingPage(const ExporterConfig& config) {
  return fmt::format(
      R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Tallyjet exporter</title>
</head>
<body>
  <h1>Tallyjet exporter</h1>
  <form action="/view" method="get">
    <label>Target <input name="target" placeholder="192.0.2.7 or printer.example" required></label>
    <label>Module <select name="module">
{}    </select></label>
    <label>Auth <select name="auth">
{}    </select></label>
    <button type="submit">Show</button>
    <button type="submit" formaction="/probe">Metrics</button>
  </form>
  <p><a href="/metrics">Exporter metrics</a></p>
</body>
</html>
)",
      Options(config.modules, kDefaultModule), Options(config.auths, kDefaultAuth));
}

}  // namespace tallyjet::exporter
