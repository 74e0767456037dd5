// Canon: the "device_def_canon" definition, read from Canon's counter table,
// whose rows carry Canon's counter numbers (101 Total 1, 112 Total
// (Black/Large), 122 Total (Full Color + Single Color/Large), 201 copies,
// 301 prints, ...).

#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

// Splits Canon's totals so that the parts add up: in TotalOutput, Color is counters 122 + 123 and
// Grayscale is counter 101 less those same two. With 101 = 1000, 122 = 50 and 123 = 250, Color is
// 300 and Grayscale 700. Copy follows the same scheme with 201 as total and 224 as colour, so 80
// copies with 30 in colour leave 50 in grayscale. A change to a colour term has to be made in the
// matching grayscale term too.
DeviceDef CanonDeviceDef() {
  // The adjacent literals in SNMPTable join into one string that describes one table; a comma
  // between them would split it into separate entries. The names declared there, CounterTable,
  // Index and Value, are the ones the bracketed expressions refer to, so they must be renamed
  // together. Designated initializers have to keep the order in which the struct declares its
  // members.
  return DeviceDef{
      .Name = "device_def_canon",
      .Make = "(?i)Canon",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"CounterTable\""
                      "Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}"
                      "Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>",
                  },
              .TotalOutput =
                  {
                      .Total = "[CounterTable/Index=101/Value]",
                      .Color =
                          "[CounterTable/Index=122/Value | 0] "
                          "+[CounterTable/Index=123/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Index=101/Value] "
                          "-[CounterTable/Index=122/Value | 0] "
                          "-[CounterTable/Index=123/Value | 0]",
                      .Large = "[CounterTable/Index=103/Value | 0]",
                      .Vendor =
                          {
                              {"Total 1 (Black/Small)", kPages,
                               "[CounterTable/Index=113/Value | 0]"},
                              {"Total 1 (Black/Large)", kPages,
                               "[CounterTable/Index=112/Value | 0]"},
                              {"Total 1 (Full Color + Single Color/Large)",
                               kPages, "[CounterTable/Index=122/Value | 0]"},
                              {"Total 1 (Full Color + Single Color/Small)",
                               kPages, "[CounterTable/Index=123/Value | 0]"},
                              {"Total 1 (2-Sided)", kSheets,
                               "[CounterTable/Index=114/Value | 0]"},
                          },
                  },
              .Print =
                  {
                      .Total = "[CounterTable/Index=301/Value]",
                      .Color = "[CounterTable/Index=324/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Index=301/Value] "
                          "-[CounterTable/Index=324/Value]",
                      .Large = "[CounterTable/Index=303/Value | 0]",
                  },
              .Copy =
                  {
                      .Total = "[CounterTable/Index=201/Value]",
                      .Color = "[CounterTable/Index=224/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Index=201/Value] "
                          "-[CounterTable/Index=224/Value | 0]",
                      .Large = "[CounterTable/Index=203/Value | 0]",
                  },
          },
  };
}

}  // namespace tallyjet::snmpcollector::devices
