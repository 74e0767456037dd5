/*
 * Tests the judging of single answers, then whole dialogues over scripted input and a fixed series
 * of reads. The Dialogue helper feeds a string through a real LineReader, so line splitting and
 * its length limit take part, and it collects the prompts and deltas in one string. Expected
 * deltas come from FormatDelta itself, which leaves the order of the output and the choice of the
 * two reads as the things under test.
 */
#include "connector/cmd/test-status/dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "connector/cmd/test-status/record_format.h"

namespace tallyjet::test_status {
namespace {

TEST(JudgeAnswer, TheLineAsRead) {
  struct Case {
    const char* line;
    Answer want;
  };
  // Nothing is trimmed, so "y\r" asks again here; in a dialogue the LineReader has already dropped
  // a carriage return that stands before a line feed.
  const Case cases[] = {
      {"", Answer::kCollect},    {"y", Answer::kCollect},
      {"Y", Answer::kCollect},   {"n", Answer::kStop},
      {"N", Answer::kStop},      {"yes", Answer::kAskAgain},
      {" y", Answer::kAskAgain}, {"y ", Answer::kAskAgain},
      {"no", Answer::kAskAgain}, {"y\r", Answer::kAskAgain},
      {" ", Answer::kAskAgain},  {"\t", Answer::kAskAgain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeAnswer(c.line), c.want) << '"' << c.line << '"';
  }
}

// Runs the dialogue over `input`; each read gives the next of `reads` (the
// first is the one-shot read). Returns everything written.
std::string Dialogue(const std::string& input,
                     const std::vector<statusRead>& reads, size_t* used) {
  size_t pos = 0;
  LineReader in([&](char* buf, size_t n) -> ssize_t {
    // Once the input is used up this is 0, which the reader takes as the end of input.
    size_t k = std::min(n, input.size() - pos);
    std::memcpy(buf, input.data() + pos, k);
    pos += k;
    return static_cast<ssize_t>(k);
  });
  std::string out;
  *used = 1;
  RunDialogue(
      reads.front(), in, [&](std::string_view s) { out += s; },
      [&]() -> statusRead {
        // A read beyond the list is reported as a failure, and the clamped index below then
        // repeats the last entry instead of running past the vector.
        EXPECT_LT(*used, reads.size()) << "one read too many";
        return reads[std::min(reads.size() - 1, (*used)++)];
      });
  return out;
}

statusRead Read(const char* time, const char* device,
                std::vector<std::string> errors) {
  statusRead r;
  r.time = time;
  r.se.MibData.DeviceStatus = device;
  r.se.MibData.PrinterStatus = "idle";
  r.se.MibData.PrinterErrorState = std::move(errors);
  return r;
}

TEST(RunDialogue, AnswersAndDeltas) {
  // Neighbouring reads cover both kinds of delta: T0 to T1 and T2 to T3 differ in time only, while
  // T1 to T2 changes the device status and the error list.
  const std::vector<statusRead> reads = {
      Read("T0", "running", {"lowPaper", "lowToner"}),
      Read("T1", "running", {"lowPaper", "lowToner"}),
      Read("T2", "warning", {"lowToner", "noToner"}),
      Read("T3", "warning", {"lowToner", "noToner"}),
  };
  const std::string p(kPrompt);
  struct Case {
    const char* name;
    std::string input;
    size_t reads_used;  // including the first
    std::string want;
  };
  // In "\ny\r\nY" the lines are empty, "y" and "Y", so three collections plus the first read make
  // 4, and a final prompt meets the end of input. In the last case kMaxLine bytes plus the line
  // feed are one byte over the limit, so the empty line after them is not reached and only 2 reads
  // are used.
  const Case cases[] = {
      {"end of input right after the prompt", "", 1, p},
      {"n", "n\n", 1, p},
      {"N, later lines unread", "N\ny\n", 1, p},
      {"unknown answers ask again", "yes\n y\ny \n\n", 2,
       p + p + p + p + FormatDelta(reads[0], reads[1]) + p},
      {"empty line, y, Y collect; each delta against the read before",
       "\ny\r\nY", 4,
       p + FormatDelta(reads[0], reads[1]) + p +
           FormatDelta(reads[1], reads[2]) + p +
           FormatDelta(reads[2], reads[3]) + p},
      {"a line too long ends the dialogue",
       "\n" + std::string(LineReader::kMaxLine, 'y') + "\n\n", 2,
       p + FormatDelta(reads[0], reads[1]) + p},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t used = 0;
    EXPECT_EQ(Dialogue(c.input, reads, &used), c.want);
    EXPECT_EQ(used, c.reads_used);
  }
}

}  // namespace
}  // namespace tallyjet::test_status
