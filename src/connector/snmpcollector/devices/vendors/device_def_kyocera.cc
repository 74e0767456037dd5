// Kyocera: the "device_def_kyocera" definition. Totals come from the
// per-function page counters; the colour split from the output counter
// table by colour mode. A3 and ledger pages count twice in the device's
// totals, so half of them is taken off.

#include "connector/snmpcollector/devices/builtin_device_defs.h"

namespace tallyjet::snmpcollector::devices {

// With 500 prints, 300 copies, 20 fax pages, 40 counted for A3 and 20 for ledger, Total is 820 -
// (40 + 20) / 2 = 790 and Large is 30. Color and Grayscale take off half of their own media
// columns in the same way. Print and Copy read their counters without this correction, so their
// totals can add up to more than TotalOutput.Total on a device that has used large paper. The
// parentheses matter: without them only the ledger count would be halved.
DeviceDef KyoceraDeviceDef() {
  // SNMPTable holds two strings, and the comma after the first closing bracket is what separates
  // the tables. Rows are picked by the text in their Size or ColorMode column, such as "A3" or
  // "Full Color", so those selectors must match what the device reports. Mono Color pages belong
  // to neither Color nor Grayscale; they appear only in the "Single Color" vendor rows, so Color
  // and Grayscale need not add up to Total.
  return DeviceDef{
      .Name = "device_def_kyocera",
      .Make = "(?i)Kyocera",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"MediaCounter\""
                      "Size       = {.1.3.6.1.4.1.1347.42.2.1.1.1.2}"
                      "Total      = {.1.3.6.1.4.1.1347.42.2.1.1.1.6}"
                      "Monochrome = {.1.3.6.1.4.1.1347.42.2.1.1.1.7}"
                      "Color      = {.1.3.6.1.4.1.1347.42.2.1.1.1.8}"
                      "MonoColor  = {.1.3.6.1.4.1.1347.42.2.1.1.1.9}>",
                      "<table id=\"OutputCounter\""
                      "ColorMode = {.1.3.6.1.4.1.1347.42.2.2.1.1.2}"
                      "Print     = {.1.3.6.1.4.1.1347.42.3.1.2.1.1.1}"
                      "Copy      = {.1.3.6.1.4.1.1347.42.3.1.2.1.1.2}"
                      "Fax       = {.1.3.6.1.4.1.1347.42.3.1.2.1.1.4}>",
                  },
              .TotalOutput =
                  {
                      .Total =
                          "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1} "
                          "+{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2} "
                          "+{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4} "
                          "-(  [MediaCounter/Size=A3/Total | 0] "
                          "+  [MediaCounter/Size=Ledger/Total | 0]) / 2",
                      .Color =
                          "[OutputCounter/ColorMode=Full Color/Print] "
                          "+[OutputCounter/ColorMode=Full Color/Copy | 0] "
                          "+[OutputCounter/ColorMode=Full Color/Fax | 0] "
                          "-(  [MediaCounter/Size=A3/Color | 0] "
                          "+  [MediaCounter/Size=Ledger/Color | 0]) / 2",
                      .Grayscale =
                          "[OutputCounter/ColorMode=Monochrome/Print] "
                          "+[OutputCounter/ColorMode=Monochrome/Copy | 0] "
                          "+[OutputCounter/ColorMode=Monochrome/Fax | 0] "
                          "-(  [MediaCounter/Size=A3/Monochrome | 0] "
                          "+  [MediaCounter/Size=Ledger/Monochrome | 0]) / 2",
                      .Duplex =
                          "{.1.3.6.1.4.1.1347.42.2.5.1.1.1.1 | 0} "
                          "+{.1.3.6.1.4.1.1347.42.2.5.1.1.2.1 | 0}",
                      .Large =
                          "(  [MediaCounter/Size=A3/Total | 0] "
                          "+  [MediaCounter/Size=Ledger/Total | 0]) / 2",
                      .Vendor =
                          {
                              {"Single Color", kPages,
                               "[OutputCounter/ColorMode=Mono Color/Print | 0] "
                               "+[OutputCounter/ColorMode=Mono Color/Copy | 0] "
                               "+[OutputCounter/ColorMode=Mono Color/Fax | 0]"},
                          },
                  },
              .Print =
                  {
                      .Total = "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.1}",
                      .Color = "[OutputCounter/ColorMode=Full Color/Print]",
                      .Grayscale = "[OutputCounter/ColorMode=Monochrome/Print]",
                      .Vendor =
                          {
                              {"Single Color", kPages,
                               "[OutputCounter/ColorMode=Mono Color/Print]"},
                          },
                  },
              .Copy =
                  {
                      .Total = "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.2}",
                      .Color = "[OutputCounter/ColorMode=Full Color/Copy]",
                      .Grayscale = "[OutputCounter/ColorMode=Monochrome/Copy]",
                      .Vendor =
                          {
                              {"Single Color", kPages,
                               "[OutputCounter/ColorMode=Mono Color/Copy]"},
                          },
                  },
              .Scan =
                  {
                      .Total = "{.1.3.6.1.4.1.1347.42.3.1.4.1.1.1}",
                  },
              .FaxSent =
                  {
                      .Total = "{.1.3.6.1.4.1.1347.42.3.1.1.1.1.4}",
                  },
          },
      .Info =
          {
              .FirmwareMib = ".1.3.6.1.4.1.1347.42.5.4.1.5.1",
              .MemorySizeKb = ".1.3.6.1.4.1.1347.43.5.1.1.11.1",
          },
  };
}

}  // namespace tallyjet::snmpcollector::devices
