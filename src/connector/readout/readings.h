// Readings: what a counter evaluation reads, the fetched objects and the
// walked tables of one device.
//
// The caller fetches what Expression::object_ids() and table_ids() name
// (with as few requests as it likes) and hands the results over through this
// interface. FetchedData is the plain in-memory form:
//
//   FetchedData data;
//   data.objects.emplace(".1.3.6.1.2.1.43.10.2.1.4.1.1", pdu);
//   data.objects.emplace(".1.3.6.1.2.1.25.2.2.0", Error("request timed out"));
//   data.tables.emplace("PaperCount", WalkedTable{{"1.3", {{"Type", type},
//                                                          {"Value",
//                                                          value}}}});
//   Result<CounterValue> n = Evaluate(expression, data);   // evaluate.h
//
// Evaluation only reads; an implementation that is not changed meanwhile may
// be read from several threads at once.
#ifndef TALLYJET_CONNECTOR_READOUT_READINGS_H_
#define TALLYJET_CONNECTOR_READOUT_READINGS_H_

#include <map>
#include <string>
#include <string_view>

#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {

// One row of a walked table: column name -> the variable of that column.
using TableRow = std::map<std::string, snmp::SnmpPDU, std::less<>>;
// A walked table: rows keyed by their instance suffix ("1", "1.3").
using WalkedTable = std::map<std::string, TableRow, std::less<>>;

class Readings {
 public:
  virtual ~Readings() = default;

  // The variable fetched for `oid` (dotted, with a leading dot). Error: why
  // there is none, "not fetched" or the request's failure; the text appears
  // in evaluation errors. The pointer lives as long as this object.
  virtual Result<const snmp::SnmpPDU*> Object(std::string_view oid) const = 0;

  // The walked table `id`. Error: why it could not be walked, as above.
  virtual Result<const WalkedTable*> Table(std::string_view id) const = 0;
};

// Readings held in maps. An object or table without an entry is
// "not fetched"; an entry may hold the error of its request.
struct FetchedData final : Readings {
  std::map<std::string, Result<snmp::SnmpPDU>, std::less<>> objects;
  std::map<std::string, Result<WalkedTable>, std::less<>> tables;

  Result<const snmp::SnmpPDU*> Object(std::string_view oid) const override;
  Result<const WalkedTable*> Table(std::string_view id) const override;
};

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READINGS_H_
