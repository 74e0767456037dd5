/*
 * Feeds LineReader from a Source that serves a string in pieces of a chosen size, and compares the
 * lines that come out. The same data is run with several piece sizes, since the result must not
 * depend on where a read happens to split the input. Further cases sit right at the length limit,
 * and one makes the read fail with text still pending.
 */
#include "connector/cmd/test-status/line_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tallyjet::test_status {
namespace {

using ::testing::ElementsAreArray;

// Input served `chunk` bytes per read at most; `fail_at_end` makes the read
// after the last byte fail instead of reporting the end.
struct Source {
  std::string data;
  size_t chunk = 1 << 20;
  bool fail_at_end = false;
  size_t pos = 0;
  size_t largest_request = 0;

  ssize_t Read(char* buf, size_t n) {
    // Noted before the end check, so that requests made at the end of the data count too.
    largest_request = std::max(largest_request, n);
    if (pos == data.size()) return fail_at_end ? -1 : 0;
    size_t k = std::min({n, chunk, data.size() - pos});
    std::memcpy(buf, data.data() + pos, k);
    pos += k;
    return static_cast<ssize_t>(k);
  }
};

std::vector<std::string> AllLines(Source& src) {
  LineReader in([&src](char* buf, size_t n) { return src.Read(buf, n); });
  std::vector<std::string> lines;
  while (std::optional<std::string> line = in.ReadLine())
    lines.push_back(*line);
  // Asks once more after the first nullopt, to check that the reader does not start again.
  EXPECT_EQ(in.ReadLine(), std::nullopt) << "the end must stay the end";
  return lines;
}

TEST(LineReader, Lines) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> want;
  };
  // The strings with a NUL byte are built with an explicit length, because construction from the
  // bare literal would stop at the NUL.
  const Case cases[] = {
      {"nothing", "", {}},
      {"one line", "y\n", {"y"}},
      {"empty lines", "\n\n", {"", ""}},
      {"text after the last line feed", "y\nn", {"y", "n"}},
      {"CR before LF dropped", "y\r\n\r\n", {"y", ""}},
      {"only one CR dropped", "y\r\r\n", {"y\r"}},
      {"CR elsewhere kept", "\ry\n y\r", {"\ry", " y\r"}},
      {"blanks kept", " y\ny \n", {" y", "y "}},
      {"NUL bytes kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    // With 1 byte per read a carriage return and its line feed arrive separately; with 1 << 20 the
    // whole input arrives at once and the later lines come from the buffer.
    for (size_t chunk : {1, 2, 3, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      // Made anew for each run, because reading moves pos forward.
      Source src{c.data, chunk};
      EXPECT_THAT(AllLines(src), ElementsAreArray(c.want));
    }
  }
}

TEST(LineReader, LongLines) {
  const size_t max = LineReader::kMaxLine;
  // The lengths are chosen so that the line end brings both to the limit exactly: 65535 + 1 for a
  // with a line feed, 65534 + 2 for b with CR and LF.
  const std::string a(max - 1, 'a');
  const std::string b(max - 2, 'b');
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> want;
  };
  // A last line without a line end may use all 65536 bytes itself, hence a + "a" is returned. One
  // byte more fills the buffer with no line feed in it, and the input ends.
  const Case cases[] = {
      {"line and LF fill the limit", a + "\ny\n", {a, "y"}},
      {"line and CRLF fill the limit", b + "\r\ny\n", {b, "y"}},
      {"one byte over with LF ends the input", a + "a\ny\n", {}},
      {"one byte over with CRLF ends the input", a + "\r\ny\n", {}},
      {"earlier lines still count", "y\n" + a + "aa\nn\n", {"y"}},
      {"last line without line end at the limit", a + "a", {a + "a"}},
      {"last line without line end over the limit", a + "aa", {}},
      {"a very long line", std::string(10 * max, 'x') + "\ny\n", {}},
      {"long lines one after another",
       a + "\n" + b + "\r\n" + a + "\n",
       {a, b, a}},
  };
  for (const Case& c : cases) {
    // The largest piece is more than the reader's buffer can hold, so there the request size is
    // what limits each read.
    for (size_t chunk : {size_t{1000}, size_t{4096}, max + 5}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      Source src{c.data, chunk};
      EXPECT_THAT(AllLines(src), ElementsAreArray(c.want));
      // The reader asks for no more than its free space, so this bounds its buffer even for the
      // line of 10 * max bytes.
      EXPECT_LE(src.largest_request, max + 1);
    }
  }
}

TEST(LineReader, FailedReadEndsTheInput) {
  // The "n" has been read when the failure comes, yet it is dropped; at a normal end of input it
  // would have been returned as a last line.
  Source src{"y\nn", 1, /*fail_at_end=*/true};
  EXPECT_THAT(AllLines(src), ElementsAreArray({"y"}));
}

}  // namespace
}  // namespace tallyjet::test_status
