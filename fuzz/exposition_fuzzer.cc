// Fuzzes the exposition writer with arbitrary names, help texts and label
// values. The input is split at 0x1F bytes into fields: a metric name, a
// help text, then label name / label value pairs; the first byte's low bits
// choose the metric type.
//
// Each input checks what every /probe answer relies on:
//   - a name the writer refuses is one that the name rules refuse, and a name
//     it takes is one they accept;
//   - whatever the writer took reads back through ParseExposition, with each
//     label value equal to the input value with invalid UTF-8 replaced;
//   - labels made ready beforehand (Exposition::Labels) are taken or refused
//     as the sample's are, and write the same text.
// A broken invariant prints what broke and aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "connector/exporter/exposition.h"
#include "connector/web/utf8.h"
#include "testing/exposition_check.h"

namespace tallyjet::exporter {
namespace {

using testing::ParseExposition;
using testing::ParsedSample;

[[noreturn]] void Broken(const char* what, const std::string& text) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, text.c_str());
  std::abort();
}

void Check(std::string_view data) {
  if (data.empty()) return;
  const MetricType types[] = {MetricType::kCounter, MetricType::kGauge,
                              MetricType::kHistogram, MetricType::kUntyped};
  const MetricType type = types[static_cast<uint8_t>(data[0]) % 4];
  data.remove_prefix(1);
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t cut = data.find('\x1f');
    fields.push_back(data.substr(0, cut));
    if (cut == std::string_view::npos) break;
    data.remove_prefix(cut + 1);
  }
  const std::string_view name = fields[0];
  const std::string_view help = fields.size() > 1 ? fields[1] : "";
  std::vector<Label> labels;
  for (size_t i = 2; i + 1 < fields.size(); i += 2) {
    labels.push_back({fields[i], fields[i + 1]});
  }

  Exposition out;
  if (!out.Family("tallyjet_up", MetricType::kGauge, "first family").ok() ||
      !out.Sample({}, 1).ok()) {
    Broken("a fixed family was refused", out.text());
  }
  const bool family = out.Family(name, type, help).ok();
  if (family != (IsMetricName(name) && name != "tallyjet_up")) {
    Broken("family name decision differs from the name rules", std::string(name));
  }
  bool sample = false;
  if (family) {
    const double bounds[] = {0.5, 1};
    const uint64_t cumulative[] = {1, 2};
    sample = type == MetricType::kHistogram
                 ? out.Histogram(labels, bounds, cumulative, 1.5, 3).ok()
                 : out.Sample(labels, -0.25).ok();
    bool names_ok = true;
    for (size_t i = 0; i < labels.size(); ++i) {
      names_ok = names_ok && IsLabelName(labels[i].name) &&
                 !(type == MetricType::kHistogram && labels[i].name == "le");
      for (size_t j = 0; j < i; ++j) {
        names_ok = names_ok && labels[j].name != labels[i].name;
      }
    }
    if (sample != names_ok) {
      Broken("label name decision differs from the name rules", out.text());
    }
    if (type != MetricType::kHistogram) {
      // The same labels made ready beforehand: the same decision and text.
      Result<Exposition::Labels> ready = Exposition::Labels::Of(labels);
      if (ready.ok() != sample) {
        Broken("ready labels decided otherwise than the sample", out.text());
      }
      if (ready.ok()) {
        Exposition made;
        (void)made.Family("tallyjet_up", MetricType::kGauge, "first family");
        (void)made.Sample({}, 1);
        (void)made.Family(name, type, help);
        (void)made.Sample(*ready, -0.25);
        if (made.text() != out.text()) {
          Broken("ready labels wrote another text", made.text());
        }
      }
    }
  }

  Result<std::vector<ParsedSample>> parsed = ParseExposition(out.text());
  if (!parsed.ok()) Broken(parsed.error().message().c_str(), out.text());
  if (!sample) return;
  const ParsedSample& got = (*parsed)[1];
  if (got.labels.size() < labels.size()) Broken("labels lost", out.text());
  for (size_t i = 0; i < labels.size(); ++i) {
    if (got.labels[i].first != labels[i].name ||
        got.labels[i].second != web::ValidUtf8(labels[i].value)) {
      Broken("a label does not read back", out.text());
    }
  }
}

}  // namespace
}  // namespace tallyjet::exporter

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallyjet::exporter::Check(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
