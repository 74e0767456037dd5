#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tjlog/log.h"
#include "utils/mutex.h"

namespace tallyjet::tjlog {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class Lines : public Writer {
 public:
  void Write(std::string_view line) override {
    MutexLock lock(&mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Get() {
    MutexLock lock(&mu_);
    return lines_;
  }

 private:
  Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

// A logger over its own writers and options, as the shared one is over
// standard output and the command line.
struct TestLogger {
  std::string level_option;
  bool dev_option = false;
  flagsT flags{&level_option, &dev_option};
  Lines out;
  Lines err;
  Logger logger{&out, &err, &flags};
};

TEST(Level, TextForms) {
  EXPECT_EQ(String(Level::kUnknown), "UNKNOWN");
  EXPECT_EQ(String(Level::kNone), "NONE");
  EXPECT_EQ(String(Level::kError), "ERROR");
  EXPECT_EQ(String(Level::kSupport), "SUPPORT");
  EXPECT_EQ(String(Level::kDev), "DEV");
  EXPECT_EQ(String(static_cast<Level>(9)), "UNKNOWN");
}

TEST(Level, ParseLevel) {
  struct Row {
    std::string text;
    Level want;
  };
  const Row rows[] = {
      {"dev", Level::kDev},         {"Dev", Level::kDev},
      {"DEV", Level::kDev},         {"none", Level::kNone},
      {"error", Level::kError},     {"Support", Level::kSupport},
      {"debug", Level::kSupport},   {" dev", Level::kSupport},
      {"dev ", Level::kSupport},    {"", Level::kSupport},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseLevel(row.text), row.want);
  }
}

TEST(Level, DecidedFromTheOptions) {
  struct Row {
    std::string level;
    bool dev;
    Level want;
  };
  const Row rows[] = {
      {"", false, Level::kSupport},
      {"", true, Level::kDev},
      {"dev", false, Level::kDev},
      {"none", false, Level::kNone},
      {"error", true, Level::kError},  // the level text wins over the switch
      {"bogus", true, Level::kSupport},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    flagsT flags{&row.level, &row.dev};
    EXPECT_EQ(DecideLevel(flags), row.want);
  }
  EXPECT_EQ(DecideLevel(flagsT{}), Level::kSupport);
}

TEST(Logger, DefaultLevelWritesErrorAndSupportButNotDev) {
  TestLogger t;
  t.logger.output(Level::kError, {"/a/b/status.cc", 12}, "bad {}", 1);
  t.logger.output(Level::kSupport, {"x.cc", 7}, "note");
  t.logger.output(Level::kDev, {"x.cc", 8}, "detail");
  EXPECT_THAT(t.err.Get(), ElementsAre("ERROR: bad 1 {\"src\":\"status.cc:12\"}\n"));
  EXPECT_THAT(t.out.Get(), ElementsAre("SUPPORT: note {\"src\":\"x.cc:7\"}\n"));
  EXPECT_EQ(t.logger.GetLevel(), Level::kSupport);
}

TEST(Logger, AHoldHandsOverItsLinesAndWriteWritesThemLater) {
  TestLogger t;
  std::vector<HeldLine> held;
  {
    ScopedHold hold;
    t.logger.output(Level::kError, {"x.cc", 1}, "bad {}", 1);
    t.logger.output(Level::kDev, {"x.cc", 2}, "below the level");
    held = hold.Take();
  }
  EXPECT_THAT(t.err.Get(), ElementsAre());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].level, Level::kError);
  EXPECT_EQ(held[0].message, "bad 1");
  {
    ScopedHold outer;  // Write goes into the thread's hold, if any
    ScopedHold::Write(held[0]);
    EXPECT_THAT(t.err.Get(), ElementsAre());
    outer.Release();
  }
  EXPECT_THAT(t.err.Get(), ElementsAre("ERROR: bad 1 {\"src\":\"x.cc:1\"}\n"));

