/*
 * Tests turning definitions JSON into Definition values, from text with ParseDefinitions and from
 * disk with LoadDefinitionsFile, and putting file definitions ahead of the built-in ones with
 * MergeDefinitions. Failures are checked by their whole message, so wording, punctuation and the
 * path to the faulty field are part of the contract here. The writer's DefinitionsJson serves as a
 * compact way to compare lists of definitions, which means a change in the writer can fail tests
 * in this file too. The tests share no mutable state; those that need files make their own scratch
 * directory.
 */
#include "connector/readout/definitions_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connector/readout/definitions_writer.h"
#include "connector/readout/readout_test_support.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "testing/scratch_dir.h"

namespace tallyjet::readout {
namespace {

// Fills at least one key of each section, with a different value for each key, so that a key wired
// to the wrong member shows up as a mismatch. The identifiers run from .1.1 to .1.13 for that
// reason. Vendor counters appear at three places: inside print, inside scan, and directly under
// counters.
TEST(DefinitionsFileTest, ReadsEveryField) {
  Result<std::vector<Definition>> r = ParseDefinitions(R"([{
    "name": "acme", "make": "(?i)Acme", "model": "X[0-9]+",
    "tables": ["<table id=\"T\"Index={.1.9.1} Value={.1.9.2}>"],
    "counters": {
      "totalOutput": {"total": "[T/Index=1/Value]", "duplex": "{.1.1}"},
      "print": {"color": "{.1.2}", "vendor": [{"name": "A", "expression": "2"}]},
      "copy": {"large": "{.1.3}", "sheets": "{.1.4}", "jobs": "{.1.5}"},
      "scan": {"grayscale": "{.1.6}",
               "vendor": [{"name": "B", "unit": "jobs", "expression": "3"}]},
      "faxSent": {"jobs": "{.1.7}"},
      "vendor": [{"name": "C", "unit": "sheets", "expression": "{.1.8}"}]},
    "info": {"modelName": ".1.10", "firmware": ".1.11",
             "memorySizeKb": ".1.12", "serialNumber": "{string(.1.13)}"},
    "probe": {"oid": "1.3.6.1", "noWhenTag": [0, 255]},
    "supplyHook": "hpEnhanceSuppliesFunc"}])",
                                                       "f.json");
  // The assertions that stop the test guard what follows: r is dereferenced only after ok(), and
  // each vendor list is indexed only after its size is known.
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  const Definition& d = (*r)[0];
  const devices::DeviceDef& def = d.def;
  EXPECT_EQ(def.Model, "X[0-9]+");
  EXPECT_EQ(def.Counters.SNMPTable.size(), 1u);
  EXPECT_EQ(def.Counters.TotalOutput.Total, "[T/Index=1/Value]");
  EXPECT_EQ(def.Counters.TotalOutput.Duplex, "{.1.1}");
  EXPECT_EQ(def.Counters.Print.Color, "{.1.2}");
  ASSERT_EQ(def.Counters.Print.Vendor.size(), 1u);
  EXPECT_EQ(def.Counters.Print.Vendor[0].Type, devices::kPages);  // default
  EXPECT_EQ(def.Counters.Copy.Large, "{.1.3}");
  EXPECT_EQ(def.Counters.Copy.Sheets, "{.1.4}");
  EXPECT_EQ(def.Counters.Copy.Jobs, "{.1.5}");
  EXPECT_EQ(def.Counters.Scan.Grayscale, "{.1.6}");
  ASSERT_EQ(def.Counters.Scan.Vendor.size(), 1u);
  EXPECT_EQ(def.Counters.Scan.Vendor[0].Type, devices::kJobs);
  EXPECT_EQ(def.Counters.FaxSent.Jobs, "{.1.7}");
  ASSERT_EQ(def.Counters.Vendor.size(), 1u);
  EXPECT_EQ(def.Counters.Vendor[0].Name, "C");
  EXPECT_EQ(def.Counters.Vendor[0].Type, devices::kSheets);
  EXPECT_EQ(def.Info.ModelName, ".1.10");
  EXPECT_EQ(def.Info.FirmwareMib, ".1.11");
  EXPECT_EQ(def.Info.MemorySizeKb, ".1.12");
  EXPECT_EQ(def.Info.SerialNumber, "{string(.1.13)}");
  ASSERT_TRUE(d.probe.has_value());
  // The identifier is kept as written, here without a leading dot, and 0 and 255 are the two ends
  // of the accepted tag range. The cases with -1 and 256 further down test just outside it.
  EXPECT_EQ(*d.probe, (ProbeSpec{"1.3.6.1", {0, 255}}));
  // A probe from a file is held in d.probe, so the function pointer stays null. The supply hook is
  // different: its name is resolved to the function itself.
  EXPECT_EQ(def.VerifyFunc, nullptr);
  EXPECT_EQ(def.EnhanceSuppliesFunc, devices::hpEnhanceSuppliesFunc);

  // Parsing the text and compiling the result are separate calls, and only the compiled form has
  // the flat list of counters. The 11 are two from totalOutput, two from print (color and vendor
  // A), three from copy, two from scan (grayscale and vendor B), one from faxSent and the
  // top-level vendor C.
  Result<CompiledDefinition> c = Compile(d);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->counters.size(), 11u);
}

