// The fixed texts the tool prints, as the end-to-end runs expect them, with
// time stamps masked as "<TIME>" (see MaskTimeStamps).
#ifndef TALLYJET_TESTS_E2E_TOOL_OUTPUT_H_
#define TALLYJET_TESTS_E2E_TOOL_OUTPUT_H_

#include <string>

namespace tallyjet::e2e {

// The first lines the tool prints in every mode.
inline constexpr char kBanner[] =
    "Tallyjet Status Test Tool \n"
    "Copyright (c) 2026 The Tallyjet authors. All rights reserved.\n";

// The option listing of the usage text and of the parser's usage block.
inline constexpr char kListing[] =
    "  -h\tshow usage\n"
    "  -loop\n"
    "    \t5s loop check for a hour\n"
    "  -q\tNon-interactive mode\n"
    "  -tjlog.dev\n"
    "    \tShortcut to enabled dev level flag\n"
    "  -tjlog.level string\n"
    "    \tFlag level (error, support, dev, none)\n"
    "  -v\tshow version\n";

inline constexpr char kPrompt[] =
    "Would you like to collect again and report delta? [y|n] ";

// The head of every delta block; equal reads give nothing more.
inline constexpr char kDeltaHead[] =
    "Delta Between:\n    <TIME>\n    <TIME>\n\n";

// The one-shot block of a read with these statuses; `list` is the
// error-state list as the record form shows it, e.g. {"lowPaper"}.
inline std::string OneShotBlock(const std::string& device,
                                const std::string& printer,
                                const std::string& list) {
  return "\nTime: <TIME>\n\n&main.statusEvent{\n"
         "    MibData: &snmpcollector.MibData{\n"
         "        DeviceStatus:      \"" +
         device +
         "\",\n"
         "        PrinterStatus:     \"" +
         printer +
         "\",\n"
         "        PrinterErrorState: " +
         list +
         ",\n"
         "    },\n"
         "}" +
         std::string(80, '-') + "\n";
}

}  // namespace tallyjet::e2e

#endif  // TALLYJET_TESTS_E2E_TOOL_OUTPUT_H_
