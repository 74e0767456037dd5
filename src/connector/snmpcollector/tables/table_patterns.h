// The table notation of counter expressions: the patterns that recognise a
// table definition, one of its columns, and a table reference.
//
// A table definition names an SNMP table and its columns:
//
//   <table id="CounterTable"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}
//                           Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>
//
// and a table reference, written in square brackets inside a counter
// expression, picks one column of the rows that a selector chooses, with an
// optional default: "[CounterTable/Index=101/Value | 0]". The patterns take
// the text between the brackets:
//
//   std::string id, selector, column, sep, dflt, bar;
//   RE2::FullMatch("CounterTable/Index=101/Value | 0", TableReference(),
//                  &id, &selector, &column, &sep, &dflt, &bar);
//
// CompilePatterns() builds all four at start-up; each accessor also builds
// its own pattern on first use. A pattern that does not compile stops the
// process (utils/builtin_pattern.h). The patterns are never destroyed and
// may be used from any thread.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_TABLES_TABLE_PATTERNS_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_TABLES_TABLE_PATTERNS_H_

#include <re2/re2.h>

namespace tallyjet::snmpcollector::tables {

// Builds the four patterns below.
void CompilePatterns();

// A whole table definition with an id. Groups: the table id; all column
// definitions as one text (split it with ColumnDefinition).
const RE2& TableDefinition();

// A whole table definition without an id: "<table A={.1.2}B={.1.3}>". No
// groups.
const RE2& TableDefinitionWithoutID();

// One column definition, "Name = {.1.3.6}". Groups: the column name; the
// object identifier (with or without its leading dot).
const RE2& ColumnDefinition();

// The inside of a table reference. Groups: the table id; the row selector
// (which may hold an escaped slash, "\/"); the column name; the separator
// (a possibly empty run of "/" and "|"); the default; a trailing bar.
const RE2& TableReference();

}  // namespace tallyjet::snmpcollector::tables

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_TABLES_TABLE_PATTERNS_H_
