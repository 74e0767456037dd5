#include "connector/exporter/readout_metrics.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connector/exporter/status_metrics.h"

namespace tallyjet::exporter {
namespace {

std::string InfoItem(const readout::Readout& r, std::string_view key) {
  for (const auto& [k, v] : r.info) {
    if (k == key) return v;
  }
  return "";
}

// Writes one family whose samples are `value` of each element that gives
// one, labelled by `labels`; nothing when no element gives a value.
template <typename T>
void FamilyOf(Exposition& out, std::string_view name, MetricType type,
              std::string_view help, const std::vector<T>& items,
              const std::function<std::vector<std::string>(const T&)>& labels,
              const std::vector<std::string_view>& label_names,
              const std::function<std::optional<double>(const T&)>& value) {
  bool started = false;
  std::set<std::vector<std::string>> written;
  for (const T& item : items) {
    const std::optional<double> v = value(item);
    if (!v) continue;
    std::vector<std::string> texts = labels(item);
    if (!written.insert(texts).second) continue;
    if (!started) {
      (void)out.Family(name, type, help);
      started = true;
    }
    std::vector<Label> set;
    for (size_t i = 0; i < label_names.size(); ++i) {
      set.push_back({label_names[i], texts[i]});
    }
    (void)out.Sample(set, *v);
  }
}

using readout::CounterReading;
using readout::SupplyReading;

const std::vector<std::string_view> kSupplyLabels = {
    "index", "type", "class", "colorant", "description"};

std::vector<std::string> SupplyLabels(const SupplyReading& s) {
  return {std::to_string(s.supply.oidSupplyIndex), s.supply.Type,
          s.supply.Class, s.supply.Colorant, s.supply.Description};
}

}  // namespace

void WriteReadoutMetrics(const readout::Readout& r, Exposition& out) {
  (void)out.Family("tallyjet_device_info", MetricType::kGauge,
                   "The definition that read the device, and its model, "
                   "firmware and serial number where read: always 1");
  (void)out.Sample({{"definition", r.definition},
                    {"model", InfoItem(r, "modelName")},
                    {"firmware", InfoItem(r, "firmware")},
                    {"serial", InfoItem(r, "serialNumber")}},
                   1);
  WriteStatusMetrics(r.status, out);

  FamilyOf<CounterReading>(
      out, "tallyjet_pages_total", MetricType::kCounter,
      "Standard page counter of the device, by group and counter", r.counters,
      [](const CounterReading& c) {
        return std::vector<std::string>{readout::GroupName(c.group), c.name};
      },
      {"group", "counter"},
      [](const CounterReading& c) -> std::optional<double> {
        if (c.vendor) return std::nullopt;
        return static_cast<double>(c.value);
      });
  FamilyOf<CounterReading>(
      out, "tallyjet_vendor_counter_total", MetricType::kCounter,
      "Counter the device's vendor defines, by group, name and unit",
      r.counters,
      [](const CounterReading& c) {
        return std::vector<std::string>{readout::GroupName(c.group), c.name,
                                        c.unit};
      },
      {"group", "name", "unit"},
      [](const CounterReading& c) -> std::optional<double> {
        if (!c.vendor) return std::nullopt;
        return static_cast<double>(c.value);
      });

  FamilyOf<SupplyReading>(
      out, "tallyjet_supply_level", MetricType::kGauge,
      "Supply level as the device gives it (prtMarkerSuppliesLevel; -1 other, "
      "-2 unknown, -3 some remaining)",
      r.supplies, SupplyLabels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        return static_cast<double>(s.supply.Level);
      });
  FamilyOf<SupplyReading>(
      out, "tallyjet_supply_capacity", MetricType::kGauge,
      "Supply capacity as the device gives it (prtMarkerSuppliesMaxCapacity)",
      r.supplies, SupplyLabels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        return static_cast<double>(s.supply.Capacity);
      });
  FamilyOf<SupplyReading>(
      out, "tallyjet_supply_level_ratio", MetricType::kGauge,
      "Supply level over capacity, 0 to 1, where both are amounts",
      r.supplies, SupplyLabels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        if (s.supply.Level < 0 || s.supply.Capacity <= 0) return std::nullopt;
        return std::min(1.0, static_cast<double>(s.supply.Level) /
                                 static_cast<double>(s.supply.Capacity));
      });
  FamilyOf<SupplyReading>(
      out, "tallyjet_supply_pages_remaining", MetricType::kGauge,
      "Pages the supply still prints, as the device's vendor reports it",
      r.supplies, SupplyLabels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        if (s.supply.PagesRemaining <= 0) return std::nullopt;
        return static_cast<double>(s.supply.PagesRemaining);
      });
}

}  // namespace tallyjet::exporter