  // Every level: the line below the level is kept, and still not written.
  {
    ScopedHold hold(ScopedHold::kEveryLevel);
    t.logger.output(Level::kDev, {"x.cc", 3}, "detail");
    held = hold.Take();
  }
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].message, "detail");
  ScopedHold::Write(held[0]);
  EXPECT_THAT(t.out.Get(), ElementsAre());
}

TEST(Logger, AHoldingThreadWritesOnlyWhatItReleasesAndOthersWriteAtOnce) {
  TestLogger t;
  {
    ScopedHold dropped;
    t.logger.output(Level::kError, {"x.cc", 1}, "dropped");
  }
  {
    ScopedHold hold;
    t.logger.output(Level::kError, {"x.cc", 2}, "kept {}", 2);
    {
      // An inner hold releases into the outer one, which still decides.
      ScopedHold inner;
      t.logger.output(Level::kSupport, {"x.cc", 3}, "inner kept");
      inner.Release();
      t.logger.output(Level::kSupport, {"x.cc", 4}, "inner dropped");
    }
    t.logger.output(Level::kDev, {"x.cc", 5}, "below the level");
    std::thread other(
        [&] { t.logger.output(Level::kError, {"x.cc", 6}, "other thread"); });
    other.join();
    EXPECT_THAT(t.err.Get(), ElementsAre("ERROR: other thread {\"src\":\"x.cc:6\"}\n"));
    EXPECT_THAT(t.out.Get(), ElementsAre());
    hold.Release();
    t.logger.output(Level::kError, {"x.cc", 7}, "after the release, dropped");
  }
  t.logger.output(Level::kError, {"x.cc", 8}, "after");
  EXPECT_THAT(t.err.Get(),
              ElementsAre("ERROR: other thread {\"src\":\"x.cc:6\"}\n",
                          "ERROR: kept 2 {\"src\":\"x.cc:2\"}\n",
                          "ERROR: after {\"src\":\"x.cc:8\"}\n"));
  EXPECT_THAT(t.out.Get(), ElementsAre("SUPPORT: inner kept {\"src\":\"x.cc:3\"}\n"));
}

TEST(Logger, ADemotingThreadLogsAtDevWhileOthersKeepTheirLevel) {
  TestLogger support;  // the default level: a demoted error is dropped
  TestLogger dev;
  dev.dev_option = true;
  {
    ScopedDemote demote;
    {
      ScopedDemote nested;
    }
    support.logger.output(Level::kError, {"x.cc", 1}, "quirk {}", 1);
    dev.logger.output(Level::kError, {"x.cc", 2}, "quirk {}", 2);
    dev.logger.output(Level::kSupport, {"x.cc", 3}, "note");
    std::thread other(
        [&] { support.logger.output(Level::kError, {"x.cc", 4}, "other thread"); });
    other.join();
  }
  support.logger.output(Level::kError, {"x.cc", 5}, "after");
  EXPECT_THAT(support.err.Get(),
              ElementsAre("ERROR: other thread {\"src\":\"x.cc:4\"}\n",
                          "ERROR: after {\"src\":\"x.cc:5\"}\n"));
  EXPECT_TRUE(support.out.Get().empty());
  EXPECT_TRUE(dev.err.Get().empty());
  EXPECT_THAT(dev.out.Get(), ElementsAre("DEV: quirk 2 {\"src\":\"x.cc:2\"}\n",
                                         "DEV: note {\"src\":\"x.cc:3\"}\n"));
}

TEST(Logger, NoneWritesNothingAndDevWritesEverything) {
  TestLogger none;
  none.level_option = "none";
  none.logger.output(Level::kError, {"x.cc", 1}, "e");
  EXPECT_TRUE(none.err.Get().empty());

  TestLogger dev;
  dev.dev_option = true;
  dev.logger.output(Level::kDev, {"x.cc", 1}, "d");
  EXPECT_THAT(dev.out.Get(), ElementsAre("DEV: d {\"src\":\"x.cc:1\"}\n"));
}

