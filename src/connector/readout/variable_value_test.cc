// The text a device gives, made fit to show.
#include "connector/readout/variable_value.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tallyjet::readout {
namespace {

TEST(CleanText, KeepsPrintableAsciiTrimmed) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\x01\x7f\x80", ""},
      {"Toner", "Toner"},
      {"  Black Toner  ", "Black Toner"},
      // Bytes removed at the ends leave the spaces next to them trimmed;
      // inside, they go and the spaces around them stay.
      {"\x01 Toner \x02", "Toner"},
      {" \xc3\xa9 Drum\t", "Drum"},
      {std::string_view("Cyan\x00 Toner", 11), "Cyan Toner"},
      {"a \x1b b", "a  b"},
      {std::string_view("\0x\0", 3), "x"},
      {"~ ~", "~ ~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanText(c.in), c.want) << ::testing::PrintToString(std::string(c.in));
  }
}

}  // namespace
}  // namespace tallyjet::readout
