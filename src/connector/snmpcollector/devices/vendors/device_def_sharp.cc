// Sharp: the "device_def_sharp" definition, read from the counter table,
// whose rows carry the counter's name as the device shows it ("Black &
// White Total Count", "Scan to E-mail/FTP", ...).

#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

// Builds a definition that finds counters by their displayed text instead of by a numeric type.
// The formulas look up a row through its Name and read the Value beside it, then combine rows into
// total, print, copy and scan figures. Because the names are the keys, the formulas depend on the
// exact wording the device reports. Each call returns an independent value, which sets no device
// information and no verify function.
DeviceDef SharpDeviceDef() {
  // The name in a reference is data to match, so spaces, "&" and capitals have to stay as the
  // device reports them. A slash separates the parts of a reference, so the one inside
  // "E-mail/FTP" is escaped; the C++ literal needs "\\/" to yield "\/". Black and white rows are
  // read without "| 0", while the colour rows fall back to zero, which suits a mono device.
  return DeviceDef{
      .Name = "device_def_sharp",
      .Make = "(?i)SHARP",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"CounterTable\""
                      "Name={.1.3.6.1.4.1.2385.1.1.19.2.1.4}"
                      "Value={.1.3.6.1.4.1.2385.1.1.19.2.1.3}>",
                  },
              .TotalOutput =
                  {
                      .Total =
                          "[CounterTable/Name=Black & White Total Count/Value] "
                          "+[CounterTable/Name=Full Color Total Count/Value | 0] "
                          "+[CounterTable/Name=Single Color Total Count/Value | 0] "
                          "+[CounterTable/Name=Two Color Total Count/Value | 0]",
                      .Color = "[CounterTable/Name=Full Color Total Count/Value | 0]",
                      .Grayscale = "[CounterTable/Name=Black & White Total Count/Value]",
                      .Duplex = "[CounterTable/Name=Duplex/Value] * 2",
                      .Vendor =
                          {
                              {"Single Color", kPages,
                               "[CounterTable/Name=Single Color Total Count/Value | 0]"},
                              {"Two Color", kPages,
                               "[CounterTable/Name=Two Color Total Count/Value | 0]"},
                          },
                  },
              .Print =
                  {
                      .Total =
                          "[CounterTable/Name=Black & White Print Count/Value] "
                          "+[CounterTable/Name=Full Color Print Count/Value | 0]",
                      .Color = "[CounterTable/Name=Full Color Print Count/Value | 0]",
                      .Grayscale = "[CounterTable/Name=Black & White Print Count/Value]",
                  },
              .Copy =
                  {
                      .Total =
                          "[CounterTable/Name=Black & White Copy Count/Value] "
                          "+[CounterTable/Name=Full Color Copy Count/Value | 0] "
                          "+[CounterTable/Name=Single Color Copy Count/Value | 0] "
                          "+[CounterTable/Name=Two Color Copy Count/Value | 0]",
                      .Color = "[CounterTable/Name=Full Color Copy Count/Value | 0]",
                      .Grayscale = "[CounterTable/Name=Black & White Copy Count/Value]",
                      .Vendor =
                          {
                              {"Single Color", kPages,
                               "[CounterTable/Name=Single Color Copy Count/Value | 0]"},
                              {"Two Color", kPages,
                               "[CounterTable/Name=Two Color Copy Count/Value | 0]"},
                          },
                  },
              .Scan =
                  {
                      .Total =
                          "[CounterTable/Name=Scan to HDD/Value | 0] "
                          "+[CounterTable/Name=Scan to E-mail\\/FTP/Value | 0]",
                      .Color = "[CounterTable/Name=Full Color Scanner Count/Value | 0]",
                      .Grayscale = "[CounterTable/Name=Black & White Scanner Count/Value]",
                  },
          },
  };
}

}  // namespace tallyjet::snmpcollector::devices
