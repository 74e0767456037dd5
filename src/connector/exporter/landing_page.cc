/*
 * Builds the probe form from the config and hands it to web's page frame. Options turns the
 * modules and then the auths into option lines, reading only the map keys, which is what keeps the
 * communities off the page.
 */
#include "connector/exporter/landing_page.h"

#include <string_view>

#include <fmt/format.h>

#include "connector/web/landing_page.h"

namespace tallyjet::exporter {
namespace {

// The options of a <select>, the default one selected.
template <typename Map>
std::string Options(const Map& entries, std::string_view selected) {
  std::string out;
  for (const auto& [name, unused] : entries) {
    // Escaped for both the quoted attribute and the text; the comparison with `selected` keeps the
    // raw name.
    const std::string n = web::HtmlEscape(name);
    out += fmt::format("      <option value=\"{}\"{}>{}</option>\n", n,
                       name == selected ? " selected" : "", n);
  }
  return out;
}

}  // namespace

// The field names target, module and auth must match those ParseProbeQuery knows, which ignores
// others.
std::string LandingPage(const ExporterConfig& config) {
  return web::LandingPageFrame(
      "Tallyjet exporter", fmt::format(R"(  <form action="/view" method="get">
    <label>Target <input name="target" placeholder="192.0.2.7 or printer.example" required></label>
    <label>Module <select name="module">
{}    </select></label>
    <label>Auth <select name="auth">
{}    </select></label>
    <button type="submit">Show</button>
    <button type="submit" formaction="/probe">Metrics</button>
  </form>
  <p><a href="/metrics">Exporter metrics</a></p>
)",
                                       Options(config.modules, kDefaultModule),
                                       Options(config.auths, kDefaultAuth)));
}

}  // namespace tallyjet::exporter