// An empty text means the same as an absent key, with the exception of "name", which the next test
// shows is refused when empty. An empty supplyHook therefore gives a null hook and not an
// unknown-hook error.
TEST(DefinitionsFileTest, EmptyTextsAreLeftOutAndAnEmptyListIsFine) {
  Result<std::vector<Definition>> r = ParseDefinitions(
      R"([{"name": "a", "make": "", "supplyHook": "",
           "counters": {"print": {"total": ""}, "vendor": []}}])",
      "f.json");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)[0].def.EnhanceSuppliesFunc, nullptr);
  // Writing the result back shows that nothing but the name was kept: make, print and the empty
  // vendor list all vanish, and with them the counters object that would have held them.
  EXPECT_EQ(DefinitionsJson(*r), "[\n  {\n    \"name\": \"a\"\n  }\n]\n");

  // A list without definitions is valid, whereas text without any JSON value is a parse error, as
  // the "empty file" case below has it.
  r = ParseDefinitions(" [ ] ", "f.json");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->empty());
}

// One input that must be refused. `what` only labels the failure output; `error` is the complete
// expected message, including the "defs.json" prefix that comes from the name given to
// ParseDefinitions.
struct BrokenCase {
  const char* what;
  std::string json;
  std::string error;
};

// A definition that compiles, to stand before the broken one.
const std::string kGood = R"({"name": "good", "make": "(?i)Good"})";

