#include "connector/exporter/exposition.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/exposition_check.h"
#include "testing/promtool_check.h"

namespace tallyjet::exporter {
namespace {

using testing::HavePromtool;
using testing::ParseExposition;
using testing::ParsedSample;
using testing::PromtoolCheck;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Text a printer might put into its description or supply name, with every
// character the format treats specially.
const std::string kHostile =
    "Toner \"Black\"\\C\n} bad=\"x\"\n# TYPE evil counter\xFF\xC3";

TEST(Exposition, WritesFamiliesWithEscapedLabelValues) {
  Exposition out;
  ASSERT_TRUE(out.Family("tallyjet_up", MetricType::kGauge,
                         "1 if the device answered")
                  .ok());
  ASSERT_TRUE(out.Sample({}, 1).ok());
  ASSERT_TRUE(out.Family("tallyjet_supply_level", MetricType::kGauge,
                         "Help with \\ and\nnew line \"quoted\"")
                  .ok());
  ASSERT_TRUE(
      out.Sample({{"index", "1"}, {"description", kHostile}}, 42.5).ok());
  EXPECT_EQ(out.text(),
            "# HELP tallyjet_up 1 if the device answered\n"
            "# TYPE tallyjet_up gauge\n"
            "tallyjet_up 1\n"
            "# HELP tallyjet_supply_level Help with \\\\ and\\nnew line "
            "\"quoted\"\n"
            "# TYPE tallyjet_supply_level gauge\n"
            "tallyjet_supply_level{index=\"1\",description=\"Toner "
            "\\\"Black\\\"\\\\C\\n} bad=\\\"x\\\"\\n# TYPE evil "
            "counter\xEF\xBF\xBD\xEF\xBF\xBD\"} 42.5\n");

  Result<std::vector<ParsedSample>> parsed = ParseExposition(out.text());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_THAT((*parsed)[1].labels,
              ElementsAre(Pair("index", "1"),
                          Pair("description",
                               "Toner \"Black\"\\C\n} bad=\"x\"\n# TYPE evil "
                               "counter\xEF\xBF\xBD\xEF\xBF\xBD")));
}

// Each character an escape or a repair stands for, at every place in a
// text longer than the eight bytes checked at a time.
TEST(Exposition, LabelValuesAreEscapedWhereverTheCharacterStands) {
  const std::pair<std::string, std::string> specials[] = {
      {"\\", "\\\\"}, {"\n", "\\n"}, {"\"", "\\\""},
      {"\x80", "\xEF\xBF\xBD"},   // not UTF-8: the replacement character
      {"\xC3\xA9", "\xC3\xA9"}};  // UTF-8: as it stands
  const std::string plain = "abcdefghijklmnopqrstu";
  for (const auto& [c, escaped] : specials) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      std::string out = "x";
      AppendLabelValue(plain.substr(0, at) + c + plain.substr(at), out);
      EXPECT_EQ(out, "x" + plain.substr(0, at) + escaped + plain.substr(at))
          << "at " << at;
    }
  }
  std::string out;
  AppendLabelValue(plain, out);
  EXPECT_EQ(out, plain);
}

TEST(Exposition, HistogramWritesCumulativeBucketsSumAndCount) {
  Exposition out;
  ASSERT_TRUE(out.Family("tallyjet_probe_seconds", MetricType::kHistogram,
                         "Probe time")
                  .ok());
  const double bounds[] = {0.1, 1, 2.5};
  const uint64_t cumulative[] = {1, 3, 3};
  const Label labels[] = {{"module", "status"}};
  ASSERT_TRUE(out.Histogram(labels, bounds, cumulative, 4.75, 4).ok());
  EXPECT_EQ(out.text(),
            "# HELP tallyjet_probe_seconds Probe time\n"
            "# TYPE tallyjet_probe_seconds histogram\n"
            "tallyjet_probe_seconds_bucket{module=\"status\",le=\"0.1\"} 1\n"
            "tallyjet_probe_seconds_bucket{module=\"status\",le=\"1\"} 3\n"
            "tallyjet_probe_seconds_bucket{module=\"status\",le=\"2.5\"} 3\n"
            "tallyjet_probe_seconds_bucket{module=\"status\",le=\"+Inf\"} 4\n"
            "tallyjet_probe_seconds_sum{module=\"status\"} 4.75\n"
            "tallyjet_probe_seconds_count{module=\"status\"} 4\n");
  EXPECT_TRUE(ParseExposition(out.text()).ok());
}

