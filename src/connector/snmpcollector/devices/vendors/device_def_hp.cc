// HP printers: the "device_def_hp" definition, read from HP's private
// printed-media-usage table, and the HP supply lookups and hook.

#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "connector/snmpcollector/devices/builtin_device_defs.h"
#include "connector/snmpcollector/devices/vendors/hp_shared.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "connector/snmpcollector/devices/install_date.h"
#include "tjlog/log.h"
#include "utils/builtin_pattern.h"

namespace tallyjet::snmpcollector::devices {

namespace {

// Pages of every kind: simplex pages, and two pages per duplex sheet.
constexpr std::string_view kAllPages =
    "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] "
    "+[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] "
    "+(  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] "
    "+  [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2";
// The same object is spelled out again inside kPrintPages and kCopyPages, so a change here must be
// repeated in both.
constexpr std::string_view kCopies = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}";

// The same two totals, laid out to stand inside a larger expression.
constexpr std::string_view kPrintPages =
    "(    [PrintedMediaUsage/MonoSimplex=*/MonoSimplex] "
    "+    [PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] "
    "+    (      [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] "
    "+      [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]    ) * 2 "
    "-    {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  )";
// The parentheses keep the text a single operand when ShareOfPages puts a multiplication after it.
constexpr std::string_view kCopyPages =
    "(    {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0}  )";

// The device counts mono and colour impressions of prints (1) and copies
// (2) in float objects .1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.<kind>.<n>.0.
constexpr int kMonoCount = 1;
// The kind comes before the group in the object identifier, so colour copies (kind 2, group 2) end
// in 44.2.2.0.
constexpr int kColorCount = 2;

// The share of `pages` that count `kind` of group `n` makes of both counts:
// pages * kind / (mono + colour). Adding "(mono + colour) < 1" keeps the
// divisor from being 0; multiplying by "mono + colour > 0" makes the result
// 0 when the device has counted nothing.
std::string ShareOfPages(std::string_view pages, int kind, int n) {
  // The doubled braces are fmt escapes for single ones: count(1) with n = 1 yields
  // {float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0) | 0}.
  auto count = [n](int k) {
    return fmt::format(
        "{{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.{}.{}.0) | 0}}", k, n);
  };
  const std::string mono = count(kMonoCount);
  const std::string color = count(kColorCount);
  // With 100 pages, 30 mono and 10 colour, the colour share is 100 * 10 / (40 + 0) * 1 = 25 and
  // the mono share 75, so the two add up to the pages. With both counts 0 it is 100 * 0 / (0 + 1)
  // * 0 = 0. fmt does not scan substituted arguments again, so the single braces inside them
  // survive.
  return fmt::format(
      "(  {pages} *  {part} /  (    (      {mono} +      {color}      ) +    "
      "(      (        {mono} +        {color}        ) < 1    )  )) * (  "
      "{mono} +  {color}  > 0)",
      fmt::arg("pages", pages), fmt::arg("part", count(kind)),
      fmt::arg("mono", mono), fmt::arg("color", color));
}

}  // namespace

// The totals treat a duplex count as sheets with two pages each. With 100 mono simplex, 20 colour
// simplex, 30 mono duplex and 5 colour duplex, Total is 120 + 35 * 2 = 190, Color 30, Grayscale
// 160, Duplex 70 and Sheets 155. If 40 of those pages are copies, Print.Total is 150. Print and
// copy colours have no page counter of their own here, so ShareOfPages estimates them from the
// impression counts.
DeviceDef HpDeviceDef() {
  // Hpm277DeviceDef uses the same Make pattern but adds a VerifyFunc; this definition has none, so
  // Make alone does not tell the two apart.
  return DeviceDef{
      .Name = "device_def_hp",
      .Make = "(?i)HP",
      .Counters =
          {
              .SNMPTable =
                  {
                      "<table id=\"PrintedMediaUsage\""
                      "MonoSimplex  = {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1}"
                      "MonoDuplex   = {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3}"
                      "ColorSimplex = {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1}"
                      "ColorDuplex  = {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3}>",
                  },
              .TotalOutput =
                  {
                      .Total = std::string(kAllPages),
                      .Color =
                          "[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] "
                          "+[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0] * 2",
                      .Grayscale =
                          "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] "
                          "+[PrintedMediaUsage/MonoDuplex=*/MonoDuplex] * 2",
                      .Duplex =
                          "(  [PrintedMediaUsage/MonoDuplex=*/MonoDuplex] "
                          "+  [PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]) * 2",
                      // The rows of the A3 (27) and ledger (11) media sizes.
                      .Large =
                          "{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.27 | 0} "
                          "+{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1.27 | 0} "
                          "+{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.11 | 0} "
                          "+{.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1.11 | 0} "
                          "+(  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.27 | 0} "
                          "+  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.27 | 0} "
                          "+  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.11 | 0} "
                          "+  {.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.11 | 0}) * 2",
                      .Sheets =
                          "[PrintedMediaUsage/MonoSimplex=*/MonoSimplex] "
                          "+[PrintedMediaUsage/ColorSimplex=*/ColorSimplex | 0] "
                          "+[PrintedMediaUsage/MonoDuplex=*/MonoDuplex] "
                          "+[PrintedMediaUsage/ColorDuplex=*/ColorDuplex | 0]",
                  },
              // Print pages are all pages less copies.
              .Print =
                  {
                      .Total = fmt::format("{} -{}", kAllPages, kCopies),
                      .Color = ShareOfPages(kPrintPages, kColorCount, 1),
                      .Grayscale = ShareOfPages(kPrintPages, kMonoCount, 1),
                  },
              .Copy =
                  {
                      .Total = std::string(kCopies),
                      .Color = ShareOfPages(kCopyPages, kColorCount, 2),
                      .Grayscale = ShareOfPages(kCopyPages, kMonoCount, 2),
                  },
              // Images scanned from the flatbed and the feeder, less those
              // scanned for copies.
              .Scan =
                  {
                      .Total =
                          "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0 | 0} "
                          "+ {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0 | 0} "
                          "- {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0 | 0} "
                          "- {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0 | 0}",
                  },
              .FaxSent =
                  {
                      .Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.66.0 | 0}",
                  },
          },
      .Info =
          {
              .FirmwareMib = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.6.0",
          },
      .EnhanceSuppliesFunc = hpEnhanceSuppliesFunc,
  };
}

