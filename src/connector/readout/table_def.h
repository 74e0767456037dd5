// TableDef: one SNMP table that counter expressions may refer to, parsed
// from a device definition's SNMPTable entry, and the check that an
// expression's table references fit the definition's tables.
//
//   Result<std::vector<TableDef>> tables =
//   ParseTableDefs(def.Counters.SNMPTable); Result<void> fits =
//   CheckTableReferences(expression, *tables);
//   // walk tables->at(i).columns for every id in expression.table_ids()
//
// The notation: <table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}
// Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>, two or more columns, spaces
// allowed around "=" and between columns; identifiers with or without their
// leading dot.
//
// Error texts:
//   ParseTableDef:  "table definition has no id: \"<text>\"",
//                   "malformed table definition: \"<text>\"",
//                   "duplicate column 'Value' in table CounterTable"
//   ParseTableDefs: the above, or "duplicate table id 'CounterTable'"
//   CheckTableReferences:
//     "[PaperCount/Type=17/Value]: no table PaperCount in the definition"
//     "[PaperCount/Typo=17/Valu]: table PaperCount has no column Typo, Valu"
//
// Plain values and pure functions; safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_TABLE_DEF_H_
#define TALLYJET_CONNECTOR_READOUT_TABLE_DEF_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connector/readout/expression.h"
#include "utils/result.h"

namespace tallyjet::readout {

struct TableDef {
  struct Column {
    std::string name;  // "Value"
    std::string oid;   // the column's object identifier, with a leading dot
    friend bool operator==(const Column&, const Column&) = default;
  };

  std::string id;               // "CounterTable"
  std::vector<Column> columns;  // in the order written

  // The column named `name`, or nullptr.
  const Column* FindColumn(std::string_view name) const;
};

// Parses one SNMPTable entry.
Result<TableDef> ParseTableDef(std::string_view text);

// Parses every entry of a definition's SNMPTable, in order.
Result<std::vector<TableDef>> ParseTableDefs(
    const std::vector<std::string>& texts);

// The first table reference of `expression` that names a table missing from
// `tables`, or a column missing from its table, as an error.
Result<void> CheckTableReferences(const Expression& expression,
                                  const std::vector<TableDef>& tables);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_TABLE_DEF_H_
