#include "utils/builtin_pattern.h"

#include <gtest/gtest.h>

#include "utils/fatal_stop.h"

namespace tallyjet {
namespace {

TEST(BuiltinPattern, CompiledPatternMatches) {
  const RE2& last_word = CompileBuiltinPattern(R"((\w+)$)");
  std::string word;
  ASSERT_TRUE(RE2::PartialMatch("HP CF400X", last_word, &word));
  EXPECT_EQ(word, "CF400X");
}

TEST(BuiltinPatternDeathTest, PatternThatDoesNotCompileStopsWithStatus2) {
  EXPECT_EXIT(CompileBuiltinPattern("(unclosed"),
              ::testing::ExitedWithCode(kFatalStopExitStatus),
              R"(^built-in pattern "\(unclosed" does not compile: missing \))");
}

}  // namespace
}  // namespace tallyjet
