#include "connector/exporter/status_metrics.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tallyjet::exporter {
namespace {

// The values of a state set's label, each with its label set made ready
// once for every answer that writes them.
struct StateWords {
  std::vector<std::string> words;
  std::vector<Exposition::Labels> labels;
};

StateWords Ready(std::vector<std::string> words, std::string_view label) {
  StateWords out;
  for (const std::string& w : words) {
    const Label set[] = {{label, w}};
    // The label is this file's own and valid.
    out.labels.push_back(*Exposition::Labels::Of(set));
  }
  out.words = std::move(words);
  return out;
}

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

const StateWords& DeviceWords() {
  static const StateWords words =
      Ready(Words(snmpcollector::decodeDeviceStatus), "status");
  return words;
}

const StateWords& PrinterWords() {
  static const StateWords words =
      Ready(Words(snmpcollector::decodePrinterStatus), "status");
  return words;
}

// Every name the detected-error decoder knows, one bit at a time.
const StateWords& ErrorNames() {
  static const StateWords names = [] {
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
    return Ready(std::move(all), "error");
  }();
  return names;
}

void StateSet(Exposition& out, const Exposition::Header& family,
              const StateWords& words, const std::string& current) {
  (void)out.Family(family);
  for (size_t i = 0; i < words.words.size(); ++i) {
    (void)out.Sample(words.labels[i], words.words[i] == current ? 1 : 0);
  }
}

}  // namespace

void WriteStatusMetrics(const snmpcollector::MibData& data, Exposition& out) {
  // The families' names are this file's own and valid.
  static const Exposition::Header device = *Exposition::Header::Of(
      "tallyjet_device_status", MetricType::kGauge,
      "Device status (hrDeviceStatus) as a state set: 1 for the current word");
  static const Exposition::Header printer = *Exposition::Header::Of(
      "tallyjet_printer_status", MetricType::kGauge,
      "Printer status (hrPrinterStatus) as a state set: 1 for the current word");
  static const Exposition::Header error = *Exposition::Header::Of(
      "tallyjet_printer_error", MetricType::kGauge,
      "Detected error condition (hrPrinterDetectedErrorState): 1 when set");
  StateSet(out, device, DeviceWords(), data.DeviceStatus);
  StateSet(out, printer, PrinterWords(), data.PrinterStatus);
  (void)out.Family(error);
  const StateWords& errors = ErrorNames();
  for (size_t i = 0; i < errors.words.size(); ++i) {
    const bool set = std::find(data.PrinterErrorState.begin(),
                               data.PrinterErrorState.end(),
                               errors.words[i]) != data.PrinterErrorState.end();
    (void)out.Sample(errors.labels[i], set ? 1 : 0);
  }
}

}  // namespace tallyjet::exporter