// Messages count in two ways: definitions and text positions from one, list elements in brackets
// from zero. In "{.1.3.6.1}) + 1" the braces take positions 1 to 10, so the stray parenthesis is
// at 11, while the second vendor entry is vendor[1]. A definition whose name is missing, empty or
// not a string is shown as "" and can be found by its number alone.
TEST(DefinitionsFileTest, BrokenFilesGiveOneLineNamingTheField) {
  // A valid table member to splice in after a name. It has the columns Type and Value, so a
  // reference to Typo gets past the table lookup and fails on the column, not on a missing table.
  const std::string table =
      R"("tables": ["<table id=\"PaperCount\"Type={.1.2.1} Value={.1.2.2}>"])";
  // Cases that put kGood first expect #2 or #3, which shows that the number follows the position
  // in the file and not the count of faulty definitions. Duplicate keys and too deep nesting are
  // reported by number without a name, unlike the other faults inside a definition. When adding a
  // case, keep it to a single fault, because only one message comes back and the comparison is
  // exact.
  const std::vector<BrokenCase> cases = {
      {"empty name", R"([{"name": ""}])",
       R"(defs.json: definition "" (#1): name: empty)"},
      {"missing name", "[" + kGood + R"(, {"make": "x"}])",
       R"(defs.json: definition "" (#2): name: missing)"},
      {"name not a string", R"([{"name": ["a"]}])",
       R"(defs.json: definition "" (#1): name: expected a string, got array)"},
      {"duplicate name",
       "[" + kGood + R"(, {"name": "b"}, {"name": "good", "model": "M"}])",
       R"(defs.json: definition "good" (#3): name: used by definition #1 as well)"},
      {"bad expression",
       "[" + kGood +
           R"(, {"name": "acme", "counters": {"print": {"color": "{.1.3.6.1}) + 1"}}}])",
       R"(defs.json: definition "acme" (#2): counters.print.color: unexpected ')' at 11)"},
      {"bad vendor expression",
       R"([{"name": "acme", "counters": {"scan": {"vendor": [{"name": "A", "expression": "1"}, {"name": "B", "expression": "1 +"}]}}}])",
       R"(defs.json: definition "acme" (#1): counters.scan.vendor[1]: unexpected end of expression at 4)"},
      {"unknown table",
       R"([{"name": "acme", "counters": {"totalOutput": {"total": "[PaperCount/Type=17/Value]"}}}])",
       R"(defs.json: definition "acme" (#1): counters.totalOutput.total: [PaperCount/Type=17/Value]: no table PaperCount in the definition)"},
      {"unknown column",
       R"([{"name": "acme", )" + table +
           R"(, "counters": {"copy": {"sheets": "[PaperCount/Typo=17/Value]"}}}])",
       R"(defs.json: definition "acme" (#1): counters.copy.sheets: [PaperCount/Typo=17/Value]: table PaperCount has no column Typo)"},
      {"malformed table", R"([{"name": "acme", "tables": ["<table>"]}])",
       R"(defs.json: definition "acme" (#1): tables[0]: malformed table definition: "<table>")"},
      {"bad make pattern", R"([{"name": "hp", "make": "(?i)HP("}])",
       R"(defs.json: definition "hp" (#1): make: pattern does not compile: missing ): (?i)HP()"},
      {"bad model pattern", R"([{"name": "hp", "model": "M[0-9"}])",
       R"(defs.json: definition "hp" (#1): model: pattern does not compile: missing ]: [0-9)"},
      {"bad information item",
       R"([{"name": "x", "info": {"firmware": "{float(.1.2)}"}}])",
       R"(defs.json: definition "x" (#1): info.firmware: conversion 'float' does not apply to information items)"},
      {"unknown key", R"([{"name": "acme", "modle": "M"}])",
       R"(defs.json: definition "acme" (#1): unknown key "modle")"},
      {"unknown counter key",
       R"([{"name": "acme", "counters": {"print": {"colour": "{.1.2}"}}}])",
       R"(defs.json: definition "acme" (#1): counters.print: unknown key "colour")"},
      {"unknown counter group",
       R"([{"name": "acme", "counters": {"fax": {"total": "{.1.2}"}}}])",
       R"(defs.json: definition "acme" (#1): counters: unknown key "fax")"},
      {"key of another group",
       R"([{"name": "acme", "counters": {"faxSent": {"color": "{.1.2}"}}}])",
       R"(defs.json: definition "acme" (#1): counters.faxSent: unknown key "color")"},
      {"unknown vendor key",
       R"([{"name": "acme", "counters": {"vendor": [{"name": "A", "expr": "1"}]}}])",
       R"(defs.json: definition "acme" (#1): counters.vendor[0]: unknown key "expr")"},
      {"unknown info key", R"([{"name": "acme", "info": {"serial": ".1.2"}}])",
       R"(defs.json: definition "acme" (#1): info: unknown key "serial")"},
      {"unknown probe key",
       R"([{"name": "acme", "probe": {"oid": ".1.2", "tags": []}}])",
       R"(defs.json: definition "acme" (#1): probe: unknown key "tags")"},
      {"definition not an object", "[" + kGood + ", 7]",
       R"(defs.json: definition "" (#2): expected an object, got number)"},
      {"make not a string", R"([{"name": "acme", "make": 5}])",
       R"(defs.json: definition "acme" (#1): make: expected a string, got number)"},
      {"tables not a list", R"([{"name": "acme", "tables": "<table>"}])",
       R"(defs.json: definition "acme" (#1): tables: expected an array, got string)"},
      {"table not a string", R"([{"name": "acme", "tables": [null]}])",
       R"(defs.json: definition "acme" (#1): tables[0]: expected a string, got null)"},
      {"counters a list", R"([{"name": "acme", "counters": []}])",
       R"(defs.json: definition "acme" (#1): counters: expected an object, got array)"},
      {"counter a number",
       R"([{"name": "acme", "counters": {"copy": {"total": 3}}}])",
       R"(defs.json: definition "acme" (#1): counters.copy.total: expected a string, got number)"},
      {"vendor an object",
       R"([{"name": "acme", "counters": {"print": {"vendor": {}}}}])",
       R"(defs.json: definition "acme" (#1): counters.print.vendor: expected an array, got object)"},
      {"bad unit",
       R"([{"name": "acme", "counters": {"print": {"vendor": [{"name": "A", "unit": "page", "expression": "1"}]}}}])",
       R"(defs.json: definition "acme" (#1): counters.print.vendor[0].unit: "page" is not one of pages, sheets, jobs, times)"},
      {"vendor without a name",
       R"([{"name": "acme", "counters": {"vendor": [{"expression": "1"}]}}])",
       R"(defs.json: definition "acme" (#1): counters.vendor[0]: counter has no name)"},
      {"bad hook", R"([{"name": "acme", "supplyHook": "hpEnhance"}])",
       R"(defs.json: definition "acme" (#1): supplyHook: no supply hook is called "hpEnhance")"},
      {"hook not a string", R"([{"name": "acme", "supplyHook": true}])",
       R"(defs.json: definition "acme" (#1): supplyHook: expected a string, got boolean)"},
      {"tag too large",
       R"([{"name": "p", "probe": {"oid": ".1.2", "noWhenTag": [128, 256]}}])",
       R"(defs.json: definition "p" (#1): probe.noWhenTag[1]: 256 is not a type tag (0 to 255))"},
      {"tag negative",
       R"([{"name": "p", "probe": {"oid": ".1.2", "noWhenTag": [-1]}}])",
       R"(defs.json: definition "p" (#1): probe.noWhenTag[0]: -1 is not a type tag (0 to 255))"},
      {"tag huge",
       R"([{"name": "p", "probe": {"noWhenTag": [18446744073709551615]}}])",
       R"(defs.json: definition "p" (#1): probe.noWhenTag[0]: 18446744073709551615 is not a type tag (0 to 255))"},
      {"tag a fraction",
       R"([{"name": "p", "probe": {"oid": ".1.2", "noWhenTag": [128.5]}}])",
       R"(defs.json: definition "p" (#1): probe.noWhenTag[0]: expected an integer, got number)"},
      {"tags not a list",
       R"([{"name": "p", "probe": {"oid": ".1.2", "noWhenTag": 128}}])",
       R"(defs.json: definition "p" (#1): probe.noWhenTag: expected an array, got number)"},
      {"bad probe identifier", R"([{"name": "p", "probe": {"oid": "1..3"}}])",
       R"(defs.json: definition "p" (#1): probe.oid: malformed object identifier '1..3')"},
      {"probe without identifier", R"([{"name": "p", "probe": {}}])",
       R"(defs.json: definition "p" (#1): probe.oid: malformed object identifier '')"},
      {"bad JSON", "[\n  {\"name\": \"a\",\n   \"make\": tru}]",
       "defs.json: parse error at line 3, column 15: syntax error while "
       "parsing value - invalid literal; last read: '\"make\": tru}'"},
      {"trailing text", "[] x",
       "defs.json: parse error at line 1, column 4: syntax error while "
       "parsing value - invalid literal; last read: '[] x'; expected end of "
       "input"},
      {"empty file", "",
       "defs.json: parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a "
       "literal"},
      {"not a list", kGood,
       "defs.json: expected an array of definitions, got object"},
      {"duplicate key",
       "[" + kGood +
           R"(, {"name": "a", "counters": {"print": {"total": "1", "total": "2"}}}])",
       R"(defs.json: definition #2: counters.print: duplicate key "total")"},
      {"duplicate key in a list",
       R"([{"name": "a", "counters": {"vendor": [{}, {"name": "x", "name": "y"}]}}])",
       R"(defs.json: definition #1: counters.vendor[1]: duplicate key "name")"},
      {"duplicate name key", R"([{"name": "a", "name": "b"}])",
       R"(defs.json: definition #1: duplicate key "name")"},
      {"nested too deep", std::string(40, '[') + std::string(40, ']'),
       "defs.json: definition #1: [0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
       "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nesting deeper "
       "than 32 levels"},
      {"control characters stay escaped",
       R"([{"name": "a\nb", "make": "(\t"}])",
       "defs.json: definition \"a\\nb\" (#1): make: pattern does not "
       "compile: missing ): (\\x09"},
  };
  // Each input goes through the same call under the same file name, so the cases are independent
  // and their order does not matter.
  for (const BrokenCase& c : cases) {
    Result<std::vector<Definition>> r = ParseDefinitions(c.json, "defs.json");
    // An input that loads has no error to read, so the loop records the failure and moves on.
    // Using ASSERT here would end the test and hide the results of the remaining cases.
    if (r.ok()) {
      ADD_FAILURE() << c.what << ": loaded";
      continue;
    }
    // Exact equality also pins what must not be in the message, such as a second error or a
    // repeated path.
    EXPECT_EQ(r.error().message(), c.error) << c.what;
    // Stated apart from the comparison above so that an expected text with a line break in it,
    // added by mistake, fails as well. The last case feeds it a newline in the name and a tab in
    // the pattern, which must come out as \n and \x09.
    EXPECT_EQ(r.error().message().find('\n'), std::string::npos) << c.what;
  }
}

// Takes the built-in definitions to disk and back. Comparing the written forms covers the texts,
// probes and hooks at once, without needing a field-by-field comparison.
TEST(DefinitionsFileTest, LoadsAFile) {
  testing::ScratchDir dir("deffile");
  const std::string path = dir.Write("defs.json", DefinitionsJson(Builtin()));
  Result<std::vector<Definition>> r = LoadDefinitionsFile(path);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(DefinitionsJson(*r), DefinitionsJson(Builtin()));

  // Errors start with the path as given.
  const std::string bad = dir.Write("bad.json", R"([{"name": ""}])");
  // Here the prefix is the full path of the scratch file, where ParseDefinitions used the name its
  // caller passed in.
  r = LoadDefinitionsFile(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), bad + R"(: definition "" (#1): name: empty)");
}