TEST(Exposition, RefusesBadNamesAndLeavesTheTextAsItWas) {
  struct Row {
    const char* name;
    std::string family;
    MetricType type;
    std::vector<Label> labels;
    std::string error;
  } rows[] = {
      {"empty metric name", "", MetricType::kGauge, {},
       "invalid metric name \"\""},
      {"metric name with a digit first", "9lives", MetricType::kGauge, {},
       "invalid metric name \"9lives\""},
      {"metric name with a line feed", "a\nb", MetricType::kGauge, {},
       "invalid metric name \"a\\nb\""},
      {"label name with a dash", "m", MetricType::kGauge, {{"a-b", "v"}},
       "invalid label name \"a-b\" in m"},
      {"reserved label name", "m", MetricType::kGauge, {{"__name__", "v"}},
       "invalid label name \"__name__\" in m"},
      {"label name with a colon", "m", MetricType::kGauge, {{"a:b", "v"}},
       "invalid label name \"a:b\" in m"},
      {"duplicate label", "m", MetricType::kGauge, {{"a", "1"}, {"a", "2"}},
       "duplicate label name \"a\" in m"},
      {"le on a histogram", "h", MetricType::kHistogram, {{"le", "1"}},
       "reserved label name \"le\" in histogram h"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exposition out;
    Result<void> family = out.Family(row.family, row.type, "help");
    if (!family.ok()) {
      EXPECT_EQ(family.error().message(), row.error);
      EXPECT_EQ(out.text(), "");
      continue;
    }
    const std::string before = out.text();
    const Result<void> sample =
        row.type == MetricType::kHistogram
            ? out.Histogram(row.labels, {}, {}, 0, 0)
            : out.Sample(row.labels, 1);
    ASSERT_FALSE(sample.ok());
    EXPECT_EQ(sample.error().message(), row.error);
    EXPECT_EQ(out.text(), before);
  }
}

TEST(Exposition, RefusesASecondFamilyOfOneNameAndASampleWithoutFamily) {
  Exposition out;
  Result<void> orphan = out.Sample({}, 1);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().message(), "sample before any metric family");
  ASSERT_TRUE(out.Family("m", MetricType::kCounter, "h").ok());
  Result<void> again = out.Family("m", MetricType::kGauge, "h");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "metric family m written twice");
  // The same of a family whose header was made beforehand, either way round.
  ASSERT_TRUE(out.Family(*Exposition::Header::Of("n", MetricType::kGauge, "h")).ok());
  Result<void> named = out.Family("n", MetricType::kGauge, "h");
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().message(), "metric family n written twice");
  Result<void> made = out.Family(*Exposition::Header::Of("m", MetricType::kGauge, "h"));
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message(), "metric family m written twice");
}

// A header made once writes what Family writes from the same words, help
// text escaped, and refuses what it refuses.
TEST(Exposition, HeadersMadeBeforehandWriteWhatFamilyWrites) {
  const Exposition::Header made = *Exposition::Header::Of(
      "tallyjet_supply_level", MetricType::kCounter, "Help \\ \"q\"\n" + kHostile);
  Exposition given, from_made;
  ASSERT_TRUE(given.Family("tallyjet_supply_level", MetricType::kCounter,
                           "Help \\ \"q\"\n" + kHostile)
                  .ok());
  ASSERT_TRUE(given.Sample({}, 1).ok());
  ASSERT_TRUE(from_made.Family(made).ok());
  ASSERT_TRUE(from_made.Sample({}, 1).ok());
  EXPECT_EQ(from_made.text(), given.text());
  EXPECT_THAT(from_made.text(), HasSubstr("# TYPE tallyjet_supply_level counter\n"));
  Result<Exposition::Header> bad =
      Exposition::Header::Of("9lives", MetricType::kGauge, "h");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "invalid metric name \"9lives\"");
}

