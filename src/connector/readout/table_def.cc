/*
 * Turns the text of SNMPTable entries into TableDef values and checks expressions against them. An
 * entry is matched whole for its id and its stretch of columns, which is then consumed one column
 * at a time. The first failure ends the work and is returned, so a caller gets the complete list
 * or none of it. Lookups take the first match, which is unambiguous because parsing rejects
 * repeated column names and table ids.
 */
#include "connector/readout/table_def.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "connector/snmpcollector/tables/table_patterns.h"
#include "utils/quote.h"

namespace tallyjet::readout {

namespace tables = snmpcollector::tables;

// The pointer leads into columns and dangles once that vector changes or the TableDef is gone.
const TableDef::Column* TableDef::FindColumn(std::string_view name) const {
  for (const Column& c : columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Result<TableDef> ParseTableDef(std::string_view text) {
  // Tested before a pattern runs, and the message leaves the overlong text out.
  if (text.size() > kMaxExpressionLength) {
    return Error(fmt::format("table definition longer than {} characters",
                             kMaxExpressionLength));
  }
  TableDef def;
  std::string columns;
  if (!RE2::FullMatch(text, tables::TableDefinition(), &def.id, &columns)) {
    // Runs after the full pattern has failed, just to tell a missing id from other malformed text.
    if (RE2::FullMatch(text, tables::TableDefinitionWithoutID()))
      return Error("table definition has no id: " + Quote(text));
    return Error("malformed table definition: " + Quote(text));
  }
  // A view into columns that FindAndConsume shortens from the front, so columns must stay
  // unchanged during the loop.
  re2::StringPiece rest(columns);
  std::string name, oid;
  while (RE2::FindAndConsume(&rest, tables::ColumnDefinition(), &name, &oid)) {
    std::optional<std::string> dotted = NormalizeOid(oid);
    if (!dotted) {
      return Error(fmt::format("malformed object identifier '{}' in table {}",
                               oid, def.id));
    }
    if (def.FindColumn(name) != nullptr) {
      return Error(
          fmt::format("duplicate column '{}' in table {}", name, def.id));
    }
    def.columns.push_back({name, std::move(*dotted)});
  }
  return def;
}

Result<std::vector<TableDef>> ParseTableDefs(
    const std::vector<std::string>& texts) {
  std::vector<TableDef> out;
  for (const std::string& text : texts) {
    Result<TableDef> def = ParseTableDef(text);
    if (!def.ok()) return def.error();
    const bool dup =
        std::any_of(out.begin(), out.end(),
                    [&](const TableDef& t) { return t.id == def->id; });
    if (dup) return Error(fmt::format("duplicate table id '{}'", def->id));
    // Moves the value out of def, so it has to follow the duplicate check, which reads def->id.
    out.push_back(std::move(def).value());
  }
  return out;
}

Result<void> CheckTableReferences(const Expression& expression,
                                  const std::vector<TableDef>& tables) {
  for (const TableReference& ref : expression.table_references()) {
    auto table =
        std::find_if(tables.begin(), tables.end(),
                     [&](const TableDef& t) { return t.id == ref.table; });
    if (table == tables.end()) {
      return Error(fmt::format("{}: no table {} in the definition", ref.text,
                               ref.table));
    }
    // Gathers the absent columns of one reference, each once: Typo=17,Unit=4,Typo=3/Valu against a
    // table with Unit gives "Typo, Valu", conditions first.
    std::vector<std::string> missing;
    auto need = [&](const std::string& column) {
      if (table->FindColumn(column) == nullptr &&
          std::find(missing.begin(), missing.end(), column) == missing.end()) {
        missing.push_back(column);
      }
    };
    for (const RowCondition& cond : ref.conditions) need(cond.column);
    need(ref.column);
    if (!missing.empty()) {
      return Error(fmt::format("{}: table {} has no column {}", ref.text,
                               ref.table, fmt::join(missing, ", ")));
    }
  }
  return {};
}

}  // namespace tallyjet::readout
