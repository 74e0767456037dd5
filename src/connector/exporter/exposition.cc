#include "connector/exporter/exposition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "connector/web/utf8.h"
#include "utils/quote.h"

namespace tallyjet::exporter {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` can be appended as it stands: printable ASCII without
// the characters an escape stands for. Nearly all device text is.
bool NeedsNoEscape(std::string_view text) {
  // Eight bytes at a time: none with the high bit set, none equal to one
  // of the three (a byte of w ^ c*ones is zero exactly where w holds c).
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const auto holds = [](uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (kOnes * c);
    return ((x - kOnes) & ~x & kHigh) != 0;
  };
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if ((w & kHigh) != 0 || holds(w, '\\') || holds(w, '\n') || holds(w, '"')) {
      return false;
    }
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '\\' || c == '\n' || c == '"') return false;
  }
  return true;
}

// Copies `size` bytes from `from` to `to`. The pieces of a sample are
// mostly a few bytes long: those take two overlapping fixed-size copies
// each, which the compiler makes a load and a store, where a call of
// memcpy (or of the string's append) costs more than the bytes it moves.
[[gnu::always_inline]] inline void CopyPiece(char* to, const char* from,
                                             size_t size) {
  if (size >= 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Appends the pieces to `out`, which grows at most once for all of them.
void AppendAll(std::string& out, std::initializer_list<std::string_view> pieces) {
  const size_t old = out.size();
  size_t add = 0;
  for (std::string_view p : pieces) add += p.size();
  out.resize(old + add);
  char* w = out.data() + old;
  for (std::string_view p : pieces) {
    CopyPiece(w, p.data(), p.size());
    w += p.size();
  }
}

// Appends `text`, which NeedsNoEscape refused, with invalid UTF-8 replaced
// and the escapes of a help text (backslash, line feed) or of a label value
// (those and the double quote).
void AppendEscapedSlowly(std::string_view text, bool quote, std::string& out) {
  const std::string valid = web::ValidUtf8(text);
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

void AppendEscaped(std::string_view text, bool quote, std::string& out) {
  if (NeedsNoEscape(text)) {
    out += text;
  } else {
    AppendEscapedSlowly(text, quote, out);
  }
}

// Appends `{name="value",...}` for `labels` and then `extra` (if any),
// nothing when there are none. Values are escaped; names are not checked.
void AppendLabels(std::span<const Label> labels, const Label* extra,
                  std::string& out) {
  if (labels.empty() && extra == nullptr) return;
  char separator = '{';
  const auto append = [&](const Label& label) {
    const std::string_view sep(&separator, 1);
    if (NeedsNoEscape(label.value)) {
      AppendAll(out, {sep, label.name, "=\"", label.value, "\""});
    } else {
      AppendAll(out, {sep, label.name, "=\""});
      AppendEscapedSlowly(label.value, /*quote=*/true, out);
      out += '"';
    }
    separator = ',';
  };
  for (const Label& label : labels) append(label);
  if (extra != nullptr) append(*extra);
  out += '}';
}

// The first fault of `labels`' names, or nothing. `metric` is the family
// the faults are said to be in ("" for none); a histogram's labels may not
// be called "le", which its buckets use.
std::optional<Error> LabelNameFault(std::span<const Label> labels,
                                    std::string_view metric, bool histogram) {
  const auto in = [metric] {
    return metric.empty() ? std::string() : fmt::format(" in {}", metric);
  };
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string_view name = labels[i].name;
    if (!IsLabelName(name)) {
      return Error(fmt::format("invalid label name {}{}", Quote(name), in()));
    }
    if (histogram && name == "le") {
      return Error(
          fmt::format("reserved label name \"le\" in histogram {}", metric));
    }
    for (size_t j = 0; j < i; ++j) {
      if (labels[j].name == name) {
        return Error(
            fmt::format("duplicate label name {}{}", Quote(name), in()));
      }
    }
  }
  return std::nullopt;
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
  std::string out;
  AppendValue(value, out);
  return out;
}

void AppendValue(double value, std::string& out) {
  ValueText text(value);
  out += text.view();
}

ValueText::ValueText(double value) {
  const auto keep = [this](std::string_view text) {
    std::memcpy(text_, text.data(), text.size());
    size_ = text.size();
  };
  if (std::isnan(value)) {
    keep("NaN");
  } else if (std::isinf(value)) {
    keep(value > 0 ? "+Inf" : "-Inf");
  } else if ((value == 0 && !std::signbit(value)) || value == 1) {
    // The values of state sets and flags: no digits to work out.
    text_[0] = value == 0 ? '0' : '1';
    size_ = 1;
  } else if (std::fabs(value) < 1e15 &&
             static_cast<double>(static_cast<int64_t>(value)) == value &&
             !(value == 0 && std::signbit(value))) {
    // Whole numbers, nearly every sample, in the digits the shortest form
    // gives them, without the floating-point search.
    const fmt::format_int digits(static_cast<int64_t>(value));
    keep(std::string_view(digits.data(), digits.size()));
  } else {
    size_ = fmt::format_to_n(text_, sizeof text_, FMT_COMPILE("{}"), value).size;
  }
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

Result<Exposition::Header> Exposition::Header::Of(std::string_view name,
                                                  MetricType type,
                                                  std::string_view help) {
  if (!IsMetricName(name)) {
    return Error(fmt::format("invalid metric name {}", Quote(name)));
  }
  Header out;
  out.name_.assign(name);
  out.type_ = type;
  AppendAll(out.text_, {"# HELP ", name, " "});
  AppendEscaped(help, /*quote=*/false, out.text_);
  AppendAll(out.text_, {"\n# TYPE ", name, " ", TypeWord(type), "\n"});
  return out;
}

Result<void> Exposition::Family(std::string_view name, MetricType type,
                                std::string_view help) {
  Result<Header> header = Header::Of(name, type, help);
  if (!header.ok()) return header.error();
  return Family(*header);
}

Result<void> Exposition::Family(const Header& header) {
  const std::string_view name = header.name_;
  for (const auto& [at, size] : families_) {
    if (std::string_view(text_).substr(at, size) == name) {
      return Error(fmt::format("metric family {} written twice", name));
    }
  }
  family_.assign(name);
  type_ = header.type_;
  families_.emplace_back(text_.size() + std::string_view("# HELP ").size(),
                         name.size());
  text_ += header.text_;
  return {};
}

Result<void> Exposition::CheckLabels(std::span<const Label> labels) {
  if (family_.empty()) return Error("sample before any metric family");
  // Samples mostly carry the label names of the one before, which passed.
  const auto same = [](const Label& l, const std::string& name) {
    return l.name == name;
  };
  if (type_ != MetricType::kHistogram &&
      std::equal(labels.begin(), labels.end(), checked_.begin(),
                 checked_.end(), same)) {
    return {};
  }
  if (std::optional<Error> fault = LabelNameFault(
          labels, family_, type_ == MetricType::kHistogram)) {
    return *fault;
  }
  checked_.resize(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) checked_[i].assign(labels[i].name);
  return {};
}

void Exposition::AppendSample(std::string_view suffix,
                              std::span<const Label> labels,
                              const Label* extra, double value) {
  AppendAll(text_, {family_, suffix});
  AppendLabels(labels, extra, text_);
  const ValueText v(value);
  AppendAll(text_, {" ", v.view(), "\n"});
}

Result<void> Exposition::Sample(std::span<const Label> labels, double value) {
  if (Result<void> ok = CheckLabels(labels); !ok.ok()) return ok;
  AppendSample("", labels, nullptr, value);
  return {};
}

Result<Exposition::Labels> Exposition::Labels::Of(std::span<const Label> labels) {
  if (std::optional<Error> fault = LabelNameFault(labels, "", false)) {
    return *fault;
  }
  Labels out;
  size_t size = 2;  // the braces
  for (const Label& l : labels) size += l.name.size() + l.value.size() + 4;
  out.text_.reserve(size);  // enough unless a value needs escapes
  AppendLabels(labels, nullptr, out.text_);
  out.has_le_ = std::any_of(labels.begin(), labels.end(),
                            [](const Label& l) { return l.name == "le"; });
  return out;
}

Result<void> Exposition::Sample(const Labels& labels, double value) {
  if (family_.empty()) return Error("sample before any metric family");
  if (type_ == MetricType::kHistogram && labels.has_le_) {
    return Error(
        fmt::format("reserved label name \"le\" in histogram {}", family_));
  }
  const ValueText v(value);
  AppendAll(text_, {family_, labels.text_, " ", v.view(), "\n"});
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
