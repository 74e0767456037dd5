// LandingPage: the HTML page at "/": a form to probe one target with one of
// the configured modules and auths, shown as a page (/view, the default
// button) or as the metrics Prometheus reads (/probe); and a link to
// /metrics, in web's frame of a landing page (web/landing_page.h).
//
// Only names appear on the page, never a community string. Pure function;
// safe from any thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_LANDING_PAGE_H_
#define TALLYJET_CONNECTOR_EXPORTER_LANDING_PAGE_H_

#include <string>

#include "connector/exporter/config.h"

namespace tallyjet::exporter {

std::string LandingPage(const ExporterConfig& config);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_LANDING_PAGE_H_
