/*
 * Checks a page in the Prometheus text format line by line and collects its samples in page order,
 * stopping at the first error. Run cuts the text into lines, and each one that is not empty goes
 * through a LineReader to Comment or SampleLine. For HELP, TYPE and sample lines these call Enter,
 * which keeps a family's lines together. Later checks depend on what earlier lines left in the
 * Parser, so one Parser serves one text.
 */
#include "testing/exposition_check.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "connector/exporter/exposition.h"
#include "connector/web/utf8.h"
#include "utils/quote.h"

namespace tallyjet::testing {
namespace {

using exporter::IsLabelName;
using exporter::IsMetricName;
using web::ValidUtf8;

struct FamilyState {
  bool help = false;
  std::string type;  // empty until its TYPE line
  bool has_samples = false;
  bool closed = false;  // another family's line came after ours
};

// A cursor over one line.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  bool done() const { return pos_ >= line_.size(); }
  char peek() const { return done() ? '\0' : line_[pos_]; }
  bool Take(char c) {
    // At the end peek gives '\0', which a real NUL byte also gives, so done() is asked too and
    // pos_ cannot pass the end.
    if (peek() != c || done()) return false;
    ++pos_;
    return true;
  }
  std::string_view Rest() const { return line_.substr(pos_); }
  // The longest run of characters that `ok(c, index)` accepts.
  template <typename Pred>
  std::string_view Span(Pred ok) {
    // The index passed to ok counts from here, not from the start of the line. The run may be
    // empty, which callers have to test for.
    const size_t start = pos_;
    while (!done() && ok(line_[pos_], pos_ - start)) ++pos_;
    return line_.substr(start, pos_ - start);
  }
  void SkipBlanks() {
    while (!done() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

// Lets a digit in after the first character only: "a9" is taken whole, "9a" gives an empty span.
bool NameChar(char c, size_t i) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == ':' || (i > 0 && c >= '0' && c <= '9');
}
bool NotBlank(char c, size_t) { return c != ' ' && c != '\t'; }

bool IsTypeWord(std::string_view w) {
  return w == "counter" || w == "gauge" || w == "histogram" ||
         w == "summary" || w == "untyped";
}

// [+-]? (digits [. digits*] | . digits) ([eE] [+-]? digits)?, NaN, [+-]Inf.
bool IsNumber(std::string_view s) {
  if (s == "NaN" || s == "+Inf" || s == "-Inf" || s == "Inf") return true;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  // Digits on either side of the point count: "5." and ".5" pass, while "." has none and fails.
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// Digits with an optional minus; an empty string or a lone "-" fails, and the size of the number
// is not checked.
bool IsTimestamp(std::string_view s) {
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The family a sample name belongs to, given the families typed so far:
// histogram and summary samples carry a suffix.
std::string FamilyOf(const std::string& name,
                     const std::map<std::string, FamilyState>& families) {
  // "rpc_count" belongs to "rpc" once that is typed summary or histogram; otherwise it is a family
  // of its own. The answer thus depends on the TYPE lines already read.
  for (std::string_view suffix : {"_bucket", "_sum", "_count"}) {
    if (!name.ends_with(suffix)) continue;
    const std::string base = name.substr(0, name.size() - suffix.size());
    auto it = families.find(base);
    if (it == families.end()) continue;
    if (it->second.type == "histogram" ||
        (it->second.type == "summary" && suffix != "_bucket")) {
      return base;
    }
  }
  return name;
}

class Parser {
 public:
  Result<std::vector<ParsedSample>> Run(std::string_view text) {
    if (ValidUtf8(text) != text) return Error("line 0: text is not UTF-8");
    // The loop below relies on this: find always meets a line feed, where npos + 1 would wrap to 0
    // and start the text over.
    if (!text.empty() && text.back() != '\n') {
      return Error("line 0: text does not end with a line feed");
    }
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      ++number;
      Result<void> ok = Line(text.substr(start, end - start));
      if (!ok.ok()) {
        return Error(fmt::format("line {}: {}", number, ok.error().message()));
      }
      start = end + 1;
    }
    return std::move(samples_);
  }

 private:
  // Marks `name` as the family now being written, closing the previous one.
  Result<void> Enter(const std::string& name) {
    if (name == current_) return {};
    FamilyState& state = families_[name];
    // For lines of a, b, a: entering b closes a, so the third line fails here.
    if (state.closed) {
      return Error(fmt::format("family {} continues after another family", name));
    }
    if (!current_.empty()) families_[current_].closed = true;
    current_ = name;
    return {};
  }

  Result<void> Line(std::string_view line) {
    // An empty line leaves the current family open; one of blanks alone goes on to SampleLine and
    // fails for want of a name.
    if (line.empty()) return {};
    LineReader r(line);
    if (r.Take('#')) return Comment(r);
    return SampleLine(r);
  }

  Result<void> Comment(LineReader& r) {
    r.SkipBlanks();
    const std::string_view keyword = r.Span(NotBlank);
    // Other comments return before Enter, so they may stand between a family's lines.
    if (keyword != "HELP" && keyword != "TYPE") return {};
    r.SkipBlanks();
    const std::string name(r.Span(NameChar));
    if (name.empty() || !IsMetricName(name)) {
      return Error(fmt::format("{} without a valid metric name", keyword));
    }
    // The span stops at the first character no name can hold: for "a-b" the name is "a", and the
    // '-' left over fails here.
    if (!r.done() && !r.Take(' ') && !r.Take('\t')) {
      return Error(fmt::format("invalid metric name in {} line", keyword));
    }
    if (Result<void> ok = Enter(name); !ok.ok()) return ok;
    FamilyState& state = families_[name];
    if (keyword == "HELP") {
      if (state.help) return Error(fmt::format("second HELP for {}", name));
      state.help = true;
      const std::string_view help = r.Rest();
      for (size_t i = 0; i < help.size(); ++i) {
        if (help[i] != '\\') continue;
        if (i + 1 == help.size() || (help[i + 1] != '\\' && help[i + 1] != 'n')) {
          return Error(fmt::format("invalid escape in HELP for {}", name));
        }
        // Steps over the escaped character, so in two backslashes and an n the second backslash
        // does not start an escape of its own.
        ++i;
      }
      return {};
    }
    r.SkipBlanks();
    const std::string_view type = r.Span(NotBlank);
    r.SkipBlanks();
    if (!IsTypeWord(type) || !r.done()) {
      return Error(fmt::format("invalid TYPE line for {}", name));
    }
    if (!state.type.empty()) return Error(fmt::format("second TYPE for {}", name));
    // FamilyOf places samples by the types known so far, so a type may not arrive after samples of
    // its family. HELP has no such rule.
    if (state.has_samples) {
      return Error(fmt::format("TYPE for {} after its samples", name));
    }
    state.type = std::string(type);
    return {};
  }

  Result<void> SampleLine(LineReader& r) {
    ParsedSample sample;
    sample.name = std::string(r.Span(NameChar));
    if (sample.name.empty()) return Error("sample without a metric name");
    if (r.Take('{')) {
      if (Result<void> ok = Labels(r, sample); !ok.ok()) return ok;
    }
    if (!r.Take(' ') && !r.Take('\t')) {
      return Error(fmt::format("no blank after {}", sample.name));
    }
    r.SkipBlanks();
    // The value stays as written: "1" and "1.0" remain different strings to the caller.
    sample.value = std::string(r.Span(NotBlank));
    if (!IsNumber(sample.value)) {
      return Error(fmt::format("invalid value {} for {}", Quote(sample.value),
                               sample.name));
    }
    r.SkipBlanks();
    if (!r.done()) {
      // A timestamp is checked and then dropped; the sample does not receive it.
      const std::string_view stamp = r.Span(NotBlank);
      r.SkipBlanks();
      if (!IsTimestamp(stamp) || !r.done()) {
        return Error(fmt::format("invalid timestamp for {}", sample.name));
      }
    }

    // A line with bad syntax has returned by now, before it could touch the family state.
    const std::string family = FamilyOf(sample.name, families_);
    if (Result<void> ok = Enter(family); !ok.ok()) return ok;
    FamilyState& state = families_[family];
    state.has_samples = true;
    if (state.type == "histogram" && sample.name == family + "_bucket") {
      const bool has_le =
          std::any_of(sample.labels.begin(), sample.labels.end(),
                      [](const auto& l) { return l.first == "le"; });
      if (!has_le) return Error(fmt::format("{} without le", sample.name));
    }
    // Sorting a copy makes {a="1",b="2"} and {b="2",a="1"} one series, while the sample keeps the
    // order written. The timestamp is no part of the key, so the same series at two times is a
    // duplicate.
    auto key_labels = sample.labels;
    std::sort(key_labels.begin(), key_labels.end());
    if (!series_.emplace(sample.name, std::move(key_labels)).second) {
      return Error(fmt::format("duplicate series of {}", sample.name));
    }
    samples_.push_back(std::move(sample));
    return {};
  }

  // Reads `name="value",...}` after the opening brace.
  Result<void> Labels(LineReader& r, ParsedSample& sample) {
    for (;;) {
      // Tested on every round, so both "{}" and a comma before the closing brace pass.
      if (r.Take('}')) return {};
      const std::string name(r.Span(NameChar));
      if (!IsLabelName(name)) {
        return Error(fmt::format("invalid label name {} in {}", Quote(name),
                                 sample.name));
      }
      if (!r.Take('=') || !r.Take('"')) {
        return Error(fmt::format("label {} of {} has no quoted value", name,
                                 sample.name));
      }
      std::string value;
      for (;;) {
        // Run cuts at line feeds, so a raw one inside the quotes ends the line and fails here; a
        // value has to spell it as an escape.
        if (r.done()) {
          return Error(fmt::format("unterminated value of label {}", name));
        }
        const char c = r.peek();
        r.Take(c);
        if (c == '"') break;
        if (c != '\\') {
          value += c;
          continue;
        }
        // After a backslash that ends the line, peek gives '\0', which is refused as an invalid
        // escape.
        const char e = r.peek();
        if (e == '\\' || e == '"') {
          value += e;
        } else if (e == 'n') {
          value += '\n';
        } else {
          return Error(fmt::format("invalid escape in value of label {}", name));
        }
        r.Take(e);
      }
      for (const auto& [seen, unused] : sample.labels) {
        if (seen == name) {
          return Error(fmt::format("duplicate label {} in {}", name, sample.name));
        }
      }
      sample.labels.emplace_back(name, std::move(value));
      if (r.Take(',')) continue;
      if (r.Take('}')) return {};
      return Error(fmt::format("expected , or }} after label {}", name));
    }
  }

  std::map<std::string, FamilyState> families_;
  std::string current_;
  std::set<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      series_;
  std::vector<ParsedSample> samples_;
};

}  // namespace

// A new Parser for each call keeps the families and series of one text out of the next.
Result<std::vector<ParsedSample>> ParseExposition(std::string_view text) {
  return Parser().Run(text);
}

}  // namespace tallyjet::testing
