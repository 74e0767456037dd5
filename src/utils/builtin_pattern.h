// CompileBuiltinPattern: compiles one of the program's own regular
// expressions into an RE2 that lives until the process ends.
//
//   const RE2& word = CompileBuiltinPattern(R"((\w+)$)");
//   std::string last;
//   RE2::PartialMatch(text, word, &last);
//
// The pattern text is part of the program, so a text that does not compile
// is a bug: the process stops at once through FatalStop with the message
// "built-in pattern <quoted text> does not compile: <RE2's error>".
// The returned RE2 is never destroyed, so a thread still running at exit may
// match with it; RE2 matching is safe from any thread.
#ifndef TALLYJET_UTILS_BUILTIN_PATTERN_H_
#define TALLYJET_UTILS_BUILTIN_PATTERN_H_

#include <re2/re2.h>

#include <string_view>

namespace tallyjet {

const RE2& CompileBuiltinPattern(
    std::string_view text,
    const RE2::Options& options = RE2::Options(RE2::DefaultOptions));

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_BUILTIN_PATTERN_H_
