#include "connector/exporter/readout_metrics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "connector/exporter/status_metrics.h"

namespace tallyjet::exporter {
namespace {

std::string_view InfoItem(const readout::Readout& r, std::string_view key) {
  for (const auto& [k, v] : r.info) {
    if (k == key) return v;
  }
  return "";
}

template <size_t N>
using LabelValues = std::array<std::string_view, N>;

// Writes one family whose samples are `value` of each element that gives
// one, labelled by `names` = `labels[i]` for element i; nothing when no
// element gives a value. Elements whose label values repeat an earlier
// written element's are left out: a family holds each label set once.
template <typename T, size_t N, typename ValueOf>
void FamilyOf(Exposition& out, std::string_view name, MetricType type,
              std::string_view help, const std::vector<T>& items,
              const std::vector<LabelValues<N>>& labels,
              const LabelValues<N>& names, ValueOf value) {
  bool started = false;
  std::set<LabelValues<N>> written;
  std::array<Label, N> set;
  for (size_t k = 0; k < items.size(); ++k) {
    const std::optional<double> v = value(items[k]);
    if (!v || !written.insert(labels[k]).second) continue;
    if (!started) {
      (void)out.Family(name, type, help);
      started = true;
    }
    for (size_t i = 0; i < N; ++i) set[i] = {names[i], labels[k][i]};
    (void)out.Sample(set, *v);
  }
}

using readout::CounterReading;
using readout::SupplyReading;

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

  std::vector<LabelValues<3>> counter_labels;
  counter_labels.reserve(r.counters.size());
  for (const CounterReading& c : r.counters) {
    counter_labels.push_back({readout::GroupName(c.group), c.name, c.unit});
  }
  // The standard counters have no unit label: their first two values.
  std::vector<LabelValues<2>> page_labels;
  page_labels.reserve(r.counters.size());
  for (const LabelValues<3>& l : counter_labels) page_labels.push_back({l[0], l[1]});
  FamilyOf(out, "tallyjet_pages_total", MetricType::kCounter,
           "Standard page counter of the device, by group and counter",
           r.counters, page_labels, {"group", "counter"},
           [](const CounterReading& c) -> std::optional<double> {
             if (c.vendor) return std::nullopt;
             return static_cast<double>(c.value);
           });
  FamilyOf(out, "tallyjet_vendor_counter_total", MetricType::kCounter,
           "Counter the device's vendor defines, by group, name and unit",
           r.counters, counter_labels, {"group", "name", "unit"},
           [](const CounterReading& c) -> std::optional<double> {
             if (!c.vendor) return std::nullopt;
             return static_cast<double>(c.value);
           });

  // Supply indexes as text, kept here for the label views below.
  std::vector<std::string> indexes;
  indexes.reserve(r.supplies.size());
  for (const SupplyReading& s : r.supplies) {
    indexes.push_back(std::to_string(s.supply.oidSupplyIndex));
  }
  std::vector<LabelValues<5>> supply_labels;
  supply_labels.reserve(r.supplies.size());
  for (size_t i = 0; i < r.supplies.size(); ++i) {
    const auto& s = r.supplies[i].supply;
    supply_labels.push_back(
        {indexes[i], s.Type, s.Class, s.Colorant, s.Description});
  }
  const LabelValues<5> kSupplyLabels = {"index", "type", "class", "colorant",
                                        "description"};
  FamilyOf(
      out, "tallyjet_supply_level", MetricType::kGauge,
      "Supply level as the device gives it (prtMarkerSuppliesLevel; -1 other, "
      "-2 unknown, -3 some remaining)",
      r.supplies, supply_labels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        return static_cast<double>(s.supply.Level);
      });
  FamilyOf(
      out, "tallyjet_supply_capacity", MetricType::kGauge,
      "Supply capacity as the device gives it (prtMarkerSuppliesMaxCapacity)",
      r.supplies, supply_labels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        return static_cast<double>(s.supply.Capacity);
      });
  FamilyOf(
      out, "tallyjet_supply_level_ratio", MetricType::kGauge,
      "Supply level over capacity, 0 to 1, where both are amounts",
      r.supplies, supply_labels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        if (s.supply.Level < 0 || s.supply.Capacity <= 0) return std::nullopt;
        return std::min(1.0, static_cast<double>(s.supply.Level) /
                                 static_cast<double>(s.supply.Capacity));
      });
  FamilyOf(
      out, "tallyjet_supply_pages_remaining", MetricType::kGauge,
      "Pages the supply still prints, as the device's vendor reports it",
      r.supplies, supply_labels, kSupplyLabels,
      [](const SupplyReading& s) -> std::optional<double> {
        if (s.supply.PagesRemaining <= 0) return std::nullopt;
        return static_cast<double>(s.supply.PagesRemaining);
      });
}

}  // namespace tallyjet::exporter
