#include "connector/exporter/exposition.h"

#include <cmath>

#include <fmt/format.h>

#include "connector/exporter/utf8.h"
#include "utils/quote.h"

namespace tallyjet::exporter {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends `text` with invalid UTF-8 replaced and the escapes of a help text
// (backslash, line feed) or of a label value (those and the double quote).
void AppendEscaped(std::string_view text, bool quote, std::string& out) {
  const std::string valid = ValidUtf8(text);
  for (char c : valid) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string_view TypeWord(MetricType type) {
  switch (type) {
    case MetricType::kCounter:
      return "counter";
    case MetricType::kGauge:
      return "gauge";
    case MetricType::kHistogram:
      return "histogram";
    case MetricType::kUntyped:
      break;
  }
  return "untyped";
}

std::string FormatValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

bool IsMetricName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!(IsAsciiLetter(c) || c == '_' || c == ':' || (i > 0 && IsDigit(c)))) {
      return false;
    }
  }
  return true;
}

bool IsLabelName(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!(IsAsciiLetter(c) || c == '_' || (i > 0 && IsDigit(c)))) return false;
  }
  return true;
}

void AppendLabelValue(std::string_view value, std::string& out) {
  AppendEscaped(value, /*quote=*/true, out);
}

Result<void> Exposition::Family(std::string_view name, MetricType type,
                                std::string_view help) {
  if (!IsMetricName(name)) {
    return Error(fmt::format("invalid metric name {}", Quote(name)));
  }
  if (families_.contains(name)) {
    return Error(fmt::format("metric family {} written twice", name));
  }
  families_.emplace(name);
  family_ = name;
  type_ = type;
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  AppendEscaped(help, /*quote=*/false, text_);
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += TypeWord(type);
  text_ += '\n';
  return {};
}

Result<void> Exposition::CheckLabels(std::span<const Label> labels) const {
  if (family_.empty()) return Error("sample before any metric family");
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string_view name = labels[i].name;
    if (!IsLabelName(name)) {
      return Error(
          fmt::format("invalid label name {} in {}", Quote(name), family_));
    }
    if (type_ == MetricType::kHistogram && name == "le") {
      return Error(fmt::format(
          "reserved label name \"le\" in histogram {}", family_));
    }
    for (size_t j = 0; j < i; ++j) {
      if (labels[j].name == name) {
        return Error(
            fmt::format("duplicate label name {} in {}", Quote(name), family_));
      }
    }
  }
  return {};
}

void Exposition::AppendSample(std::string_view suffix,
                              std::span<const Label> labels,
                              const Label* extra, double value) {
  text_ += family_;
  text_ += suffix;
  if (!labels.empty() || extra != nullptr) {
    text_ += '{';
    bool first = true;
    const auto append = [&](const Label& label) {
      if (!first) text_ += ',';
      first = false;
      text_ += label.name;
      text_ += "=\"";
      AppendLabelValue(label.value, text_);
      text_ += '"';
    };
    for (const Label& label : labels) append(label);
    if (extra != nullptr) append(*extra);
    text_ += '}';
  }
  text_ += ' ';
  text_ += FormatValue(value);
  text_ += '\n';
}

Result<void> Exposition::Sample(std::span<const Label> labels, double value) {
  if (Result<void> ok = CheckLabels(labels); !ok.ok()) return ok;
  AppendSample("", labels, nullptr, value);
  return {};
}

Result<void> Exposition::Histogram(std::span<const Label> labels,
                                   std::span<const double> bounds,
                                   std::span<const uint64_t> cumulative,
                                   double sum, uint64_t count) {
  if (Result<void> ok = CheckLabels(labels); !ok.ok()) return ok;
  for (size_t i = 0; i < bounds.size() && i < cumulative.size(); ++i) {
    const std::string le = FormatValue(bounds[i]);
    const Label bound{"le", le};
    AppendSample("_bucket", labels, &bound, static_cast<double>(cumulative[i]));
  }
  const Label inf{"le", "+Inf"};
  AppendSample("_bucket", labels, &inf, static_cast<double>(count));
  AppendSample("_sum", labels, nullptr, sum);
  AppendSample("_count", labels, nullptr, static_cast<double>(count));
  return {};
}

}  // namespace tallyjet::exporter
