#include "connector/exporter/status_metrics.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tallyjet::exporter {
namespace {

// The distinct words `decode` gives for codes 0 to 6 (in and around its
// range of 1 to 5), in first-seen order.
template <typename Decode>
std::vector<std::string> Words(Decode decode) {
  std::vector<std::string> words;
  for (int64_t code = 0; code <= 6; ++code) {
    std::string w = decode(code);
    if (std::find(words.begin(), words.end(), w) == words.end()) {
      words.push_back(std::move(w));
    }
  }
  return words;
}

const std::vector<std::string>& DeviceWords() {
  static const std::vector<std::string> words =
      Words(snmpcollector::decodeDeviceStatus);
  return words;
}

const std::vector<std::string>& PrinterWords() {
  static const std::vector<std::string> words =
      Words(snmpcollector::decodePrinterStatus);
  return words;
}

// Every name the detected-error decoder knows, one bit at a time.
const std::vector<std::string>& ErrorNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int bit = 0; bit < 16; ++bit) {
      const uint16_t bits = static_cast<uint16_t>(0x8000u >> bit);
      const uint8_t octets[2] = {static_cast<uint8_t>(bits >> 8),
                                 static_cast<uint8_t>(bits & 0xff)};
      for (std::string& n : snmpcollector::decodePrinterErrorState(octets, false)) {
        all.push_back(std::move(n));
      }
    }
    std::sort(all.begin(), all.end());
    return all;
  }();
  return names;
}

void StateSet(Exposition& out, std::string_view family, std::string_view help,
              const std::vector<std::string>& words, const std::string& current) {
  (void)out.Family(family, MetricType::kGauge, help);
  for (const std::string& w : words) {
    (void)out.Sample({{"status", w}}, w == current ? 1 : 0);
  }
}

}  // namespace

void WriteStatusMetrics(const snmpcollector::MibData& data, Exposition& out) {
  StateSet(out, "tallyjet_device_status",
           "Device status (hrDeviceStatus) as a state set: 1 for the current word",
           DeviceWords(), data.DeviceStatus);
  StateSet(out, "tallyjet_printer_status",
           "Printer status (hrPrinterStatus) as a state set: 1 for the current word",
           PrinterWords(), data.PrinterStatus);
  (void)out.Family("tallyjet_printer_error", MetricType::kGauge,
                   "Detected error condition (hrPrinterDetectedErrorState): 1 when set");
  for (const std::string& name : ErrorNames()) {
    const bool set = std::find(data.PrinterErrorState.begin(),
                               data.PrinterErrorState.end(),
                               name) != data.PrinterErrorState.end();
    (void)out.Sample({{"error", name}}, set ? 1 : 0);
  }
}

}  // namespace tallyjet::exporter
