// The blocks and lines the tool prints for its reads, built as text. Pure
// functions; safe from any thread.
//
// The one-shot block (FormatOneShot) shows a read in the multi-line record
// form, with the values of one record aligned in one column:
//
//
//   Time: Mon Jan  2 15:04:05 UTC 2006
//
//   &main.statusEvent{
//       MibData: &snmpcollector.MibData{
//           DeviceStatus:      "running",
//           PrinterStatus:     "idle",
//           PrinterErrorState: {"lowPaper", "lowToner"},
//       },
//   }-------- ... (80 hyphens in all)
//
// The delta block (FormatDelta) lists what changed between two reads:
//
//   Delta Between:
//       Mon Jan  2 15:04:05 UTC 2006
//       Mon Jan  2 15:04:09 UTC 2006
//
//       MibData.DeviceStatus: "running" != "warning"
//       MibData.PrinterErrorState: [lowPaper lowToner] != [lowToner noToner]
//       MibData.PrinterErrorState: [lowPaper lowToner] != [lowToner noToner]
//
// An error-state difference always shows both lists whole, once for each
// entry of the difference listing that concerns them (see DiffStatusEvents).
// Equal reads give the first four lines only.
//
// The loop line (FormatLoopLine) shows one snapshot in literal form, on one
// line that ends in a blank and a line feed:
//
//   status: Mon Jan  2 15:04:05 UTC 2006, &snmpcollector.MibData{
//   DeviceStatus:"running", PrinterStatus:"idle",
//   PrinterErrorState:[]string{"lowToner"}}
//
// Texts are quoted with Quote() (utils/quote.h) wherever they print quoted.
#ifndef TALLYJET_CONNECTOR_CMD_TEST_STATUS_RECORD_FORMAT_H_
#define TALLYJET_CONNECTOR_CMD_TEST_STATUS_RECORD_FORMAT_H_

#include <string>
#include <vector>

#include "connector/cmd/test-status/status_read.h"
#include "connector/snmpcollector/mib_data.h"

namespace tallyjet::test_status {

// The multi-line record form of `se`: seven lines, no line feed after the
// closing brace.
std::string FormatRecord(const statusEvent& se);

// An empty line, "Time: <time>", an empty line, the record form, and a rule
// of 80 hyphens right after the record's closing brace, then a line feed.
std::string FormatOneShot(const statusRead& read);

// The difference listing of `p` against `n`, one entry per difference in
// field order: "MibData.DeviceStatus: \"a\" != \"b\"", likewise for
// PrinterStatus, and for the error-state lists one entry when their lengths
// differ, else one per position at which they differ. Every error-state
// entry contains "PrinterErrorState". Equal records give no entries.
std::vector<std::string> DiffStatusEvents(const statusEvent& p,
                                          const statusEvent& n);

// The delta block for the previous read `p` and the new read `n`.
std::string FormatDelta(const statusRead& p, const statusRead& n);

// "&snmpcollector.MibData{DeviceStatus:\"...\", PrinterStatus:\"...\",
// PrinterErrorState:[]string{...}}" on one line.
std::string MibDataLiteral(const snmpcollector::MibData& data);

// "status: <time>, <MibDataLiteral> \n".
std::string FormatLoopLine(const std::string& time,
                           const snmpcollector::MibData& data);

}  // namespace tallyjet::test_status

#endif  // TALLYJET_CONNECTOR_CMD_TEST_STATUS_RECORD_FORMAT_H_