// The loader must turn down paths by kind and by size, with a message for each. The paths cover a
// directory, a pipe, a device, a missing file and an oversized one.
TEST(DefinitionsFileTest, RefusesWhatIsNotAFileOfBoundedSize) {
  testing::ScratchDir dir("deffile");
  // With an empty path the names below would become "/fifo" and "/large.json" at the root of the
  // file system, so the test stops before creating anything.
  ASSERT_FALSE(dir.path().empty());
  const std::string fifo = dir.path() + "/fifo";
  // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
  // does so here. A loader that opened it in the plain blocking way would hang this test instead
  // of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A file one byte over the limit; sparse, so it costs no disk.
  const std::string large = dir.path() + "/large.json";
  // Write creates the empty file and returns its path, which truncate then extends. It has to be
  // the same file that `large` names, so the two file names must be changed together.
  ASSERT_EQ(truncate(dir.Write("large.json", "").c_str(),
                     kMaxDefinitionsFileBytes + 1),
            0);
  // This path is only named and never created, so that opening it fails with the system's own text
  // for a file that does not exist.
  const std::string missing = dir.path() + "/missing.json";

  // The sizes are spelled out as numbers, so changing kMaxDefinitionsFileBytes means changing
  // these texts too. The limit is 16777216 bytes, which is 16 * 1024 * 1024, and the file is one
  // byte longer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.path(), dir.path() + ": not a regular file"},
      {fifo, fifo + ": not a regular file"},
      {"/dev/null", "/dev/null: not a regular file"},
      {missing, missing + ": cannot open: No such file or directory"},
      {large, fmt::format("{}: file too large (16777217 bytes, at most "
                          "16777216)",
                          large)},
  };
  // Unlike the loop over broken texts, this one stops at the first path that loads.
  for (const auto& [path, error] : cases) {
    Result<std::vector<Definition>> r = LoadDefinitionsFile(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().message(), error);
  }

  // The same bound holds for text handed over directly.
  Result<std::vector<Definition>> r = ParseDefinitions(
      std::string(kMaxDefinitionsFileBytes + 1, ' '), "big.json");
  // The text is nothing but spaces, which would otherwise be reported as a parse error at the end
  // of the input. Getting the size message shows that the length is checked before parsing.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "big.json: file too large (16777217 bytes, at most 16777216)");
}

