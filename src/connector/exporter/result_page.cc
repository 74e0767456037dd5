/*
 * Builds the HTML page that shows one probe's outcome. ResultPage takes a ProbeView, picks either
 * the sections of a readout or a single failure line, and sets that body into a fixed page frame
 * with the probe's target, module, auth, time and datagram count. Each section helper returns a
 * finished HTML fragment, so the fragments are joined as they are and must not be escaped again.
 * The helpers keep no state between calls.
 */
#include "connector/exporter/result_page.h"

#include <fmt/format.h>

#include "connector/web/landing_page.h"
#include "connector/web/utf8.h"

namespace tallyjet::exporter {
namespace {

// Device text as page text: valid UTF-8 (bad bytes as U+FFFD), escaped.
std::string Text(std::string_view text) {
  return web::HtmlEscape(web::ValidUtf8(text));
}

std::string Facts(const ProbeView& v) {
  const readout::Readout& r = v.readout;
  std::string rows;
  // An empty value adds no row, so a page lists just the facts the device gave; if none did, the
  // table is left out too.
  const auto row = [&rows](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    rows += fmt::format("    <tr><th>{}</th><td>{}</td></tr>\n", name, Text(value));
  };
  row("Address", r.address);
  row("sysDescr", r.sys_descr);
  row("hrDeviceDescr", r.hr_device_descr);
  row("Definition", r.definition);
  for (const auto& [key, value] : r.info) row(key, value);
  if (rows.empty()) return "";
  return "  <table class=\"facts\">\n" + rows + "  </table>\n";
}

std::string Status(const snmpcollector::MibData& s) {
  // Collects finished markup, one span per error, which is why it goes into the paragraph below
  // without Text; escaping it there would show the tags as words.
  std::string errors;
  for (const std::string& e : s.PrinterErrorState) {
    errors += fmt::format("<span class=\"error\">{}</span> ", Text(e));
  }
  if (errors.empty()) errors = "none";
  return fmt::format(
      "  <h2>Status</h2>\n"
      "  <p>Device <b class=\"device-status\">{}</b>, printer <b "
      "class=\"printer-status\">{}</b>; detected errors: {}</p>\n",
      Text(s.DeviceStatus), Text(s.PrinterStatus), errors);
}

// The two flags become plain suffixes: a vendor counter named "x" reads "x (vendor)".
std::string Counters(const readout::Readout& r) {
  if (r.counters.empty()) return "";
  std::string out =
      "  <h2>Counters</h2>\n  <table class=\"counters\">\n"
      "    <tr><th>Group</th><th>Counter</th><th>Unit</th><th>Value</th></tr>\n";
  for (const readout::CounterReading& c : r.counters) {
    out += fmt::format(
        "    <tr><td>{}</td><td>{}{}</td><td>{}</td><td class=\"value\">{}{}</td></tr>\n",
        readout::GroupName(c.group), Text(c.name), c.vendor ? " (vendor)" : "",
        Text(c.unit), c.value, c.from_defaults ? " (from defaults only)" : "");
  }
  return out + "  </table>\n";
}

std::string Supplies(const readout::Readout& r) {
  if (r.supplies.empty()) return "";
  std::string out =
      "  <h2>Supplies</h2>\n  <table class=\"supplies\">\n"
      "    <tr><th>Supply</th><th>Type</th><th>Colorant</th><th>Level</th>"
      "<th></th></tr>\n";
  for (const readout::SupplyReading& s : r.supplies) {
    std::string bar;
    // Tests that a percentage is present, not its size, so 0 still draws an empty gauge. At 40 the
    // bar gets "width: 40%", which is 80 px of the 200 px gauge. Without a percentage the last
    // cell stays blank, while level and capacity are still shown.
    if (s.percent) {
      bar = fmt::format(
          "<div class=\"gauge\"><div class=\"supply-bar\" "
          "style=\"width: {}%\"></div></div> {} %",
          *s.percent, *s.percent);
    }
    out += fmt::format(
        "    <tr><td>{}</td><td>{}</td><td>{}</td><td>{} / {}</td><td>{}</td></tr>\n",
        Text(s.supply.Description), Text(s.supply.Type),
        Text(s.supply.Colorant), s.supply.Level, s.supply.Capacity, bar);
  }
  return out + "  </table>\n";
}

std::string Errors(const readout::Readout& r) {
  if (r.errors.empty()) return "";
  std::string out = "  <h2>Not read</h2>\n  <ul class=\"errors\">\n";
  for (const readout::ReadError& e : r.errors) {
    out += fmt::format("    <li>{}: {}</li>\n", Text(e.what), Text(e.error));
  }
  return out + "  </ul>\n";
}

}  // namespace

std::string ResultPage(const ProbeView& v) {
  std::string body;
  if (v.up) {
    // The order here is the order on the page. Status always gives a section; the others vanish
    // when they have nothing to list.
    body = Facts(v) + Status(v.readout.status) + Counters(v.readout) +
           Supplies(v.readout) + Errors(v.readout);
  } else {
    body = fmt::format("  <p class=\"down\">The device did not answer: {}</p>\n",
                       Text(v.reason));
  }
  // This is a format string, so literal CSS braces are doubled. Braces inside an argument, such as
  // device text in the body, are not parsed again. The time gets three decimals: 0.25 shows as
  // 0.250.
  return fmt::format(
      R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>{target} - Tallyjet</title>
  <style>
    body {{ font-family: sans-serif; margin: 1em; }}
    table {{ border-collapse: collapse; margin-bottom: 1em; }}
    th, td {{ border: 1px solid #ccc; padding: 2px 8px; text-align: left; }}
    .gauge {{ display: inline-block; width: 200px; height: 16px; background: #eeeeee; vertical-align: middle; }}
    .supply-bar {{ height: 16px; background: #1e90ff; }}
    .down {{ color: #b00000; }}
  </style>
</head>
<body>
  <h1>{target}</h1>
  <p>Module {module}, auth {auth}: {took} s, {datagrams} SNMP datagrams. <a href="/">Another probe</a></p>
{body}</body>
</html>
)",
      fmt::arg("target", Text(v.target)), fmt::arg("module", Text(v.module)),
      fmt::arg("auth", Text(v.auth)), fmt::arg("took", fmt::format("{:.3f}", v.seconds)),
      fmt::arg("datagrams", v.datagrams), fmt::arg("body", body));
}

}  // namespace tallyjet::exporter
