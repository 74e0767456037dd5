// The file form of a definition, as the definitions file's reader
// (definitions_file.h) and writer (definitions_writer.h) both see it: each
// record's text fields with their keys, the counter groups with theirs,
// in the order they are written, and texts made to fit on one line.
//
//   for (const auto& [key, member] : Fields<devices::InfoDef>::kList) ...
//   ForEachGroup(def.Counters, [](const char* key, auto& group) { ... });
#ifndef TALLYJET_CONNECTOR_READOUT_DEFINITIONS_FORM_H_
#define TALLYJET_CONNECTOR_READOUT_DEFINITIONS_FORM_H_

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "connector/readout/definition.h"
#include "connector/snmpcollector/devices/device_def.h"

namespace tallyjet::readout {

// The text fields of each record of a definition, with their keys in the
// file form, in the order they are written.
template <typename Record>
struct Fields;

template <devices::outputGroup G>
struct Fields<devices::counterDefOutput<G>> {
  using R = devices::counterDefOutput<G>;
  static constexpr std::pair<const char*, std::string R::*> kList[] = {
      {"total", &R::Total},
      {"color", &R::Color},
      {"grayscale", &R::Grayscale},
      {"duplex", &R::Duplex},
      {"large", &R::Large},
      {"sheets", &R::Sheets},
      {"jobs", &R::Jobs}};
};

template <>
struct Fields<devices::counterDefScan> {
  using R = devices::counterDefScan;
  static constexpr std::pair<const char*, std::string R::*> kList[] = {
      {"total", &R::Total},
      {"color", &R::Color},
      {"grayscale", &R::Grayscale},
      {"jobs", &R::Jobs}};
};

template <>
struct Fields<devices::counterDefFax> {
  using R = devices::counterDefFax;
  static constexpr std::pair<const char*, std::string R::*> kList[] = {
      {"total", &R::Total}, {"jobs", &R::Jobs}};
};

template <>
struct Fields<devices::InfoDef> {
  using R = devices::InfoDef;
  static constexpr std::pair<const char*, std::string R::*> kList[] = {
      {"modelName", &R::ModelName},
      {"firmware", &R::FirmwareMib},
      {"memorySizeKb", &R::MemorySizeKb},
      {"serialNumber", &R::SerialNumber}};
};

// Calls f(key, group) for each counter group of `c`, in the order written.
template <typename Counters, typename F>
void ForEachGroup(Counters& c, F&& f) {
  f("totalOutput", c.TotalOutput);
  f("print", c.Print);
  f("copy", c.Copy);
  f("scan", c.Scan);
  f("faxSent", c.FaxSent);
}

// A record's vendor counter list, for the records that have one.
template <typename Record>
constexpr bool kHasVendor = requires(Record r) {
  r.Vendor;
};

// `text` with its control characters written as \xNN, so that an error
// that quotes the file stays on one line.
inline std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_DEFINITIONS_FORM_H_
