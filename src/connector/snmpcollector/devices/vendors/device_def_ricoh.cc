// Ricoh and its brands: the "device_def_ricoh" definition, read from the
// engine counter table, whose Type column holds Ricoh's counter types:
// 10 normalized total; 200-203 copies and 300-303 prints in black and white,
// single colour, two colour and full colour; 400 received faxes printed;
// 500 large pages; 601 and 602 black-and-white and colour scans, 603 faxes
// sent; 700 and 800 for the total; 1810-1820 duplex sheets by function.

#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

// Builds one value that ties a brand pattern to the SNMP columns and formulas giving a device's
// page counts. The table string names the columns to read, and each formula refers to that table
// by its id, picks a row by Type and takes the row's Value. The output groups (total, print, copy,
// scan, fax) are separate formulas over the same rows, so one row can feed several of them. Each
// call returns a fresh definition by value and keeps no state between calls.
DeviceDef RicohDeviceDef() {
  // The table id and the column labels Type and Value are the names the formulas use, so renaming
  // one means changing every reference to it. Adjacent string literals join into one string: the
  // table is a single entry, and a comma between its pieces would split it. In a formula, "| 0"
  // supplies zero when the row gives no value; references without it, such as Type=800 or
  // Type=300, have no such substitute. The total subtracts: with 1200 in row 800 and 50 in row 700
  // it is 1150.
  return DeviceDef{
      .Name = "device_def_ricoh",
      .Make = "(?i)RICOH|Savin|Nashuatec|Gestetner|infotec|Lanier",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"CounterTable\""
                      "Type={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.2}"
                      "Value={.1.3.6.1.4.1.367.3.2.1.2.19.5.1.9}>",
                  },
              .TotalOutput =
                  {
                      .Total =
                          "[CounterTable/Type=800/Value] "
                          "-[CounterTable/Type=700/Value | 0]",
                      .Color =
                          "[CounterTable/Type=203/Value | 0] "
                          "+[CounterTable/Type=303/Value | 0]",
                      .Grayscale =
                          "[CounterTable/Type=200/Value | 0] "
                          "+[CounterTable/Type=300/Value | 0] "
                          "+[CounterTable/Type=400/Value | 0]",
                      .Duplex = "[CounterTable/Type=1810/Value] * 2",
                      .Large = "[CounterTable/Type=500/Value | 0]",
                      .Vendor =
                          {
                              {"Total (Normalized)", kPages,
                               "[CounterTable/Type=10/Value]"},
                              {"Duplex (sheets)", kSheets,
                               "[CounterTable/Type=1810/Value]"},
                              {"Total Single Color", kPages,
                               "[CounterTable/Type=201/Value | 0] "
                               "+[CounterTable/Type=301/Value | 0]"},
                              {"Total Two-Color", kPages,
                               "[CounterTable/Type=202/Value | 0] "
                               "+[CounterTable/Type=302/Value | 0]"},
                          },
                  },
              .Print =
                  {
                      .Total =
                          "[CounterTable/Type=300/Value] "
                          "+[CounterTable/Type=301/Value | 0] "
                          "+[CounterTable/Type=302/Value | 0] "
                          "+[CounterTable/Type=303/Value | 0]",
                      .Color = "[CounterTable/Type=303/Value | 0]",
                      .Grayscale = "[CounterTable/Type=300/Value]",
                      .Duplex = "[CounterTable/Type=1812/Value | 0] * 2",
                      .Vendor =
                          {
                              {"Printer Single Color", kPages,
                               "[CounterTable/Type=301/Value | 0]"},
                              {"Printer Two-color", kPages,
                               "[CounterTable/Type=302/Value | 0]"},
                          },
                  },
              .Copy =
                  {
                      .Total =
                          "[CounterTable/Type=200/Value] "
                          "+[CounterTable/Type=201/Value | 0] "
                          "+[CounterTable/Type=202/Value | 0] "
                          "+[CounterTable/Type=203/Value | 0]",
                      .Color = "[CounterTable/Type=203/Value | 0]",
                      .Grayscale = "[CounterTable/Type=200/Value]",
                      .Duplex = "[CounterTable/Type=1811/Value | 0] * 2",
                      .Vendor =
                          {
                              {"Copy Single Color", kPages,
                               "[CounterTable/Type=201/Value | 0]"},
                              {"Copy Two-color", kPages,
                               "[CounterTable/Type=202/Value | 0]"},
                          },
                  },
              .Scan =
                  {
                      .Total =
                          "[CounterTable/Type=601/Value | 0] "
                          "+[CounterTable/Type=602/Value | 0]",
                      .Color = "[CounterTable/Type=602/Value | 0]",
                      .Grayscale = "[CounterTable/Type=601/Value | 0]",
                  },
              .FaxSent =
                  {
                      .Total = "[CounterTable/Type=603/Value | 0]",
                  },
              .Vendor =
                  {
                      {"Fax Received", kPages,
                       "[CounterTable/Type=400/Value | 0]"},
                      {"Duplex (Fax Received)", kPages,
                       "(  [CounterTable/Type=1814/Value | 0] "
                       "+  [CounterTable/Type=1820/Value]) * 2"},
                      {"Duplex (Storage)", kPages,
                       "[CounterTable/Type=1815/Value | 0] * 2"},
                      {"Duplex (Misc)", kPages,
                       "[CounterTable/Type=1816/Value | 0] * 2"},
                  },
          },
      .Info =
          {
              .FirmwareMib = ".1.3.6.1.4.1.367.3.2.1.1.1.2.0",
              .MemorySizeKb = ".1.3.6.1.2.1.25.2.2.0",
          },
  };
}

}  // namespace tallyjet::snmpcollector::devices
