// ResultPage: one probe shown as an HTML page a person reads, the answer
// to /view?target=..&module=..&auth=.. (the landing page's form).
//
//   ProbeView v{.target = "127.0.0.9", .module = "full", .up = true,
//               .readout = readout};
//   std::string html = ResultPage(v);
//
// The page shows the device's descriptions, the definition that read it
// and its information items; the status words (device, printer, detected
// errors); the page counters as a table; the supplies as a table with a
// bar each, whose CSS width is the supply's percentage (class
// "supply-bar"; none where no percentage can be computed). A probe that
// failed shows why. Every device text, and the target, is HTML-escaped, so
// no device can add markup to the page.
//
// Pure function; safe from any thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_RESULT_PAGE_H_
#define TALLYJET_CONNECTOR_EXPORTER_RESULT_PAGE_H_

#include <string>

#include "connector/readout/readout_record.h"

namespace tallyjet::exporter {

struct ProbeView {
  std::string target;
  std::string module;
  std::string auth;
  bool up = false;
  std::string reason;        // why the probe failed, when !up
  readout::Readout readout;  // when up; only status for a status module
  double seconds = 0;
  int datagrams = 0;
};

std::string ResultPage(const ProbeView& v);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_RESULT_PAGE_H_