// A file definition takes the place of a built-in one as a whole; the two are not combined field
// by field. The replacement also moves to the file's position at the front instead of keeping the
// built-in one's place.
TEST(DefinitionsFileTest, FileDefinitionReplacesTheBuiltinOfItsName) {
  const std::vector<Definition> builtin = Builtin();
  // One new name and one that a built-in definition already has, in that order, so that both
  // adding and replacing are seen in a single merge.
  Result<std::vector<Definition>> file = ParseDefinitions(
      R"([{"name": "mine", "make": "(?i)Mine"},
          {"name": "device_def_hp", "make": "(?i)Hewlett",
           "counters": {"print": {"total": "{.1.2.3}"}}}])",
      "f.json");
  ASSERT_TRUE(file.ok()) << file.error().message();

  const std::vector<Definition> merged = MergeDefinitions(*file, builtin);
  // Two definitions come from the file and one built-in is dropped, hence one more than before:
  // with 14 built-in definitions the merged list has 14 + 2 - 1 = 15.
  ASSERT_EQ(merged.size(), builtin.size() + 1);
  EXPECT_EQ(merged[0].def.Name, "mine");
  EXPECT_EQ(merged[1].def.Name, "device_def_hp");
  EXPECT_EQ(merged[1].def.Make, "(?i)Hewlett");
  EXPECT_EQ(merged[1].def.EnhanceSuppliesFunc, nullptr);  // not carried over
  // Then the built-in ones in their order, without the one replaced.
  std::vector<std::string> rest;
  // The first two entries are the file's, checked above, so the built-in ones start at index 2.
  for (size_t i = 2; i < merged.size(); ++i) rest.push_back(merged[i].def.Name);
  std::vector<std::string> expected;
  for (const Definition& d : builtin) {
    if (d.def.Name != "device_def_hp") expected.push_back(d.def.Name);
  }
  EXPECT_EQ(rest, expected);
  // Without this check the test could pass although no built-in is called device_def_hp, since the
  // filter above would then remove nothing.
  EXPECT_EQ(expected.size(), builtin.size() - 1);  // it was there to replace

  // An empty file list replaces nothing, so the number of definitions stays the same.
  EXPECT_EQ(MergeDefinitions({}, builtin).size(), builtin.size());
}

}  // namespace
}  // namespace tallyjet::readout