// Labels made ready once write, in every family, what the same labels
// given with each sample write.
TEST(Exposition, ReadyLabelsWriteWhatSampleLabelsWrite) {
  const std::vector<std::vector<Label>> sets = {
      {},
      {{"status", "running"}},
      {{"index", "1"}, {"description", kHostile}},
      {{"a", "\\"}, {"b", ""}, {"c", "quote \" in the middle of a long text"},
       {"d", "\xC3\xA9t\xC3\xA9"}, {"e", "line\nfeed"}},
  };
  const double values[] = {1, 0.25, -3, std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity()};
  for (const std::vector<Label>& set : sets) {
    SCOPED_TRACE(set.size());
    Result<Exposition::Labels> ready = Exposition::Labels::Of(set);
    ASSERT_TRUE(ready.ok()) << ready.error().message();
    Exposition given, made;
    for (size_t i = 0; i < std::size(values); ++i) {
      const std::string family = fmt::format("family_{}", i);
      ASSERT_TRUE(given.Family(family, MetricType::kGauge, "h").ok());
      ASSERT_TRUE(made.Family(family, MetricType::kGauge, "h").ok());
      ASSERT_TRUE(given.Sample(set, values[i]).ok());
      ASSERT_TRUE(made.Sample(*ready, values[i]).ok());
    }
    EXPECT_EQ(made.text(), given.text());
    EXPECT_TRUE(ParseExposition(made.text()).ok());
  }
}

TEST(Exposition, ReadyLabelsRefuseWhatSamplesRefuse) {
  const struct {
    std::vector<Label> labels;
    const char* error;
  } bad[] = {
      {{{"a-b", "v"}}, "invalid label name \"a-b\""},
      {{{"__name__", "v"}}, "invalid label name \"__name__\""},
      {{{"a", "1"}, {"a", "2"}}, "duplicate label name \"a\""},
  };
  for (const auto& row : bad) {
    Result<Exposition::Labels> ready = Exposition::Labels::Of(row.labels);
    ASSERT_FALSE(ready.ok()) << row.error;
    EXPECT_EQ(ready.error().message(), row.error);
  }

  const Label le[] = {{"le", "1"}};
  Result<Exposition::Labels> ready = Exposition::Labels::Of(le);
  ASSERT_TRUE(ready.ok());
  Exposition out;
  Result<void> orphan = out.Sample(*ready, 1);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().message(), "sample before any metric family");
  ASSERT_TRUE(out.Family("h", MetricType::kHistogram, "help").ok());
  const std::string before = out.text();
  Result<void> sample = out.Sample(*ready, 1);
  ASSERT_FALSE(sample.ok());
  EXPECT_EQ(sample.error().message(), "reserved label name \"le\" in histogram h");
  EXPECT_EQ(out.text(), before);
}

TEST(Exposition, TextsOfEverySizeAreWrittenWhole) {
  // Names and values of 0 to 40 characters, each character distinct from
  // its neighbours, so that a piece copied short, long or at the wrong
  // place shows.
  const auto text = [](size_t n, char first) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t += static_cast<char>(first + i % 26);
    return t;
  };
  Exposition out;
  std::string want;
  for (size_t n = 1; n <= 40; ++n) {
    const std::string name = "m" + text(n - 1, 'a');
    ASSERT_TRUE(out.Family(name, MetricType::kGauge, text(n, 'A')).ok());
    want += "# HELP " + name + " " + text(n, 'A') + "\n# TYPE " + name + " gauge\n";
    const std::string value = text(n - 1, 'a');
    ASSERT_TRUE(out.Sample({{"l" + text(n % 7, 'b'), value}},
                           static_cast<double>(n)).ok());
    want += name + "{l" + text(n % 7, 'b') + "=\"" + value + "\"} " +
            std::to_string(n) + "\n";
  }
  EXPECT_EQ(out.text(), want);
}

