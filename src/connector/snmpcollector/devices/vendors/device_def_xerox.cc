// Xerox, Fuji Xerox and Dell: the "device_def_xerox" definition, read from
// the general counter table, whose rows carry the counter's name as the
// device shows it ("Black Printed Sheets", "Fax Images Sent", ...), and the
// probe that finds that table.

#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "connector/snmpcollector/devices/vendor_lookup.h"
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::snmpcollector::devices {

// Builds a definition that reads named counters from one SNMP table and pairs it with a check run
// against a live device. The formulas select rows by CounterName, either by literal text or by a
// pattern, and combine them into impressions, sheets, scans and faxes. The check, xeroxVerifyFunc,
// is stored in the definition as a function and does its work through a fixed probe on an instance
// of the same name column. The formulas and the probe thus depend on the same table, and a change
// of its OID has to reach both.
DeviceDef XeroxDeviceDef() {
  // Impressions and sheets are separate counters here. Total reads one "Total Impressions" row and
  // is not computed from Color and Grayscale, whereas Sheets and Duplex are sums of the print and
  // copy rows. Two sided rows count sheets, so the bracketed sum is doubled: 10 black and 4 colour
  // printed with 3 black and 1 colour copied give (10 + 4 + 3 + 1) * 2 = 36. Print.Duplex is then
  // 28 and Copy.Duplex 8, which add up to the same 36. Without the brackets only the last term
  // would be doubled.
  return DeviceDef{
      .Name = "device_def_xerox",
      .Make = "(?i)Xerox|Fuji Xerox|Dell",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"GeneralTable\""
                      "CounterName={.1.3.6.1.4.1.253.8.53.13.2.1.8}"
                      "Value={.1.3.6.1.4.1.253.8.53.13.2.1.6}>",
                  },
              .TotalOutput =
                  {
                      .Total = "[GeneralTable/CounterName=Total Impressions/Value]",
                      .Color = "[GeneralTable/CounterName=Color Impressions/Value | 0]",
                      // Some models pad the name with spaces.
                      .Grayscale =
                          "[GeneralTable/CounterName=matches(Black Impressions\\s*)/Value]",
                      .Duplex =
                          "(        [GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value] "
                          "+        [GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value | 0] "
                          "+        [GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value | 0] "
                          "+        [GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value | 0]    ) * 2",
                      .Large =
                          "[GeneralTable/CounterName=Black Large Impressions/Value | 0] "
                          "+[GeneralTable/CounterName=Color Large Impressions/Value | 0]",
                      .Sheets =
                          "[GeneralTable/CounterName=Black Printed Sheets/Value] "
                          "+[GeneralTable/CounterName=Color Printed Sheets/Value | 0] "
                          "+[GeneralTable/CounterName=Black Copied Sheets/Value | 0] "
                          "+[GeneralTable/CounterName=Color Copied Sheets/Value | 0]",
                      // The "+" in the device's name of the level 1 counter
                      // is matched by "." so that the expression holds no
                      // operator inside a reference.
                      .Vendor =
                          {
                              {"Power On Impressions", kPages,
                               "[GeneralTable/CounterName=Power On Impressions/Value | 0]"},
                              {"Black + Color Level 1 Impressions", kPages,
                               "[GeneralTable/CounterName=matches(Black . Color Level 1 Impressions)/Value | 0]"},
                              {"Color Level 2 Impressions", kPages,
                               "[GeneralTable/CounterName=Color Level 2 Impressions/Value | 0]"},
                              {"Color Level 3 Impressions", kPages,
                               "[GeneralTable/CounterName=Color Level 3 Impressions/Value | 0]"},
                              {"Stored Image Printed Impressions", kPages,
                               "[GeneralTable/CounterName=Stored Image Printed Impressions/Value | 0]"},
                              {"Black Stored Image Printed Impressions", kPages,
                               "[GeneralTable/CounterName=Black Stored Image Printed Impressions/Value | 0]"},
                              {"Color Stored Image Printed Impressions", kPages,
                               "[GeneralTable/CounterName=Color Stored Image Printed Impressions/Value | 0]"},
                          },
                  },
              .Print =
                  {
                      .Total =
                          "[GeneralTable/CounterName=Black Printed Impressions/Value] "
                          "+[GeneralTable/CounterName=Color Printed Impressions/Value | 0]",
                      .Color = "[GeneralTable/CounterName=Color Printed Impressions/Value | 0]",
                      .Grayscale = "[GeneralTable/CounterName=Black Printed Impressions/Value]",
                      .Duplex =
                          "(  [GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value] "
                          "+  [GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value | 0]) * 2",
                      .Sheets =
                          "[GeneralTable/CounterName=Black Printed Sheets/Value] "
                          "+[GeneralTable/CounterName=Color Printed Sheets/Value | 0]",
                      .Vendor =
                          {
                              {"Black Printed Sheets", kSheets,
                               "[GeneralTable/CounterName=Black Printed Sheets/Value]"},
                              {"Color Printed Sheets", kSheets,
                               "[GeneralTable/CounterName=Color Printed Sheets/Value | 0]"},
                              {"Black Printed 2 Sided Sheets", kSheets,
                               "[GeneralTable/CounterName=Black Printed 2 Sided Sheets/Value]"},
                              {"Color Printed 2 Sided Sheets", kSheets,
                               "[GeneralTable/CounterName=Color Printed 2 Sided Sheets/Value | 0]"},
                          },
                  },
              .Copy =
                  {
                      .Total =
                          "[GeneralTable/CounterName=Black Copied Impressions/Value | 0] "
                          "+[GeneralTable/CounterName=Color Copied Impressions/Value | 0]",
                      .Color = "[GeneralTable/CounterName=Color Copied Impressions/Value | 0]",
                      .Grayscale = "[GeneralTable/CounterName=Black Copied Impressions/Value | 0]",
                      .Duplex =
                          "(  [GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value | 0] "
                          "+  [GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value | 0]) * 2",
                      .Sheets =
                          "[GeneralTable/CounterName=Black Copied Sheets/Value | 0] "
                          "+[GeneralTable/CounterName=Color Copied Sheets/Value | 0]",
                      .Vendor =
                          {
                              {"Black Copied Sheets", kSheets,
                               "[GeneralTable/CounterName=Black Copied Sheets/Value | 0]"},
                              {"Color Copied Sheets", kSheets,
                               "[GeneralTable/CounterName=Color Copied Sheets/Value | 0]"},
                              {"Black Copied 2 Sided Sheets", kSheets,
                               "[GeneralTable/CounterName=Black Copied 2 Sided Sheets/Value | 0]"},
                              {"Color Copied 2 Sided Sheets", kSheets,
                               "[GeneralTable/CounterName=Color Copied 2 Sided Sheets/Value | 0]"},
                          },
                  },
              .Scan =
                  {
                      .Total =
                          "[GeneralTable/CounterName=E-mail Images Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Network Scanning Images Sent/Value | 0]",
                      .Vendor =
                          {
                              {"E-mail Images Sent", kPages,
                               "[GeneralTable/CounterName=E-mail Images Sent/Value | 0]"},
                              {"Network Scanning Images Sent", kPages,
                               "[GeneralTable/CounterName=Network Scanning Images Sent/Value | 0]"},
                          },
                  },
              .FaxSent =
                  {
                      .Total =
                          "[GeneralTable/CounterName=Fax Pages Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Embedded Fax Pages Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Internet Fax Pages Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Server Fax Pages Sent/Value | 0]",
                      .Jobs =
                          "[GeneralTable/CounterName=Fax Images Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Embedded Fax Images Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Internet Fax Images Sent/Value | 0] "
                          "+[GeneralTable/CounterName=Server Fax Images Sent/Value | 0]",
                      .Vendor =
                          {
                              {"Fax Images Sent", kJobs,
                               "[GeneralTable/CounterName=Fax Images Sent/Value | 0]"},
                              {"Internet Fax Images Sent", kJobs,
                               "[GeneralTable/CounterName=Internet Fax Images Sent/Value | 0]"},
                          },
                  },
          },
      .Info =
          {
              .ModelName = "{split(.1.3.6.1.2.1.25.3.2.1.3.1,\";\")}",
              .MemorySizeKb = ".1.3.6.1.2.1.25.2.2.0",
          },
      .VerifyFunc = xeroxVerifyFunc,
  };
}

// An instance of the general table's CounterName column.
constexpr snmp::Asn1BER kXeroxAbsent[] = {snmp::Asn1BER::kNoSuchObject};
// Pairs the OID to ask for with the list of answer types that goes with it. The OID is the table's
// CounterName column, ending in 8, followed by the row index 1.20.1, so it names one cell and not
// the whole column. The list holds only noSuchObject; noSuchInstance, SNMP's answer when the
// object exists but this row does not, is a different tag and is not in it. The array has to be
// declared first because this initializer names it. Both constants are private to this source
// file.
constexpr TypeProbe kXeroxProbe{".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1",
                                kXeroxAbsent};

// Runs the probe over the caller's own SNMP handle and returns the outcome of VerifyByType
// unchanged, so an error in the Result reaches the caller as it is and is not turned into false.
// XeroxDeviceDef names this function before its body appears, so it relies on an earlier
// declaration from the included headers; the name and signature here must keep matching that one.
// The function holds no state, and a change in what counts as a match belongs in kXeroxProbe or
// its type list.
Result<bool> xeroxVerifyFunc(snmp::SnmpHandle& handle) {
  return VerifyByType(handle, kXeroxProbe);
}

}  // namespace tallyjet::snmpcollector::devices