TEST(Logger, LevelIsFixedAtTheFirstCall) {
  TestLogger t;
  t.logger.output(Level::kDev, {"x.cc", 1}, "before");  // decides SUPPORT
  t.level_option = "dev";
  t.logger.output(Level::kDev, {"x.cc", 2}, "after");
  EXPECT_TRUE(t.out.Get().empty());
}

TEST(Logger, UnknownPositionIsQuestionMarks) {
  TestLogger t;
  t.logger.output(Level::kSupport, {}, "m");
  EXPECT_THAT(t.out.Get(), ElementsAre("SUPPORT: m {\"src\":\"???:0\"}\n"));
}

TEST(Logger, FieldsArgumentTakesThePositionAndEndsTheLine) {
  TestLogger t;
  Fields f;
  f["zeta"] = 1;
  f["alpha"] = "a";
  f["src"] = "replaced";
  t.logger.output(Level::kSupport, {"dir/f.cc", 3}, "with {} fields", f);
  EXPECT_THAT(t.out.Get(),
              ElementsAre("SUPPORT: with {\"alpha\":\"a\",\"src\":\"f.cc:3\","
                          "\"zeta\":1} fields\n"));
  ASSERT_NE(f.Find("src"), nullptr);
  EXPECT_EQ(*f.Find("src"), "f.cc:3");
}

TEST(Fields, CompactJsonInKeyOrder) {
  Fields f;
  f["b"] = 2;
  f["a"] = std::vector<int>{1, 2};
  EXPECT_EQ(f.String(), R"({"a":[1,2],"b":2})");
  Fields bad;
  bad["k"] = std::string("\xff\xfe");  // not UTF-8: cannot be written
  EXPECT_EQ(bad.String(), "");
}

TEST(Logger, ConcurrentLinesNeverInterleave) {
  TestLogger t;
  t.dev_option = true;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&t, i] {
      for (int n = 0; n < 200; ++n) {
        t.logger.output(Level::kDev, {"c.cc", i}, "thread {} line {}", i, n);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> lines = t.out.Get();
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& line : lines) {
    EXPECT_THAT(line, MatchesRegex(R"(DEV: thread [0-3] line [0-9]+ \{"src":"c\.cc:[0-3]"\}
)"));
  }
}

TEST(SharedLog, OptionsAreRegisteredAndPerLevelCallsNameTheirCaller) {
  flags::FlagSet set;
  RegisterFlags(set);
  const flags::Flag* level = set.Lookup("tjlog.level");
  const flags::Flag* dev = set.Lookup("tjlog.dev");
  ASSERT_NE(level, nullptr);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(level->kind, flags::FlagKind::kString);
  EXPECT_EQ(level->usage, "Flag level (error, support, dev, none)");
  EXPECT_EQ(dev->kind, flags::FlagKind::kBool);
  EXPECT_EQ(dev->usage, "Shortcut to enabled dev level flag");

  Lines out;
  Logger& shared = Shared();
  shared.SetOutput(&out);
  shared.SetErrorOutput(&out);
  shared.SetLevel(Level::kDev);
  const int line = __LINE__ + 1;
  Errorf("e {}", 1);
  Supportf("s");
  Devf("d {} {}", "x", 2);
  shared.SetOutput(StandardOutput());
  shared.SetErrorOutput(StandardOutput());
  shared.SetLevel(Level::kUnknown);
  const std::string src = "tjlog_test.cc:";
  EXPECT_THAT(out.Get(),
              ElementsAre(fmt::format("ERROR: e 1 {{\"src\":\"{}{}\"}}\n", src, line),
                          fmt::format("SUPPORT: s {{\"src\":\"{}{}\"}}\n", src, line + 1),
                          fmt::format("DEV: d x 2 {{\"src\":\"{}{}\"}}\n", src, line + 2)));
}

}  // namespace
}  // namespace tallyjet::tjlog
