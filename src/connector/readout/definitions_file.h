// The definitions file: device definitions in JSON, loaded and checked before
// anything is read from the network (definitions_writer.h writes them in
// the same form).
//
//   Result<std::vector<Definition>> file = LoadDefinitionsFile("defs.json");
//   if (!file.ok()) { print file.error().message(); exit 2; }
//   std::vector<Definition> defs =
//       MergeDefinitions(std::move(*file), BuiltinDefinitions());
//
// The file is a JSON array of definitions:
//
//   {"name": "device_def_hp", "make": "(?i)HP", "model": "",
//    "tables": ["<table id=...>", ...],
//    "counters": {
//      "totalOutput": {"total": "...", "color": "...", "grayscale": "...",
//                      "duplex": "...", "large": "...", "sheets": "...",
//                      "jobs": "...",
//                      "vendor": [{"name": "...", "unit": "pages",
//                                  "expression": "..."}]},
//      "print": {...likewise...}, "copy": {...likewise...},
//      "scan": {"total", "color", "grayscale", "jobs", "vendor"},
//      "faxSent": {"total", "jobs", "vendor"},
//      "vendor": [...device-wide vendor counters...]},
//    "info": {"modelName": "...", "firmware": "...", "memorySizeKb": "...",
//             "serialNumber": "..."},
//    "probe": {"oid": "...", "noWhenTag": [128, 129]},
//    "supplyHook": "hpEnhanceSuppliesFunc"}
//
// Every key but "name" may be left out; an empty text is the same as a
// missing one (the counter or item is not provided, no supply hook). A vendor
// counter's "unit" is one of pages, sheets, jobs, times (pages when left
// out). A key the form does not have, a key given twice in one object, or a
// value of the wrong JSON type is an error, so that a typo cannot silently
// drop a counter.
//
// Every definition is checked as Compile (definition.h) checks it, and its
// name must be non-empty and not used by an earlier definition of the file.
// The first fault ends the load with one line:
//   "defs.json: definition \"acme\" (#2): counters.print.color: unexpected
//    ')' at 12"
// where #2 counts the definitions of the file from 1. Faults of the file as
// a whole have no definition part:
//   "defs.json: parse error at line 3, column 7: syntax error ..."
//   "defs.json: not a regular file"
// Control characters of the file's texts are written as \xNN, so the message
// stays one line.
//
// Pure functions, except LoadDefinitionsFile, which reads one file; all are
// safe from any thread.
#ifndef TALLYJET_CONNECTOR_READOUT_DEFINITIONS_FILE_H_
#define TALLYJET_CONNECTOR_READOUT_DEFINITIONS_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "connector/readout/definition.h"
#include "utils/result.h"

namespace tallyjet::readout {

// The largest definitions file that is read; the fourteen built-in
// definitions take about 60 KiB.
inline constexpr size_t kMaxDefinitionsFileBytes = size_t{16} << 20;

// Reads the file at `path` and parses it as ParseDefinitions does. A missing
// file, a directory, a FIFO or device, or a file larger than
// kMaxDefinitionsFileBytes is an error; none of them blocks.
Result<std::vector<Definition>> LoadDefinitionsFile(const std::string& path);

// Parses and checks the text of a definitions file; `path_for_messages`
// starts every error line. The definitions come back in file order, with
// their probes declarative (VerifyFunc null) and their hooks resolved.
Result<std::vector<Definition>> ParseDefinitions(
    std::string_view json, const std::string& path_for_messages);

// The definitions a device is matched against: `file_defs` in file order,
// then the `builtin` definitions whose names the file does not use. A file
// definition named like a built-in one thus takes its place.
std::vector<Definition> MergeDefinitions(
    std::vector<Definition> file_defs, const std::vector<Definition>& builtin);

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_DEFINITIONS_FILE_H_
