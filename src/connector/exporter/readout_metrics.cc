#include "connector/exporter/readout_metrics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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

// The elements' label sets, made ready once for every family that writes
// them (element i's labels are `names` = `values[i]`), and for each element
// the first element whose values are the same: a family holds each label
// set once.
struct ElementLabels {
  std::vector<Exposition::Labels> sets;
  std::vector<size_t> first_same;
};

template <size_t N>
ElementLabels LabelsOf(const std::vector<LabelValues<N>>& values,
                       const LabelValues<N>& names) {
  ElementLabels out;
  out.sets.reserve(values.size());
  std::array<Label, N> set;
  for (const LabelValues<N>& v : values) {
    for (size_t i = 0; i < N; ++i) set[i] = {names[i], v[i]};
    // The names are this file's own and valid.
    out.sets.push_back(*Exposition::Labels::Of(set));
  }
  // Equal values sort together, each run in element order.
  std::vector<size_t> order(values.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(values[a], a) < std::tie(values[b], b);
  });
  out.first_same.resize(values.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const bool same = k > 0 && values[order[k]] == values[order[k - 1]];
    out.first_same[order[k]] = same ? out.first_same[order[k - 1]] : order[k];
  }
  return out;
}

// Writes one family whose samples are `value` of each element that gives
// one, labelled by `labels`; nothing when no element gives a value. An
// element whose label set an earlier written element had is left out.
template <typename T, typename ValueOf>
void FamilyOf(Exposition& out, const Exposition::Header& family,
              const std::vector<T>& items, const ElementLabels& labels,
              ValueOf value) {
  bool started = false;
  std::vector<bool> written(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    const std::optional<double> v = value(items[k]);
    if (!v || written[labels.first_same[k]]) continue;
    written[labels.first_same[k]] = true;
    if (!started) {
      (void)out.Family(family);
      started = true;
    }
    (void)out.Sample(labels.sets[k], *v);
  }
}

using readout::CounterReading;
using readout::SupplyReading;

// The device's info series and its status families.
void WriteDevice(const readout::Readout& r, Exposition& out) {
  // The family's HELP and TYPE lines, made once; its name is this file's
  // own and valid (as are the others below).
  static const Exposition::Header info = *Exposition::Header::Of(
      "tallyjet_device_info", MetricType::kGauge,
      "The definition that read the device, and its model, firmware and "
      "serial number where read: always 1");
  (void)out.Family(info);
  (void)out.Sample({{"definition", r.definition},
                    {"model", InfoItem(r, "modelName")},
                    {"firmware", InfoItem(r, "firmware")},
                    {"serial", InfoItem(r, "serialNumber")}},
                   1);
  WriteStatusMetrics(r.status, out);
}

// The standard page counters, then the vendor's; those that defaults alone
// made only with `default_counters`.
void WriteCounters(const std::vector<CounterReading>& counters,
                   bool default_counters, Exposition& out) {
  static const Exposition::Header pages = *Exposition::Header::Of(
      "tallyjet_pages_total", MetricType::kCounter,
      "Standard page counter of the device, by group and counter");
  static const Exposition::Header vendor = *Exposition::Header::Of(
      "tallyjet_vendor_usage_total", MetricType::kCounter,
      "Usage count the device's vendor defines, by group, name and unit");
  std::vector<LabelValues<3>> counter_labels;
  counter_labels.reserve(counters.size());
  for (const CounterReading& c : counters) {
    counter_labels.push_back({readout::GroupName(c.group), c.name, c.unit});
  }
  // The standard counters have no unit label: their first two values.
  std::vector<LabelValues<2>> page_labels;
  page_labels.reserve(counters.size());
  for (const LabelValues<3>& l : counter_labels) page_labels.push_back({l[0], l[1]});
  const auto written = [default_counters](const CounterReading& c) {
    return default_counters || !c.from_defaults;
  };
  FamilyOf(out, pages, counters,
           LabelsOf<2>(page_labels, {"group", "counter"}),
           [&](const CounterReading& c) -> std::optional<double> {
             if (c.vendor || !written(c)) return std::nullopt;
             return static_cast<double>(c.value);
           });
  FamilyOf(out, vendor, counters,
           LabelsOf<3>(counter_labels, {"group", "name", "unit"}),
           [&](const CounterReading& c) -> std::optional<double> {
             if (!c.vendor || !written(c)) return std::nullopt;
             return static_cast<double>(c.value);
           });
}

// Each supply's level, capacity, level ratio and pages remaining.
void WriteSupplies(const std::vector<SupplyReading>& supplies,
                   Exposition& out) {
  static const Exposition::Header level = *Exposition::Header::Of(
      "tallyjet_supply_level", MetricType::kGauge,
      "Supply level as the device gives it (prtMarkerSuppliesLevel; -1 other, "
      "-2 unknown, -3 some remaining)");
  static const Exposition::Header capacity = *Exposition::Header::Of(
      "tallyjet_supply_capacity", MetricType::kGauge,
      "Supply capacity as the device gives it (prtMarkerSuppliesMaxCapacity)");
  static const Exposition::Header ratio = *Exposition::Header::Of(
      "tallyjet_supply_level_ratio", MetricType::kGauge,
      "Supply level over capacity, 0 to 1, where both are amounts");
  static const Exposition::Header remaining = *Exposition::Header::Of(
      "tallyjet_supply_pages_remaining", MetricType::kGauge,
      "Pages the supply still prints, as the device's vendor reports it");
  // Supply indexes as text, kept here for the label views below.
  std::vector<std::string> indexes;
  indexes.reserve(supplies.size());
  for (const SupplyReading& s : supplies) {
    indexes.push_back(std::to_string(s.supply.oidSupplyIndex));
  }
  std::vector<LabelValues<5>> supply_labels;
  supply_labels.reserve(supplies.size());
  for (size_t i = 0; i < supplies.size(); ++i) {
    const auto& s = supplies[i].supply;
    supply_labels.push_back(
        {indexes[i], s.Type, s.Class, s.Colorant, s.Description});
  }
  const ElementLabels supply_sets = LabelsOf<5>(
      supply_labels, {"index", "type", "class", "colorant", "description"});
  FamilyOf(out, level, supplies, supply_sets,
           [](const SupplyReading& s) -> std::optional<double> {
             return static_cast<double>(s.supply.Level);
           });
  FamilyOf(out, capacity, supplies, supply_sets,
           [](const SupplyReading& s) -> std::optional<double> {
             return static_cast<double>(s.supply.Capacity);
           });
  FamilyOf(out, ratio, supplies, supply_sets,
           [](const SupplyReading& s) -> std::optional<double> {
             if (s.supply.Level < 0 || s.supply.Capacity <= 0) return std::nullopt;
             return std::min(1.0, static_cast<double>(s.supply.Level) /
                                      static_cast<double>(s.supply.Capacity));
           });
  FamilyOf(out, remaining, supplies, supply_sets,
           [](const SupplyReading& s) -> std::optional<double> {
             if (s.supply.PagesRemaining <= 0) return std::nullopt;
             return static_cast<double>(s.supply.PagesRemaining);
           });
}

}  // namespace

void WriteReadoutMetrics(const readout::Readout& r, bool default_counters,
                         Exposition& out) {
  WriteDevice(r, out);
  WriteCounters(r.counters, default_counters, out);
  WriteSupplies(r.supplies, out);
}

}  // namespace tallyjet::exporter