namespace {

// HP's supply objects, each followed by an index and ".0".
constexpr std::string_view kPagesRemainingPrefix =
    ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.";
// This prefix and the two below take a colorant index, while the general hook uses
// kPagesRemainingPrefix with a supply index.
constexpr std::string_view kSerialPrefix =
    ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.3.";
constexpr std::string_view kManufacturerPrefix =
    ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.20.";
constexpr std::string_view kInstallDatePrefix =
    ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.8.";

// The prefix must end in a dot, because the index is appended directly: kSerialPrefix with 2 ends
// in "10.1.1.3.2.0".
std::string SupplyOID(std::string_view prefix, int index) {
  return fmt::format("{}{}.0", prefix, index);
}

// Descriptions come from the device and may hold any byte, so the patterns
// read one byte as one character: every byte outside printable ASCII is
// then matched by [^[:print:]], as it should be.
RE2::Options ByteOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// Strips only the space character, so "  HP " becomes "HP". Text made of spaces alone must return
// early, as substr would throw when given npos as its start.
std::string TrimSpaces(std::string text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The install date of colorant `colorant_index`, as the text to store.
std::string ReadInstallTime(snmp::SnmpHandle& handle, int colorant_index) {
  Lookup<std::string> text =
      hpGetMIBAsString(handle, SupplyOID(kInstallDatePrefix, colorant_index));
  // A failed read is only logged; its empty text still goes on to ReadInstallDate, so the function
  // returns a text on every path.
  if (!text.ok()) {
    tjlog::Errorf("Fail to get the install date: {}", text.error->message());
  }
  Result<CivilDate> date = ReadInstallDate(text.value);
  if (!date.ok()) {
    tjlog::Errorf("Unexpected install date format: {}",
                  date.error().message());
    // An unreadable date is stored as the text of kZeroDate, not as an empty string.
    return InstallTimeText(kZeroDate);
  }
  return InstallTimeText(*date);
}

}  // namespace

// Takes the part number from the end of the description, ignoring non-printable bytes after it:
// "Black CF400A\x01" gives "CF400A". The pair pattern must be tried first, since for "Kit
// 110V-AB1, 220V-AB2" the last-word pattern would return only "AB2". A printable character that is
// not a word character at the end, even a space, defeats both patterns and gives "".
std::string hpExtractPartNo(std::string_view description) {
  // Both patterns are static, so they are compiled on the first call and reused afterwards.
  static const RE2& pair = CompileBuiltinPattern(
      R"(\s+(110V-\w+,\s+220V-\w+)[^[:print:]]*$)", ByteOptions());
  static const RE2& last_word =
      CompileBuiltinPattern(R"((\w+)[^[:print:]]*$)", ByteOptions());
  // Built from pointer and length because a string_view need not end in a null byte.
  re2::StringPiece text(description.data(), description.size());
  std::string part;
  if (RE2::PartialMatch(text, pair, &part)) return part;
  if (RE2::PartialMatch(text, last_word, &part)) return part;
  return "";
}

// Tells three outcomes apart: a count, kPagesRemainingMissing for an object the device does not
// have, and kPagesRemainingFailed together with an error.
Lookup<int64_t> hpGetPagesRemaining(snmp::SnmpHandle& handle,
                                    const std::string& oid) {
  Result<snmp::SnmpPDU> variable = GetSingleObject(handle, oid);
  if (!variable.ok()) return {kPagesRemainingFailed, variable.error()};
  switch (variable->Type) {
    case snmp::Asn1BER::kInteger: {
      const int64_t* pages = std::get_if<int64_t>(&variable->Value);
      // An integer tag whose value does not hold an int64_t counts as 0 pages.
      return {pages != nullptr ? *pages : 0, std::nullopt};
    }
    case snmp::Asn1BER::kNull:
    case snmp::Asn1BER::kNoSuchObject:
    case snmp::Asn1BER::kNoSuchInstance:
      // A missing object is not an error here: ok() stays true, so hpStoredPagesRemaining stores
      // the value without logging.
      return {kPagesRemainingMissing, std::nullopt};
    default:
      return {kPagesRemainingFailed, UnexpectedPDUType(*variable, oid)};
  }
}

// Accepts only octet strings, so an object the device lacks comes back as an error, unlike in
// hpGetPagesRemaining.
Lookup<std::string> hpGetMIBAsString(snmp::SnmpHandle& handle,
                                     const std::string& oid) {
  Result<snmp::SnmpPDU> variable = GetSingleObject(handle, oid);
  if (!variable.ok()) return {"", variable.error()};
  if (variable->Type != snmp::Asn1BER::kOctetString) {
    return {"", UnexpectedPDUType(*variable, oid)};
  }
  std::string text;
  if (const snmp::Bytes* bytes = std::get_if<snmp::Bytes>(&variable->Value)) {
    for (uint8_t b : *bytes) {
      // Keeps printable ASCII and drops other bytes, so 'H', 'P', 0x00 becomes "HP".
      if (b >= 0x20 && b <= 0x7e) text += static_cast<char>(b);
    }
  }
  return {text, std::nullopt};
}

// The general hook passes a supply index here, the M277 hook a colorant index.
std::string hpPagesRemainingOID(int index) {
  return SupplyOID(kPagesRemainingPrefix, index);
}

// Returns the value in both cases, so a failed lookup stores kPagesRemainingFailed and leaves a
// log entry.
int64_t hpStoredPagesRemaining(const Lookup<int64_t>& pages) {
  if (!pages.ok()) {
    tjlog::Errorf("Fail to get the pages remaining: {}",
                  pages.error->message());
  }
  return pages.value;
}

std::string hpSerialOID(int colorant_index) {
  return SupplyOID(kSerialPrefix, colorant_index);
}

// A failed read is logged and gives an empty serial.
std::string hpReadSerial(snmp::SnmpHandle& handle, int colorant_index) {
  Lookup<std::string> serial =
      hpGetMIBAsString(handle, hpSerialOID(colorant_index));
  if (!serial.ok()) {
    tjlog::Errorf("Fail to get the serial number: {}", serial.error->message());
  }
  return serial.value;
}

// Fills the supplies in place and returns the same vector. A failed lookup does not stop the
// others; its failure value is stored instead. Lookups run one Get at a time, one for each supply
// and three more for each with a colorant: five supplies, four of them with colorants, take 5 + 4
// * 3 = 17 requests.
std::vector<Supply>& hpEnhanceSuppliesFunc(snmp::SnmpHandle& handle,
                                           std::vector<Supply>& supplies) {
  for (Supply& supply : supplies) {
    supply.PartNo = hpExtractPartNo(supply.Description);
    supply.PagesRemaining = hpStoredPagesRemaining(hpGetPagesRemaining(
        handle, hpPagesRemainingOID(supply.oidSupplyIndex)));
    // Index 0 means the supply has no colorant; its serial, manufacturer and install time keep
    // what they held before.
    if (supply.oidColorantIndex == 0) continue;
    const int colorant = supply.oidColorantIndex;
    supply.Serial = hpReadSerial(handle, colorant);
    Lookup<std::string> manufacturer =
        hpGetMIBAsString(handle, SupplyOID(kManufacturerPrefix, colorant));
    if (!manufacturer.ok()) {
      tjlog::Errorf("Fail to get the manufacturer name: {}",
                    manufacturer.error->message());
    }
    supply.Manufacturer = TrimSpaces(std::move(manufacturer.value));
    supply.InstallTime = ReadInstallTime(handle, colorant);
  }
  return supplies;
}

// Lists the objects hpEnhanceSuppliesFunc gets for the same supplies, in the same order and with
// the same skip for colorant 0. A lookup added to the hook must be added here as well.
std::vector<std::string> hpSupplyHookObjects(
    const std::vector<Supply>& supplies) {
  std::vector<std::string> oids;
  for (const Supply& supply : supplies) {
    oids.push_back(hpPagesRemainingOID(supply.oidSupplyIndex));
    if (supply.oidColorantIndex == 0) continue;
    const int colorant = supply.oidColorantIndex;
    oids.push_back(hpSerialOID(colorant));
    oids.push_back(SupplyOID(kManufacturerPrefix, colorant));
    oids.push_back(SupplyOID(kInstallDatePrefix, colorant));
  }
  return oids;
}

// Pairs a hook with the function that lists its objects by comparing function pointers. A hook not
// named here gives nullptr, so callers must check before calling the result, and a new hook needs
// its own branch.
SupplyHookObjects HookObjectsOf(SupplyHook hook) {
  if (hook == hpEnhanceSuppliesFunc) return hpSupplyHookObjects;
  if (hook == hpm277EnhanceSuppliesFunc) return hpm277SupplyHookObjects;
  return nullptr;
}

}  // namespace tallyjet::snmpcollector::devices
