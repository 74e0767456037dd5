/*
 * Pins the exact text of each output form by comparing whole strings, so a changed blank, brace or
 * line feed fails a test. Data and Read build the inputs, and most tests run a table of cases
 * whose label is attached to failures with SCOPED_TRACE. The wording of error-state entries in the
 * difference listing is left open, while the delta block printed from them is fixed to the
 * character.
 */
#include "connector/cmd/test-status/record_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyjet::test_status {
namespace {

// Takes its arguments in field order and by value, so that a row of a case table can build a whole
// record in one expression.
snmpcollector::MibData Data(std::string device, std::string printer,
                            std::vector<std::string> errors) {
  snmpcollector::MibData d;
  d.DeviceStatus = std::move(device);
  d.PrinterStatus = std::move(printer);
  d.PrinterErrorState = std::move(errors);
  return d;
}

// statusRead is an aggregate with the event first and the time second, so the braces list them in
// the opposite order to this helper's parameters.
statusRead Read(std::string time, snmpcollector::MibData data) {
  return statusRead{statusEvent{std::move(data)}, std::move(time)};
}

// The formatter's own rule is local to its source file, so the expected text needs a copy here;
// the two must change together.
constexpr char kRule[] =
    "--------------------------------------------------------------------------"
    "------";

// The values line up because the three names, of 12, 13 and 17 characters, are followed by 6, 5
// and 1 blanks after the colon. The rule is appended straight to the closing brace, with no line
// feed between.
TEST(FormatOneShot, AlignsValuesAndPutsTheRuleAfterTheBrace) {
  EXPECT_EQ(
      FormatOneShot(Read("Mon Jan  2 15:04:05 UTC 2006",
                         Data("running", "idle", {"lowPaper", "lowToner"}))),
      std::string("\n"
                  "Time: Mon Jan  2 15:04:05 UTC 2006\n"
                  "\n"
                  "&main.statusEvent{\n"
                  "    MibData: &snmpcollector.MibData{\n"
                  "        DeviceStatus:      \"running\",\n"
                  "        PrinterStatus:     \"idle\",\n"
                  "        PrinterErrorState: {\"lowPaper\", \"lowToner\"},\n"
                  "    },\n"
                  "}") +
          kRule + "\n");
}

// The third row holds a quote, a backslash, a line feed and a tab, and expects each as a
// two-character escape, so that a value cannot break the layout of one line per field. It also
// shows that an empty element prints as "" inside the braces, unlike the empty list of the first
// row, which prints {}.
TEST(FormatRecord, ListsAndQuoting) {
  struct Case {
    snmpcollector::MibData data;
    const char* fields;  // lines 3 to 5 of the form
  };
  const Case cases[] = {
      {Data("running", "idle", {}),
       "        DeviceStatus:      \"running\",\n"
       "        PrinterStatus:     \"idle\",\n"
       "        PrinterErrorState: {},\n"},
      {Data("unreachable", "unreachable", {"noToner"}),
       "        DeviceStatus:      \"unreachable\",\n"
       "        PrinterStatus:     \"unreachable\",\n"
       "        PrinterErrorState: {\"noToner\"},\n"},
      {Data("a\"b\\c\n", "", {"x\ty", ""}),
       "        DeviceStatus:      \"a\\\"b\\\\c\\n\",\n"
       "        PrinterStatus:     \"\",\n"
       "        PrinterErrorState: {\"x\\ty\", \"\"},\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(FormatRecord(statusEvent{c.data}),
              std::string("&main.statusEvent{\n"
                          "    MibData: &snmpcollector.MibData{\n") +
                  c.fields +
                  "    },\n"
                  "}");
  }
}

// Status entries are compared whole because FormatDelta prints them as they are. For error-state
// entries only the field name matters, since FormatDelta looks for that name and writes its own
// line. The number of entries is checked in both cases, as it decides how often that line appears.
TEST(DiffStatusEvents, EntriesInFieldOrder) {
  struct Case {
    const char* name;
    snmpcollector::MibData p, n;
    std::vector<std::string>
        want;  // whole entries, or "*" for an error-state entry
  };
  const Case cases[] = {
      {"equal",
       Data("running", "idle", {"lowToner"}),
       Data("running", "idle", {"lowToner"}),
       {}},
      {"device status",
       Data("running", "idle", {}),
       Data("warning", "idle", {}),
       {"MibData.DeviceStatus: \"running\" != \"warning\""}},
      {"both statuses",
       Data("running", "idle", {}),
       Data("down", "printing", {}),
       {"MibData.DeviceStatus: \"running\" != \"down\"",
        "MibData.PrinterStatus: \"idle\" != \"printing\""}},
      {"lengths differ",
       Data("running", "idle", {"lowToner"}),
       Data("running", "idle", {"lowToner", "noToner"}),
       {"*"}},
      {"one against none",
       Data("running", "idle", {"jammed"}),
       Data("running", "idle", {}),
       {"*"}},
      {"every position differs",
       Data("running", "idle", {"lowPaper", "lowToner"}),
       Data("running", "idle", {"lowToner", "noToner"}),
       {"*", "*"}},
      {"one position differs",
       Data("running", "idle", {"doorOpen", "lowToner", "noPaper"}),
       Data("running", "idle", {"doorOpen", "lowToner", "noToner"}),
       {"*"}},
      {"status and list",
       Data("running", "idle", {"lowPaper"}),
       Data("warning", "idle", {"noPaper"}),
       {"MibData.DeviceStatus: \"running\" != \"warning\"", "*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got =
        DiffStatusEvents(statusEvent{c.p}, statusEvent{c.n});
    // A wrong count must end the test here, or the loop could index `want` past its end; the rows
    // after a failing one are then not run.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (c.want[i] == "*") {
        EXPECT_THAT(got[i], ::testing::HasSubstr("PrinterErrorState"));
      } else {
        EXPECT_EQ(got[i], c.want[i]);
      }
    }
  }
}

// Two lists of length two that differ at positions 0 and 1 give two entries, hence the same line
// twice; lists of one and two elements give one entry, hence one line. The closing empty line
// appears only when something differs, so equal reads have an empty body.
TEST(FormatDelta, Blocks) {
  constexpr char kHead[] =
      "Delta Between:\n"
      "    Mon Jan  2 15:04:05 UTC 2006\n"
      "    Mon Jan  2 15:04:35 UTC 2006\n"
      "\n";
  struct Case {
    const char* name;
    snmpcollector::MibData p, n;
    const char* body;  // after the four head lines
  };
  const Case cases[] = {
      {"equal reads", Data("running", "idle", {}), Data("running", "idle", {}),
       ""},
      {"changed device status", Data("running", "idle", {"lowToner"}),
       Data("warning", "idle", {"lowToner"}),
       "    MibData.DeviceStatus: \"running\" != \"warning\"\n"
       "\n"},
      {"both positions differ: the whole-list line twice",
       Data("running", "idle", {"lowPaper", "lowToner"}),
       Data("running", "idle", {"lowToner", "noToner"}),
       "    MibData.PrinterErrorState: [lowPaper lowToner] != [lowToner "
       "noToner]\n"
       "    MibData.PrinterErrorState: [lowPaper lowToner] != [lowToner "
       "noToner]\n"
       "\n"},
      {"one against two elements: once", Data("running", "idle", {"lowToner"}),
       Data("running", "idle", {"lowToner", "noToner"}),
       "    MibData.PrinterErrorState: [lowToner] != [lowToner noToner]\n"
       "\n"},
      {"empty list prints []", Data("warning", "idle", {"noPaper"}),
       Data("running", "printing", {}),
       "    MibData.DeviceStatus: \"warning\" != \"running\"\n"
       "    MibData.PrinterStatus: \"idle\" != \"printing\"\n"
       "    MibData.PrinterErrorState: [noPaper] != []\n"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two times are 30 seconds apart in each row, so the equal-reads row also shows that a
    // different time alone is not listed as a change.
    EXPECT_EQ(FormatDelta(Read("Mon Jan  2 15:04:05 UTC 2006", c.p),
                          Read("Mon Jan  2 15:04:35 UTC 2006", c.n)),
              std::string(kHead) + c.body);
  }
}

// The blank before the line feed is part of the expected line. The second call covers the empty
// list, and the last one checks the literal alone, without the prefix and the ending.
TEST(FormatLoopLine, LiteralForm) {
  EXPECT_EQ(FormatLoopLine("Mon Jan  2 15:04:05 UTC 2006",
                           Data("running", "idle", {"lowToner"})),
            "status: Mon Jan  2 15:04:05 UTC 2006, "
            "&snmpcollector.MibData{DeviceStatus:\"running\", "
            "PrinterStatus:\"idle\", "
            "PrinterErrorState:[]string{\"lowToner\"}} \n");
  EXPECT_EQ(FormatLoopLine("Tue Feb 10 00:00:00 CET 2026",
                           Data("unreachable", "unreachable", {})),
            "status: Tue Feb 10 00:00:00 CET 2026, "
            "&snmpcollector.MibData{DeviceStatus:\"unreachable\", "
            "PrinterStatus:\"unreachable\", PrinterErrorState:[]string{}} \n");
  EXPECT_EQ(
      MibDataLiteral(Data("warning", "printing", {"lowPaper", "noToner"})),
      "&snmpcollector.MibData{DeviceStatus:\"warning\", "
      "PrinterStatus:\"printing\", "
      "PrinterErrorState:[]string{\"lowPaper\", \"noToner\"}}");
}

}  // namespace
}  // namespace tallyjet::test_status
