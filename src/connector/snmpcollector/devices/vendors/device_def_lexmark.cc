// Lexmark: two definitions and the probe that tells them apart.
// "device_def_lexmark_basic" reads the flat page counters every Lexmark
// printer has; "device_def_lexmark_standard" reads the counter tables of
// newer models (paper counts by type and unit, scan counts, job sizes),
// which lexmarkVerifyFunc looks for.

#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "connector/snmpcollector/devices/vendor_lookup.h"
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::snmpcollector::devices {
namespace {

// Both definitions read the device information from the same objects.
InfoDef LexmarkInfo() {
  // Both Lexmark definitions call this, so a change here affects both. ModelName is an expression
  // in braces that converts its object with string(), whereas FirmwareMib and MemorySizeKb are
  // bare object identifiers. The memory size comes from the standard Host Resources MIB, which
  // reports it in kilobytes, in line with the field's unit.
  return InfoDef{
      .ModelName = "{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}",
      .FirmwareMib = ".1.3.6.1.4.1.641.6.3.3.1.7.1.3",
      .MemorySizeKb = ".1.3.6.1.2.1.25.2.2.0",
  };
}

}  // namespace

// Counters under .1.3.6.1.4.1.641.2.1.5: 1 media picked, 2 mono sides,
// 3 colour sides, 7 and 8 mono and colour copy sides, 9 received fax
// sides, 10 and 11 mono and colour fax sides sent.
DeviceDef LexmarkBasicDeviceDef() {
  // The device counts sides for all functions together, so Print is what remains after copies and
  // received faxes. With 1000 mono and 200 colour sides, 100 mono and 50 colour copies and 30
  // received fax sides, Total is 1200 and Print.Total is 1200 - 150 - 30 = 1020. Print.Color is
  // 150 and Print.Grayscale 870, because the fax sides are taken from mono only; keep that in step
  // with Print.Total or the two no longer add up. Mono sides are read without a fallback, colour
  // sides with | 0.
  return DeviceDef{
      .Name = "device_def_lexmark_basic",
      .Make = "(?i)Lexmark",
      .Counters =
          {
              .TotalOutput =
                  {
                      .Total =
                          "{.1.3.6.1.4.1.641.2.1.5.2.0} "
                          "+{.1.3.6.1.4.1.641.2.1.5.3.0 | 0}",
                      .Color = "{.1.3.6.1.4.1.641.2.1.5.3.0 | 0}",
                      .Grayscale = "{.1.3.6.1.4.1.641.2.1.5.2.0}",
                      .Vendor =
                          {
                              {"Media Picked Sheets", kSheets,
                               "{.1.3.6.1.4.1.641.2.1.5.1.0}"},
                          },
                  },
              .Print =
                  {
                      .Total =
                          "(    {.1.3.6.1.4.1.641.2.1.5.2.0} "
                          "+    {.1.3.6.1.4.1.641.2.1.5.3.0 | 0}) "
                          "-(    {.1.3.6.1.4.1.641.2.1.5.7.0 | 0} "
                          "+    {.1.3.6.1.4.1.641.2.1.5.8.0 | 0}) "
                          "-{.1.3.6.1.4.1.641.2.1.5.9.0 | 0}",
                      .Color =
                          "{.1.3.6.1.4.1.641.2.1.5.3.0 | 0} "
                          "-{.1.3.6.1.4.1.641.2.1.5.8.0 | 0}",
                      .Grayscale =
                          "{.1.3.6.1.4.1.641.2.1.5.2.0} "
                          "-{.1.3.6.1.4.1.641.2.1.5.7.0 | 0} "
                          "-{.1.3.6.1.4.1.641.2.1.5.9.0 | 0}",
                  },
              .Copy =
                  {
                      .Total =
                          "{.1.3.6.1.4.1.641.2.1.5.7.0 | 0} "
                          "+{.1.3.6.1.4.1.641.2.1.5.8.0 | 0}",
                      .Color = "{.1.3.6.1.4.1.641.2.1.5.8.0 | 0}",
                      .Grayscale = "{.1.3.6.1.4.1.641.2.1.5.7.0 | 0}",
                  },
              .FaxSent =
                  {
                      .Total =
                          "{.1.3.6.1.4.1.641.2.1.5.10.0 | 0} "
                          "+{.1.3.6.1.4.1.641.2.1.5.11.0 | 0}",
                      .Vendor =
                          {
                              {"Color Fax", kPages,
                               "{.1.3.6.1.4.1.641.2.1.5.11.0 | 0}"},
                          },
                  },
          },
      .Info = LexmarkInfo(),
  };
}

// PaperCount rows are chosen by Type and Unit (4 sides, 5 sheets): types
// 17 and 18 mono and colour prints, 33 and 34 mono and colour copies, 65 and
// 66 further mono prints and copies, 16 and 32 print and copy sheets.
DeviceDef LexmarkStandardDeviceDef() {
  // TotalOutput adds the side counts of Print (65, 17, 18) and Copy (66, 33, 34), so a type added
  // to one of those belongs in the total too. Duplex is derived: sides less sheets is the number
  // of sheets printed on both sides, and each has two pages. 100 sides on 70 sheets give (100 -
  // 70) * 2 = 60 duplex pages, leaving 40 simplex ones. Copy types carry | 0 in TotalOutput, so
  // that its total does not require the copy rows, while type 17 is read without a fallback.
  return DeviceDef{
      .Name = "device_def_lexmark_standard",
      .Make = "(?i)Lexmark",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"GeneralCount\""
                      "Type={1.3.6.1.4.1.641.6.4.1.1.1.2.1}"
                      "Units={1.3.6.1.4.1.641.6.4.1.1.1.3.1}"
                      "Value={1.3.6.1.4.1.641.6.4.1.1.1.4.1}>",
                      "<table id=\"PaperCount\""
                      "Type={.1.3.6.1.4.1.641.6.4.2.1.1.2.1}"
                      "Unit={.1.3.6.1.4.1.641.6.4.2.1.1.3.1}"
                      "Value={.1.3.6.1.4.1.641.6.4.2.1.1.4.1}>",
                      "<table id=\"ScanCount\""
                      "ScanType={.1.3.6.1.4.1.641.6.4.3.1.1.2.1}"
                      "PaperSize={.1.3.6.1.4.1.641.6.4.3.1.1.3.1}"
                      "Sides={.1.3.6.1.4.1.641.6.4.3.1.1.4.1}"
                      "Sheets={.1.3.6.1.4.1.641.6.4.3.1.1.5.1}>",
                      "<table id=\"JobSizeCount\""
                      "NumPageMin={.1.3.6.1.4.1.641.6.4.2.5.1.2.1}"
                      "Jobs={.1.3.6.1.4.1.641.6.4.2.5.1.5.1}>",
                  },
              .TotalOutput =
                  {
                      .Total =
                          "[PaperCount/Type=65,Unit=4/Value | 0] "
                          "+[PaperCount/Type=66,Unit=4/Value | 0] "
                          "+[PaperCount/Type=17,Unit=4/Value] "
                          "+[PaperCount/Type=33,Unit=4/Value | 0] "
                          "+[PaperCount/Type=18,Unit=4/Value | 0] "
                          "+[PaperCount/Type=34,Unit=4/Value | 0]",
                      .Color =
                          "[PaperCount/Type=18,Unit=4/Value | 0] "
                          "+[PaperCount/Type=34,Unit=4/Value | 0]",
                      .Grayscale =
                          "[PaperCount/Type=65,Unit=4/Value | 0] "
                          "+[PaperCount/Type=66,Unit=4/Value | 0] "
                          "+[PaperCount/Type=17,Unit=4/Value] "
                          "+[PaperCount/Type=33,Unit=4/Value | 0]",
                      .Duplex =
                          "(  [PaperCount/Type=65,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=66,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=17,Unit=4/Value] "
                          "+  [PaperCount/Type=33,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=18,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=34,Unit=4/Value | 0] "
                          "-  [PaperCount/Type=16,Unit=5/Value] "
                          "-  [PaperCount/Type=32,Unit=5/Value | 0]) * 2",
                      .Sheets =
                          "[PaperCount/Type=16,Unit=5/Value] "
                          "+[PaperCount/Type=32,Unit=5/Value | 0]",
                      .Jobs = "[JobSizeCount/NumPageMin=*/Jobs]",
                      .Vendor =
                          {
                              {"USB Direct Jobs", kJobs,
                               "[PaperCount/Type=6,Unit=4/Value]"},
                          },
                  },
              .Print =
                  {
                      .Total =
                          "[PaperCount/Type=65,Unit=4/Value | 0] "
                          "+[PaperCount/Type=17,Unit=4/Value] "
                          "+[PaperCount/Type=18,Unit=4/Value | 0]",
                      .Color = "[PaperCount/Type=18,Unit=4/Value | 0]",
                      .Grayscale =
                          "[PaperCount/Type=65,Unit=4/Value | 0] "
                          "+[PaperCount/Type=17,Unit=4/Value]",
                      .Duplex =
                          "(  [PaperCount/Type=65,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=17,Unit=4/Value] "
                          "+  [PaperCount/Type=18,Unit=4/Value | 0] "
                          "-  [PaperCount/Type=16,Unit=5/Value]) * 2",
                      .Sheets = "[PaperCount/Type=16,Unit=5/Value]",
                  },
              .Copy =
                  {
                      .Total =
                          "[PaperCount/Type=66,Unit=4/Value | 0] "
                          "+[PaperCount/Type=33,Unit=4/Value] "
                          "+[PaperCount/Type=34,Unit=4/Value | 0]",
                      .Color = "[PaperCount/Type=34,Unit=4/Value | 0]",
                      .Grayscale =
                          "[PaperCount/Type=66,Unit=4/Value | 0] "
                          "+[PaperCount/Type=33,Unit=4/Value]",
                      .Duplex =
                          "(  [PaperCount/Type=66,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=33,Unit=4/Value | 0] "
                          "+  [PaperCount/Type=34,Unit=4/Value | 0] "
                          "-  [PaperCount/Type=32,Unit=5/Value | 0]) * 2",
                      .Sheets = "[PaperCount/Type=32,Unit=5/Value]",
                  },
              .Scan =
                  {
                      .Total =
                          "[ScanCount/ScanType=3/Sides | 0] "
                          "+[ScanCount/ScanType=255/Sides | 0] "
                          "+[ScanCount/ScanType=259/Sides | 0] "
                          "+[ScanCount/ScanType=771/Sides | 0]",
                  },
              .FaxSent =
                  {
                      .Total = "[GeneralCount/Type=96/Value]",
                      .Jobs = "[GeneralCount/Type=97/Value]",
                  },
              .Vendor =
                  {
                      {"USB Direct Insertions", kTimes,
                       "[GeneralCount/Type=128/Value]"},
                  },
          },
      .Info = LexmarkInfo(),
      .VerifyFunc = lexmarkVerifyFunc,
  };
}

// Row 1 of the GeneralCount table's Type column: present on the models
// that have the counter tables.
constexpr snmp::Asn1BER kLexmarkAbsent[] = {snmp::Asn1BER::kNoSuchObject};
// The object is the Type column that LexmarkStandardDeviceDef declares for GeneralCount, with row
// 1 appended, so the two must change together. Only kNoSuchObject counts as no. Other tags,
// kNoSuchInstance among them, answer yes, whereas kHpm277Probe treats kNoSuchInstance as no. The
// probe only views the array above, which must outlive it.
constexpr TypeProbe kLexmarkProbe{".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1",
                                  kLexmarkAbsent};

// Makes one Get and looks only at the type tag of the answer, not at its value. A request that
// fails, or a response without variables, returns an error instead of false, so a caller can tell
// an unreachable printer from an older model. Only the standard definition carries this function;
// the basic one has the same Make pattern and no VerifyFunc.
Result<bool> lexmarkVerifyFunc(snmp::SnmpHandle& handle) {
  return VerifyByType(handle, kLexmarkProbe);
}

}  // namespace tallyjet::snmpcollector::devices
