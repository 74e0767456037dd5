// WriteStatusMetrics: a status snapshot as metric families.
//
//   tallyjet_device_status{status="running"} 1     one series per word the
//   tallyjet_device_status{status="down"} 0        decoder can give, 1 for
//   tallyjet_printer_status{status="idle"} 1       the current one
//   tallyjet_printer_error{error="noPaper"} 0      one per detected-error name
//
// The words and names are those of the snapshot decoder (mib_data.h), asked
// of it once, so the series never disagree with what it decodes. Pure
// function apart from the writer; safe from any thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_STATUS_METRICS_H_
#define TALLYJET_CONNECTOR_EXPORTER_STATUS_METRICS_H_

#include "connector/exporter/exposition.h"
#include "connector/snmpcollector/mib_data.h"

namespace tallyjet::exporter {

// Appends the three families above to `out`.
void WriteStatusMetrics(const snmpcollector::MibData& data, Exposition& out);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_STATUS_METRICS_H_
