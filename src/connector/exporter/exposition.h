// Exposition: a writer of the Prometheus text format (version 0.0.4), the
// body of every /probe and /metrics answer.
//
//   Exposition out;
//   out.Family("tallyjet_up", MetricType::kGauge, "1 when the probe read the device");
//   out.Sample({}, 1);
//   out.Family("tallyjet_device_status", MetricType::kGauge, "...");
//   out.Sample({{"status", "running"}}, 1);
//   std::string body = std::move(out).Take();
//
// Each family gets its HELP and TYPE line, then its samples. Names are
// checked, texts are made safe: a label value has its backslashes, double
// quotes and line feeds escaped and its invalid UTF-8 replaced by U+FFFD, a
// help text the same (without the quote), so that any device text can be
// written and the result still reads as the format says.
//
// Error texts (the writer is left as it was, nothing of the call written):
//   "invalid metric name \"<name>\""
//   "invalid label name \"<name>\" in <metric>"
//   "duplicate label name \"<name>\" in <metric>"
//   "invalid label name \"<name>\"", "duplicate label name \"<name>\"" (Labels)
//   "reserved label name \"le\" in histogram <metric>"
//   "metric family <name> written twice"
//   "sample before any metric family"
// Names in these texts are passed through Quote, so they are one printable
// line whatever they held.
//
// A plain value; one thread at a time.
#ifndef TALLYJET_CONNECTOR_EXPORTER_EXPOSITION_H_
#define TALLYJET_CONNECTOR_EXPORTER_EXPOSITION_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace tallyjet::exporter {

enum class MetricType { kCounter, kGauge, kHistogram, kUntyped };

// One label of a sample. Borrows both texts for the call.
struct Label {
  std::string_view name;
  std::string_view value;
};

// The word a TYPE line uses for `type`.
std::string_view TypeWord(MetricType type);

// `value` as the format writes it: "NaN", "+Inf", "-Inf", or the shortest
// decimal text that reads back as the same double ("3", "0.25", "1e+20").
std::string FormatValue(double value);
// Appends FormatValue(value) to `out`.
void AppendValue(double value, std::string& out);

// FormatValue(value) in a buffer of its own, for writers that place it
// without a string of its own.
class ValueText {
 public:
  explicit ValueText(double value);
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[32];  // the longest shortest form of a double is 24 characters
  size_t size_ = 0;
};

// True for a metric name ([a-zA-Z_:][a-zA-Z0-9_:]*) and a label name
// ([a-zA-Z_][a-zA-Z0-9_]*, not starting with "__", which the format
// reserves).
bool IsMetricName(std::string_view name);
bool IsLabelName(std::string_view name);

// Appends `value` escaped for a label value (no quotes around it).
void AppendLabelValue(std::string_view value, std::string& out);

class Exposition {
 public:
  // A label set with its names checked and its values escaped once, for
  // samples of several families that carry the same labels (a supply's in
  // each of its families). Errors as Sample's, without " in <metric>".
  class Labels {
   public:
    static Result<Labels> Of(std::span<const Label> labels);

   private:
    friend class Exposition;
    std::string text_;  // {name="value",...}, or empty
    bool has_le_ = false;
  };

  // A family's "# HELP" and "# TYPE" lines made once, for the families
  // every answer writes. Errors as Family's.
  class Header {
   public:
    static Result<Header> Of(std::string_view name, MetricType type,
                             std::string_view help);

   private:
    friend class Exposition;
    std::string name_;
    MetricType type_ = MetricType::kUntyped;
    std::string text_;  // both lines
  };

  // Starts a metric family: writes "# HELP" and "# TYPE". Samples that
  // follow belong to it until the next Family.
  Result<void> Family(std::string_view name, MetricType type,
                      std::string_view help);
  Result<void> Family(const Header& header);

  // One sample of the current family, named after it. For a histogram use
  // Histogram instead.
  Result<void> Sample(std::span<const Label> labels, double value);
  Result<void> Sample(std::initializer_list<Label> labels, double value) {
    return Sample(std::span<const Label>(labels.begin(), labels.size()), value);
  }
  // The same for labels made ready beforehand.
  Result<void> Sample(const Labels& labels, double value);

  // One histogram series of the current family: a _bucket sample per upper
  // bound (with `cumulative[i]` observations at or below `bounds[i]`), the
  // "+Inf" bucket holding `count`, then _sum and _count.
  // REQUIRES: bounds ascending, cumulative.size() == bounds.size()
  Result<void> Histogram(std::span<const Label> labels,
                         std::span<const double> bounds,
                         std::span<const uint64_t> cumulative, double sum,
                         uint64_t count);

  // Room for `bytes` of text, so that a writer that knows roughly how much
  // it writes grows the text once.
  void Reserve(size_t bytes) { text_.reserve(bytes); }

  const std::string& text() const { return text_; }
  std::string Take() && { return std::move(text_); }

 private:
  Result<void> CheckLabels(std::span<const Label> labels);
  void AppendSample(std::string_view suffix, std::span<const Label> labels,
                    const Label* extra, double value);

  std::string text_;
  std::string family_;  // empty before the first Family
  MetricType type_ = MetricType::kUntyped;
  // Where each family's name stands in text_ (after "# HELP "): a handful
  // per answer, found again without copies of their own.
  std::vector<std::pair<size_t, size_t>> families_;
  std::vector<std::string> checked_;  // the label names last found valid
};

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_EXPOSITION_H_
