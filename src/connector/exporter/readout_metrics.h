// WriteReadoutMetrics: a printer's readout as metric families, the body of
// a supplies or full probe after tallyjet_up.
//
//   tallyjet_device_info{definition="device_def_hpm277",model="...",
//                        firmware="...",serial="..."} 1
//   tallyjet_device_status / tallyjet_printer_status / tallyjet_printer_error
//                                         as status_metrics.h writes them
//   tallyjet_pages_total{group="totalOutput",counter="total"} 15232
//   tallyjet_vendor_usage_total{group="copy",name="ADF",unit="pages"} 12
//   tallyjet_supply_level{index="1",type="toner",class="consumed",
//                         colorant="black",description="..."} 28
//   tallyjet_supply_capacity{...} 100
//   tallyjet_supply_level_ratio{...} 0.28
//   tallyjet_supply_pages_remaining{...} 1500
//
// A counter that its defaults alone made (CounterReading::from_defaults: no
// object or table it names was read) has no series unless
// `default_counters`, the module's key of that name, asks for them: a
// missing series adds nothing to a sum over a fleet, and a constant one
// costs the server a series that says nothing. One whose labels repeat such
// a counter's is still written.
//
// What the readout does not hold is not written: a supplies readout has no
// counters and no information items (device_info then carries only the
// definition, the other labels empty); a family without a sample is left
// out. The level ratio is written only where it can be computed (level 0
// or more, capacity more than 0), capped at 1: the printer MIB's negative
// levels (-1 other, -2 unknown, -3 some remaining) are not amounts. Pages
// remaining are written only where a supply hook set a count (more than 0);
// the hooks' -4 (no such value) and -5 (lookup failed) are not counts. A
// series whose labels repeat one written before (two vendor counters of one
// name and unit in a group) is written once, with the first value, as the
// format allows each series once.
//
// Device texts go into label values as they are; the writer escapes them.
// Pure function apart from the writer; safe from any thread.
#ifndef TALLYJET_CONNECTOR_EXPORTER_READOUT_METRICS_H_
#define TALLYJET_CONNECTOR_EXPORTER_READOUT_METRICS_H_

#include "connector/exporter/exposition.h"
#include "connector/readout/readout_record.h"

namespace tallyjet::exporter {

// Appends the families above to `out`, in that order.
void WriteReadoutMetrics(const readout::Readout& r, bool default_counters,
                         Exposition& out);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_READOUT_METRICS_H_
