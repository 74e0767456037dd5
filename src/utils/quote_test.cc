/*
 * Compares Quote's output with raw string literals for empty, plain, escaped and non-printable
 * input.
 */
#include "utils/quote.h"

#include <gtest/gtest.h>

namespace tallyjet {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Row {
    std::string_view in;
    std::string want;
  };
  // The last row passes its length, 3, because its first byte is a NUL that would otherwise end
  // the text.
  const Row rows[] = {
      {"", R"("")"},
      {"running", R"("running")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {std::string_view("\0\x7f\xff", 3), R"("\x00\x7f\xff")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(Quote(row.in), row.want);
  }
}

}  // namespace
}  // namespace tallyjet
