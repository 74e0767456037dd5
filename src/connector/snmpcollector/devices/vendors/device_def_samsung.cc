// Samsung: the "device_def_samsung" definition, read from the usage counter
// table. Its rows are chosen by Function (1 print, 2 copy, 6 report), Type
// (5 usage on regular sizes, 20 usage on large sizes), Simplex_Duplex
// (1 simplex, 2 duplex) and Color_Mono (1 colour, 3 mono); the device counts
// pages, so duplex counts are taken as they are.

#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

// Builds a definition whose formulas slice one SNMP usage table along four selector columns. The
// total, print and copy groups use the same pattern: sum the Type 5 and Type 20 rows for the
// functions concerned, adding a Color_Mono or Simplex_Duplex condition for the narrower figures.
// The total covers functions 1, 2 and 6, while print and copy take 1 and 2 alone; the report
// function shows up separately only in the closing Vendor list. The function returns a new value
// on each call and shares no state.
DeviceDef SamsungDeviceDef() {
  // The five column OIDs share one prefix and one trailing index part, 1, and differ only in the
  // column number between them: 2, 3, 5, 6 and 7. Keep the prefix and the trailing part the same
  // in all five when changing them, because a selector and its Value must come from the same row.
  // The labels before the braces are the names used in the formulas, and conditions separated by
  // commas must hold together: Function=2,Type=20,Color_Mono=1 asks for colour copies on large
  // sizes.
  return DeviceDef{
      .Name = "device_def_samsung",
      .Make = "(?i)Samsung",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"CounterTable\""
                      "Function={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.2.1}"
                      "Type={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.3.1}"
                      "Simplex_Duplex={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.5.1}"
                      "Color_Mono={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.6.1}"
                      "Value={.1.3.6.1.4.1.236.11.5.11.53.11.2.1.7.1}>",
                  },
              .TotalOutput =
                  {
                      .Total =
                          "[CounterTable/Function=1,Type=5/Value | 0] "
                          "+[CounterTable/Function=1,Type=20/Value | 0] "
                          "+[CounterTable/Function=2,Type=5/Value | 0] "
                          "+[CounterTable/Function=2,Type=20/Value | 0] "
                          "+[CounterTable/Function=6,Type=5/Value | 0] "
                          "+[CounterTable/Function=6,Type=20/Value | 0]",
                      .Color =
                          "[CounterTable/Function=1,Type=5,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=1,Type=20,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=2,Type=5,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=2,Type=20,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=6,Type=5,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=6,Type=20,Color_Mono=1/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Function=1,Type=5,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=1,Type=20,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=2,Type=5,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=2,Type=20,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=6,Type=5,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=6,Type=20,Color_Mono=3/Value | 0]",
                      .Duplex =
                          "[CounterTable/Function=1,Type=5,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=1,Type=20,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=2,Type=5,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=2,Type=20,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=6,Type=5,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=6,Type=20,Simplex_Duplex=2/Value | 0]",
                      .Large =
                          "[CounterTable/Function=1,Type=20/Value | 0] "
                          "+[CounterTable/Function=2,Type=20/Value | 0] "
                          "+[CounterTable/Function=6,Type=20/Value | 0]",
                      .Vendor =
                          {
                              {"Large Page Usage: Color Simplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0] "
                               "+[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0] "
                               "+[CounterTable/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
                              {"Large Page Usage: Color Duplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0] "
                               "+[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0] "
                               "+[CounterTable/Function=6,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
                              {"Large Page Usage: Mono Simplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0] "
                               "+[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0] "
                               "+[CounterTable/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
                              {"Large Page Usage: Mono Duplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0] "
                               "+[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0] "
                               "+[CounterTable/Function=6,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
                          },
                  },
              .Print =
                  {
                      .Total =
                          "[CounterTable/Function=1,Type=5/Value | 0] "
                          "+[CounterTable/Function=1,Type=20/Value | 0]",
                      .Color =
                          "[CounterTable/Function=1,Type=5,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=1,Type=20,Color_Mono=1/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Function=1,Type=5,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=1,Type=20,Color_Mono=3/Value | 0]",
                      .Duplex =
                          "[CounterTable/Function=1,Type=5,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=1,Type=20,Simplex_Duplex=2/Value | 0]",
                      .Large =
                          "[CounterTable/Function=1,Type=20/Value | 0]",
                      .Vendor =
                          {
                              {"Large Page Usage: Color Simplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
                              {"Large Page Usage: Color Duplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
                              {"Large Page Usage: Mono Simplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
                              {"Large Page Usage: Mono Duplex", kPages,
                               "[CounterTable/Function=1,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
                          },
                  },
              .Copy =
                  {
                      .Total =
                          "[CounterTable/Function=2,Type=5/Value | 0] "
                          "+[CounterTable/Function=2,Type=20/Value | 0]",
                      .Color =
                          "[CounterTable/Function=2,Type=5,Color_Mono=1/Value | 0] "
                          "+[CounterTable/Function=2,Type=20,Color_Mono=1/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Function=2,Type=5,Color_Mono=3/Value | 0] "
                          "+[CounterTable/Function=2,Type=20,Color_Mono=3/Value | 0]",
                      .Duplex =
                          "[CounterTable/Function=2,Type=5,Simplex_Duplex=2/Value | 0] "
                          "+[CounterTable/Function=2,Type=20,Simplex_Duplex=2/Value | 0]",
                      .Large =
                          "[CounterTable/Function=2,Type=20/Value | 0]",
                      .Vendor =
                          {
                              {"Large Page Usage: Color Simplex", kPages,
                               "[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=1/Value | 0]"},
                              {"Large Page Usage: Color Duplex", kPages,
                               "[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=1/Value | 0]"},
                              {"Large Page Usage: Mono Simplex", kPages,
                               "[CounterTable/Function=2,Type=20,Simplex_Duplex=1,Color_Mono=3/Value | 0]"},
                              {"Large Page Usage: Mono Duplex", kPages,
                               "[CounterTable/Function=2,Type=20,Simplex_Duplex=2,Color_Mono=3/Value | 0]"},
                          },
                  },
              .Vendor =
                  {
                      {"Total Usage: Report Mono Simplex", kPages,
                       "[CounterTable/Function=6,Type=5,Simplex_Duplex=1,Color_Mono=3/Value]"},
                      {"Total Usage: Report Mono Duplex", kPages,
                       "[CounterTable/Function=6,Type=5,Simplex_Duplex=2,Color_Mono=3/Value]"},
                      {"Total Usage: Report Color Simplex", kPages,
                       "[CounterTable/Function=6,Type=5,Simplex_Duplex=1,Color_Mono=1/Value]"},
                      {"Total Usage: Report Color Duplex", kPages,
                       "[CounterTable/Function=6,Type=5,Simplex_Duplex=2,Color_Mono=1/Value]"},
                      {"Total Usage: Report Total Impressions", kPages,
                       "[CounterTable/Function=6,Type=5/Value]"},
                      {"Large Page Usage: Report Mono Simplex", kPages,
                       "[CounterTable/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=3/Value]"},
                      {"Large Page Usage: Report Mono Duplex", kPages,
                       "[CounterTable/Function=6,Type=20,Simplex_Duplex=2,Color_Mono=3/Value]"},
                      {"Large Page Usage: Report Color Simplex", kPages,
                       "[CounterTable/Function=6,Type=20,Simplex_Duplex=1,Color_Mono=1/Value]"},
                      {"Large Page Usage: Report Color Duplex", kPages,
                       "[CounterTable/Function=6,Type=20,Simplex_Duplex=2,Color_Mono=1/Value]"},
                      {"Large Page Usage: Report Total Impressions", kPages,
                       "[CounterTable/Function=6,Type=20/Value]"},
                  },
          },
      .Info =
          {
              .MemorySizeKb = ".1.3.6.1.2.1.25.2.2.0",
          },
  };
}

}  // namespace tallyjet::snmpcollector::devices