TEST(Exposition, FormatsValuesAsTheFormatReadsThem) {
  struct Row {
    double value;
    const char* text;
  } rows[] = {
      {0, "0"},
      {3, "3"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {123456789012, "123456789012"},
      {1e20, "1e+20"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatValue(row.value), row.text);
  }
  // Whole numbers take a shorter road; it must write what the shortest
  // form writes, at its edges too.
  for (const double v : {-0.0, 1.0, -7.0, 4294967296.0, 999999999999999.0,
                         -999999999999999.0, 1e15, 1e16, 9007199254740993.0,
                         0.5, -1e-7, 1e300, 0.9999999999999999,
                         1.0000000000000002}) {
    EXPECT_EQ(FormatValue(v), fmt::format("{}", v)) << v;
  }
}

TEST(ParseExposition, NamesTheLineAndTheFault) {
  struct Row {
    const char* name;
    std::string text;
    std::string error;
  } rows[] = {
      {"no final line feed", "m 1", "line 0: text does not end with a line feed"},
      {"not UTF-8", "m{a=\"\xFF\"} 1\n", "line 0: text is not UTF-8"},
      {"raw quote in value", "m{a=\"x\"y\"} 1\n",
       "line 1: expected , or } after label a"},
      {"unknown escape", "m{a=\"\\t\"} 1\n",
       "line 1: invalid escape in value of label a"},
      {"unterminated value", "m{a=\"x} 1\n",
       "line 1: unterminated value of label a"},
      {"bad label name", "m{1a=\"x\"} 1\n",
       "line 1: invalid label name \"\" in m"},
      {"duplicate label", "m{a=\"1\",a=\"2\"} 1\n",
       "line 1: duplicate label a in m"},
      {"bad value", "m 1.2.3\n", "line 1: invalid value \"1.2.3\" for m"},
      {"missing value", "m\n", "line 1: no blank after m"},
      {"bad timestamp", "m 1 12a\n", "line 1: invalid timestamp for m"},
      {"second TYPE", "# TYPE m gauge\n# TYPE m gauge\n",
       "line 2: second TYPE for m"},
      {"TYPE after samples", "m 1\n# TYPE m gauge\n",
       "line 2: TYPE for m after its samples"},
      {"unknown type", "# TYPE m thing\n", "line 1: invalid TYPE line for m"},
      {"bad HELP escape", "# HELP m a\\tb\n",
       "line 1: invalid escape in HELP for m"},
      {"split family", "a 1\nb 1\na{x=\"1\"} 1\n",
       "line 3: family a continues after another family"},
      {"duplicate series", "m{a=\"1\",b=\"2\"} 1\nm{b=\"2\",a=\"1\"} 2\n",
       "line 2: duplicate series of m"},
      {"bucket without le", "# TYPE h histogram\nh_bucket 1\n",
       "line 2: h_bucket without le"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::vector<ParsedSample>> r = ParseExposition(row.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), row.error);
  }
}

TEST(ParseExposition, AcceptsWhatTheFormatAllows) {
  const std::string text =
      "# a plain comment\n"
      "\n"
      "# HELP m help \\\\ and \\n\n"
      "# TYPE m counter\n"
      "m{a=\"x\",} 1e3 1700000000000\n"
      "m{a=\"y\"}\t-Inf\n"
      "# TYPE s summary\n"
      "s{quantile=\"0.5\"} .5\n"
      "s_sum 2\n"
      "s_count 4\n";
  Result<std::vector<ParsedSample>> r = ParseExposition(text);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[0], (ParsedSample{"m", {{"a", "x"}}, "1e3"}));
  EXPECT_EQ((*r)[4].name, "s_count");
}

// promtool is the format's own checker; it also lints names and help texts.
TEST(Exposition, PromtoolAcceptsHostileDeviceText) {
  if (!HavePromtool()) {
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  }
  Exposition out;
  ASSERT_TRUE(out.Family("tallyjet_device_info", MetricType::kGauge,
                         "Device identity \\ \n \"text\"")
                  .ok());
  ASSERT_TRUE(out.Sample({{"model", kHostile},
                          {"serial", std::string("\0\x01\x7f", 3)},
                          {"firmware", "\\\\\\\""}},
                         1)
                  .ok());
  ASSERT_TRUE(out.Family("tallyjet_pages_total", MetricType::kCounter,
                         "Pages")
                  .ok());
  ASSERT_TRUE(out.Sample({{"group", "\n\n"}, {"counter", "\"}"}}, 12).ok());
  ASSERT_TRUE(out.Family("tallyjet_probe_duration_seconds",
                         MetricType::kHistogram, "Probe time")
                  .ok());
  const double bounds[] = {0.5};
  const uint64_t cumulative[] = {1};
  ASSERT_TRUE(out.Histogram({}, bounds, cumulative, 0.25, 1).ok());

  EXPECT_EQ(PromtoolCheck(out.text()), 0) << out.text();
}

}  // namespace
}  // namespace tallyjet::exporter
