/*
 * Checks how text lines of the form OID|TAG|VALUE become a sorted set of SNMP objects, and how
 * those objects are then looked up. Text goes through Recording::Parse, or Recording::Load when it
 * is in a file; accepted lines end up in objects() in numeric order, and refused ones are reported
 * as issues with a line number and a reason. The lookup test queries such a recording with keys
 * that ParseOid makes from text. Names are expected with a leading dot even where the input has
 * none. The tests share no state and can run in any order.
 */
#include "testing/recording_agent/recording.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallyjet::testing {
namespace {

using snmp::Asn1BER;
using snmp::Bytes;
using snmp::SnmpPDU;
using snmp::SnmpValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; on
// bad text the test is marked as failed and goes on with whatever `out` holds.
Oid O(const std::string& text) {
  Oid out;
  EXPECT_TRUE(ParseOid(text, out)) << text;
  return out;
}

// Keeps the order of objects(), so comparing the result with ElementsAre checks the sorting as
// well as the contents.
std::vector<std::string> Names(const Recording& rec) {
  std::vector<std::string> out;
  for (const auto& o : rec.objects()) out.push_back(o.binding.Name);
  return out;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One line read on its own: the binding it gives, or the issue it raises.
struct LineCase {
  std::string line;
  Asn1BER type;      // kUnknown: the line is skipped
  SnmpValue value;   // when read
  // The default lets the cases that are read leave this field out.
  std::string issue = {};  // when skipped
};

TEST(RecordingParse, EachTagAndEachWayALineIsRefused) {
  // Accepted lines come first, refused ones after the gap. Limits are tested from both sides, such
  // as 2147483647 and 2147483648 for tag 2. Only the first two bars separate fields, so "a|b" is
  // one value. An object identifier needs at least two numbers, the first at most 2 and the
  // second, after 0 or 1, at most 39, which rules out "1", "5.1" and "1.40". Accepted lines must
  // all use the same OID, since the loop checks for that one name.
  const std::vector<LineCase> cases = {
      {"1.3.6.1.2.1.1.1.0|4|Printer X", Asn1BER::kOctetString, B("Printer X")},
      {"1.3.6.1.2.1.1.1.0|4|", Asn1BER::kOctetString, Bytes{}},
      {"1.3.6.1.2.1.1.1.0|4|a|b", Asn1BER::kOctetString, B("a|b")},
      {"1.3.6.1.2.1.1.1.0|4x|00ff0A", Asn1BER::kOctetString,
       Bytes{0x00, 0xff, 0x0a}},
      {"1.3.6.1.2.1.1.1.0|4x|", Asn1BER::kOctetString, Bytes{}},
      {"1.3.6.1.2.1.1.1.0|2|-2147483648", Asn1BER::kInteger,
       int64_t{-2147483648}},
      {"1.3.6.1.2.1.1.1.0|2|2147483647", Asn1BER::kInteger,
       int64_t{2147483647}},
      {"1.3.6.1.2.1.1.1.0|5|", Asn1BER::kNull, snmp::NoValue{}},
      {"1.3.6.1.2.1.1.1.0|5|ignored", Asn1BER::kNull, snmp::NoValue{}},
      {"1.3.6.1.2.1.1.1.0|6|1.3.6.1.4.1.2435", Asn1BER::kObjectIdentifier,
       std::string(".1.3.6.1.4.1.2435")},
      {"1.3.6.1.2.1.1.1.0|6|.0.0", Asn1BER::kObjectIdentifier,
       std::string(".0.0")},
      {"1.3.6.1.2.1.1.1.0|64|192.168.1.20", Asn1BER::kIPAddress,
       Bytes{192, 168, 1, 20}},
      {"1.3.6.1.2.1.1.1.0|64x|c0a80114", Asn1BER::kIPAddress,
       Bytes{192, 168, 1, 20}},
      {"1.3.6.1.2.1.1.1.0|65|4294967295", Asn1BER::kCounter32,
       snmp::Uint{4294967295}},
      {"1.3.6.1.2.1.1.1.0|66|0", Asn1BER::kGauge32, snmp::Uint{0}},
      {"1.3.6.1.2.1.1.1.0|67|4294967295", Asn1BER::kTimeTicks,
       int64_t{4294967295}},
      {"1.3.6.1.2.1.1.1.0|70|18446744073709551615", Asn1BER::kCounter64,
       snmp::Uint64{18446744073709551615u}},
      {".1.3.6.1.2.1.1.1.0|2|7", Asn1BER::kInteger, int64_t{7}},

      {"1.3.6.1.2.1.1.1.0", Asn1BER::kUnknown, {},
       "not of the form OID|TAG|VALUE"},
      {"1.3.6.1.2.1.1.1.0|4", Asn1BER::kUnknown, {},
       "not of the form OID|TAG|VALUE"},
      {"|4|x", Asn1BER::kUnknown, {}, "bad object identifier \"\""},
      {"1.3..6|4|x", Asn1BER::kUnknown, {}, "bad object identifier \"1.3..6\""},
      {"1.3.6.a|4|x", Asn1BER::kUnknown, {},
       "bad object identifier \"1.3.6.a\""},
      {"5.1|4|x", Asn1BER::kUnknown, {}, "bad object identifier \"5.1\""},
      {"1|4|x", Asn1BER::kUnknown, {}, "bad object identifier \"1\""},
      {"1.3.99999999999999999999|4|x", Asn1BER::kUnknown, {},
       "bad object identifier \"1.3.99999999999999999999\""},
      {"1.3.6|3|x", Asn1BER::kUnknown, {}, "unknown tag \"3\""},
      {"1.3.6|4e|x", Asn1BER::kUnknown, {}, "unknown tag \"4e\""},
      {"1.3.6||x", Asn1BER::kUnknown, {}, "unknown tag \"\""},
      {"1.3.6|2x|01", Asn1BER::kUnknown, {}, "unknown tag \"2x\""},
      {"1.3.6|128|", Asn1BER::kUnknown, {}, "unknown tag \"128\""},
      {"1.3.6|4x|abc", Asn1BER::kUnknown, {}, "bad value for tag 4x: \"abc\""},
      {"1.3.6|4x|zz", Asn1BER::kUnknown, {}, "bad value for tag 4x: \"zz\""},
      {"1.3.6|64x|c0a801", Asn1BER::kUnknown, {},
       "bad value for tag 64x: \"c0a801\""},
      {"1.3.6|2|2147483648", Asn1BER::kUnknown, {},
       "bad value for tag 2: \"2147483648\""},
      {"1.3.6|2|12abc", Asn1BER::kUnknown, {},
       "bad value for tag 2: \"12abc\""},
      {"1.3.6|2|", Asn1BER::kUnknown, {}, "bad value for tag 2: \"\""},
      {"1.3.6|65|-1", Asn1BER::kUnknown, {}, "bad value for tag 65: \"-1\""},
      {"1.3.6|66|4294967296", Asn1BER::kUnknown, {},
       "bad value for tag 66: \"4294967296\""},
      {"1.3.6|67|4294967296", Asn1BER::kUnknown, {},
       "bad value for tag 67: \"4294967296\""},
      {"1.3.6|70|18446744073709551616", Asn1BER::kUnknown, {},
       "bad value for tag 70: \"18446744073709551616\""},
      {"1.3.6|6|1.3.x", Asn1BER::kUnknown, {},
       "bad value for tag 6: \"1.3.x\""},
      {"1.3.6|6|1.40", Asn1BER::kUnknown, {}, "bad value for tag 6: \"1.40\""},
      {"1.3.6|64|300.1.1.1", Asn1BER::kUnknown, {},
       "bad value for tag 64: \"300.1.1.1\""},
      {"1.3.6|64|", Asn1BER::kUnknown, {}, "bad value for tag 64: \"\""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<Recording::Issue> issues;
    const Recording rec = Recording::Parse(c.line, &issues);
    if (c.type == Asn1BER::kUnknown) {
      EXPECT_EQ(rec.size(), 0u);
      // The text is a single line, so the issue's line number is 1. ElementsAre also requires that
      // it is the only issue.
      EXPECT_THAT(issues, ElementsAre(Recording::Issue{1, c.issue}));
      continue;
    }
    EXPECT_THAT(issues, IsEmpty());
    // Must be an ASSERT: with no object read, taking objects()[0] below would be out of range.
    ASSERT_EQ(rec.size(), 1u);
    const SnmpPDU& b = rec.objects()[0].binding;
    EXPECT_EQ(b.Name, ".1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(b.Type, c.type);
    // Compares the kind of value held as well as the number, which is why the table spells out
    // int64_t, Uint or Uint64 in each case.
    EXPECT_EQ(b.Value, c.value) << snmp::Literal(b.Value);
  }
}

TEST(RecordingParse, CommentsBlankLinesAndSurroundingSpaceAreNotValues) {
  // CRLF ends, a value's trailing blanks, indented comments, a last line
  // without an end.
  const std::string text =
      "# origin: a printer\r\n"
      "\r\n"
      "   \t\n"
      "1.3.6.1.2.1.1.1.0|4|Printer X;S/N  \r\n"
      "  # indented comment\n"
      "  1.3.6.1.2.1.1.5.0|4|  name\n"
      "1.3.6.1.2.1.1.3.0|67|42";
  std::vector<Recording::Issue> issues;
  const Recording rec = Recording::Parse(text, &issues);
  EXPECT_THAT(issues, IsEmpty());
  // Seven lines give three objects. Blanks after a value are dropped but those in front of it are
  // kept, as in "  name", and a semicolon does not start a comment.
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec.objects()[0].binding.Value, SnmpValue(B("Printer X;S/N")));
  // The objects are sorted by OID and not kept in line order, so the value 42 from the last line
  // comes second, between 1.1.0 and 1.5.0.
  EXPECT_EQ(rec.objects()[1].binding.Value, SnmpValue(int64_t{42}));
  EXPECT_EQ(rec.objects()[2].binding.Value, SnmpValue(B("  name")));
}

TEST(RecordingParse, ObjectsAreInNumericOrderAndTheFirstOfARepeatIsKept) {
  const std::string text =
      "1.3.6.1.2.1.1.10.0|2|10\n"   // line 1
      "1.3.6.1.2.1.1.9.0|2|9\n"     // line 2
      "1.3.6.1.2.1.1|2|0\n"         // line 3: before everything under it
      "1.3.6.1.2.1.1.9.0|2|99\n"    // line 4: repeat, dropped
      "bad line\n"                  // line 5
      "1.3.6.1.2.1.1.9.0.1|2|91\n"  // line 6
      "1.3.6.1.2.1.1.10.0|2|100\n"; // line 7: repeat, dropped
  std::vector<Recording::Issue> issues;
  const Recording rec = Recording::Parse(text, &issues);
  // Sorting the names as text would put 10.0 ahead of 9.0. Compared number by number, 9 comes
  // before 10, and an OID comes before the longer ones that begin with it.
  EXPECT_THAT(Names(rec),
              ElementsAre(".1.3.6.1.2.1.1", ".1.3.6.1.2.1.1.9.0",
                          ".1.3.6.1.2.1.1.9.0.1", ".1.3.6.1.2.1.1.10.0"));
  EXPECT_EQ(rec.Find(O(".1.3.6.1.2.1.1.9.0"))->binding.Value,
            SnmpValue(int64_t{9}));
  EXPECT_EQ(rec.Find(O(".1.3.6.1.2.1.1.10.0"))->binding.Value,
            SnmpValue(int64_t{10}));
  EXPECT_THAT(
      issues,
      ElementsAre(
          Recording::Issue{4,
                           "duplicate object identifier .1.3.6.1.2.1.1.9.0, "
                           "the first line is kept"},
          Recording::Issue{5, "not of the form OID|TAG|VALUE"},
          Recording::Issue{7,
                           "duplicate object identifier .1.3.6.1.2.1.1.10.0, "
                           "the first line is kept"}));
}

TEST(RecordingLookup, FindNextAndObjectsUnderAPrefix) {
  const Recording rec = Recording::Parse(
      "1.3.6.1.2.1.1.1.0|4|a\n"
      "1.3.6.1.2.1.1.3.0|67|1\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.1|2|50\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.10|2|60\n",
      nullptr);
  struct Case {
    std::string oid;
    const char* find;        // nullptr: no such object
    const char* next;        // nullptr: end of the recording
    bool under;
  };
  // Next is strictly after the OID asked for, which need not exist: from 9.1.2 it goes to 9.1.10,
  // because 10 is greater than 2. An object also counts as being under its own OID, as the second
  // case shows.
  const std::vector<Case> cases = {
      {".1", nullptr, ".1.3.6.1.2.1.1.1.0", true},
      {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.3.0", true},
      {".1.3.6.1.2.1.1.2", nullptr, ".1.3.6.1.2.1.1.3.0", false},
      {".1.3.6.1.2.1.1.1", nullptr, ".1.3.6.1.2.1.1.1.0", true},
      {".1.3.6.1.2.1.43.11.1.1.9.1.2", nullptr,
       ".1.3.6.1.2.1.43.11.1.1.9.1.10", false},
      {".1.3.6.1.2.1.43.11.1.1.9.1.10", ".1.3.6.1.2.1.43.11.1.1.9.1.10",
       nullptr, true},
      {".1.3.6.1.2.1.44", nullptr, nullptr, false},
      {".2", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    const Oid oid = O(c.oid);
    const Recording::Object* found = rec.Find(oid);
    const Recording::Object* next = rec.Next(oid);
    // Find and Next return null when there is nothing to return. Replacing null with a word on
    // both sides avoids building a string from a null pointer and makes a mismatch readable.
    EXPECT_EQ(found ? found->binding.Name : "none",
              c.find ? c.find : "none");
    EXPECT_EQ(next ? next->binding.Name : "end", c.next ? c.next : "end");
    EXPECT_EQ(rec.HasObjectUnder(oid), c.under);
  }
}

TEST(RecordingLoad, ReadsAFileAndNamesAFileItCannotRead) {
  const std::string dir = std::string(TALLYJET_SOURCE_DIR) + "/testdata";
  std::vector<Recording::Issue> issues;
  Result<Recording> rec =
      Recording::Load(dir + "/printers/brother_hl-5370dw.snmprec", &issues);
  ASSERT_TRUE(rec.ok()) << rec.error().message();
  // This is the number of objects in the recording file itself, so it has to change whenever lines
  // are added to or removed from that file.
  EXPECT_EQ(rec->size(), 60u);
  EXPECT_THAT(issues, IsEmpty());

  // The list of issues is optional; a caller that does not need it passes nullptr.
  Result<Recording> missing = Recording::Load(dir + "/no-such.snmprec", nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "cannot read " + dir + "/no-such.snmprec: No such file or directory");
  // On Linux a directory can be opened for reading and only the read itself fails, so this covers
  // an error that comes after a successful open.
  Result<Recording> directory = Recording::Load(dir, nullptr);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message(),
            "cannot read " + dir + ": Is a directory");
}

TEST(OidText, ParseAndFormat) {
  // The same variable is used for each call on purpose or not, with the effect that ParseOid must
  // replace its contents: the second parse has to give three numbers, not add them to the four
  // from the first.
  Oid oid;
  EXPECT_TRUE(ParseOid("1.3.6.1", oid));
  EXPECT_EQ(oid, (Oid{1, 3, 6, 1}));
  // The largest 64-bit number, 2^64 - 1, is accepted as a part of an OID; one more, the last of
  // the bad texts below, is refused and does not wrap round to 0.
  EXPECT_TRUE(ParseOid(".1.3.18446744073709551615", oid));
  EXPECT_EQ(FormatOid(oid), ".1.3.18446744073709551615");
  for (const char* bad : {"", ".", "1.", ".1..3", "1.3.6x", "1 .3", "..1",
                          "1.3.18446744073709551616"}) {
    EXPECT_FALSE(ParseOid(bad, oid)) << bad;
  }
}

}  // namespace
}  // namespace tallyjet::testing
