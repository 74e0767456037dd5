// Supplies: the Printer MIB supply table of a device as Supply records.
//
//   std::vector<std::string> cols = SupplyColumns();   // walk these
//   std::vector<SupplyEntry> s = BuildSupplies(walked, first_column_index);
//   def.EnhanceSuppliesFunc(handle, records);          // then the hook
//   entry.percent = SupplyPercent(entry.supply);
//
// One record per row of prtMarkerSuppliesTable (1.3.6.1.2.1.43.11.1.1):
// the type label from the supply vocabulary ("unknown" for a number without
// one), the class label ("other" for a number without one), the description
// with bytes outside printable ASCII removed and spaces trimmed, capacity and
// level as the device gives them (-1, -2 and -3 kept), and the colorant:
//   1. the value of the colorant table row the supply names
//      (prtMarkerColorantValue, 1.3.6.1.2.1.43.12.1.1.4);
//   2. else a colour word of the description ("black", "cyan", "magenta",
//      "yellow", "red", in lower case);
//   3. else, for supplies that carry a colorant (toner, ink, developer and
//      their cartridges, ribbons), the CMYK letter patterns on the
//      description: K black, C cyan, M magenta, Y yellow. Other supplies
//      ("Maintenance Kit", "Staples") never take a colour from a capital;
//   4. else empty.
// Pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_SUPPLIES_H_
#define TALLYJET_CONNECTOR_READOUT_SUPPLIES_H_

#include <optional>
#include <string>
#include <vector>

#include "connector/readout/snmp_fetch.h"
#include "connector/snmpcollector/devices/supply.h"

namespace tallyjet::readout {

// The columns to walk, in this order: colorant index, class, type,
// description, max capacity, level, and the colorant value column.
std::vector<std::string> SupplyColumns();

// The supplies from a walk whose columns `first`, `first + 1`, ... are the
// SupplyColumns(), in row order.
std::vector<snmpcollector::devices::Supply> BuildSupplies(
    const WalkedColumns& walked, size_t first);

// level / capacity × 100, rounded, at most 100; nothing unless the level is
// at least 0 and the capacity above 0. For a receptacle (class "filled")
// this is how full it is.
std::optional<int> SupplyPercent(const snmpcollector::devices::Supply& s);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_SUPPLIES_H_
