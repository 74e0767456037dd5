/*
 * Tests the JSON and text forms that the writer produces, partly against exact expected output and
 * partly by loading the JSON again with ParseDefinitions. The round trip is judged by compiling
 * both sides and comparing the results, since a built-in definition and its loaded copy can hold
 * the same probe in different members. The exact texts fix key order, indentation and column
 * layout, so a change to the output format has to be made here as well.
 */
#include "connector/readout/definitions_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connector/readout/definitions_file.h"
#include "connector/readout/readout_test_support.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"

namespace tallyjet::readout {
namespace {

using ::testing::HasSubstr;

// The parts of a compiled definition that decide what is read and how the
// counters are computed.
void ExpectSameReadout(const Definition& a, const Definition& b) {
  // Both sides must compile before anything is compared. The ASSERT macros leave only this helper,
  // so a caller's loop goes on to its next definition after a failure.
  Result<CompiledDefinition> ca = Compile(a);
  Result<CompiledDefinition> cb = Compile(b);
  ASSERT_TRUE(ca.ok()) << ca.error().message();
  ASSERT_TRUE(cb.ok()) << cb.error().message();
  EXPECT_EQ(ca->object_ids, cb->object_ids);
  EXPECT_EQ(ca->table_ids, cb->table_ids);
  // The sizes are compared with ASSERT because the loop indexes both lists by the same i; the info
  // and table lists below are handled the same way.
  ASSERT_EQ(ca->counters.size(), cb->counters.size());
  for (size_t i = 0; i < ca->counters.size(); ++i) {
    const CounterSpec& x = ca->counters[i];
    const CounterSpec& y = cb->counters[i];
    SCOPED_TRACE(x.field);
    EXPECT_EQ(x.group, y.group);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.field, y.field);
    EXPECT_EQ(x.unit, y.unit);
    EXPECT_EQ(x.vendor, y.vendor);
    // Expressions are compared by their source text, so even a change of spacing on the way
    // through the file would count as a difference.
    EXPECT_EQ(x.expression.text(), y.expression.text());
  }
  ASSERT_EQ(ca->info.size(), cb->info.size());
  for (size_t i = 0; i < ca->info.size(); ++i) {
    EXPECT_EQ(ca->info[i].field, cb->info[i].field);
    EXPECT_EQ(ca->info[i].item.oid, cb->info[i].item.oid);
  }
  ASSERT_EQ(ca->tables.size(), cb->tables.size());
  for (size_t i = 0; i < ca->tables.size(); ++i) {
    EXPECT_EQ(ca->tables[i].id, cb->tables[i].id);
    EXPECT_EQ(ca->tables[i].columns, cb->tables[i].columns);
  }
  // Compared through ProbeOf and not through the probe member: the built-in side may have its
  // probe as a VerifyFunc, while the loaded side has a ProbeSpec.
  EXPECT_EQ(ProbeOf(a), ProbeOf(b));
  EXPECT_EQ(a.def.EnhanceSuppliesFunc, b.def.EnhanceSuppliesFunc);
  EXPECT_EQ(a.def.Make, b.def.Make);
  EXPECT_EQ(a.def.Model, b.def.Model);
}

TEST(DefinitionsFileTest, BuiltinDefinitionsRoundTrip) {
  const std::vector<Definition> builtin = Builtin();
  // Fixes the number of built-in definitions, so adding or removing one means updating it. It also
  // keeps the loop below from passing over an empty list.
  ASSERT_EQ(builtin.size(), 14u);
  const std::string json = DefinitionsJson(builtin);

  Result<std::vector<Definition>> loaded = ParseDefinitions(json, "b.json");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  ASSERT_EQ(loaded->size(), builtin.size());
  // Writing the loaded definitions must give the same text again, byte for byte, so repeated
  // saving and loading cannot drift.
  EXPECT_EQ(DefinitionsJson(*loaded), json);
  for (size_t i = 0; i < builtin.size(); ++i) {
    SCOPED_TRACE(builtin[i].def.Name);
    EXPECT_EQ((*loaded)[i].def.Name, builtin[i].def.Name);
    // Loaded definitions carry their probe in the declarative form only.
    EXPECT_EQ((*loaded)[i].def.VerifyFunc, nullptr);
    ExpectSameReadout(builtin[i], (*loaded)[i]);
  }
}

// Writing must not lose a built-in probe or hook: each has its file form.
TEST(DefinitionsFileTest, EveryBuiltinProbeAndHookIsWritten) {
  int probes = 0;
  int hooks = 0;
  // Counts the function pointers in the definitions themselves, to be matched later against the
  // number of keys in the JSON.
  for (const Definition& d : Builtin()) {
    SCOPED_TRACE(d.def.Name);
    if (d.def.VerifyFunc != nullptr) {
      EXPECT_TRUE(ProbeOf(d).has_value());
      ++probes;
    }
    if (d.def.EnhanceSuppliesFunc != nullptr) {
      EXPECT_NE(HookName(d.def.EnhanceSuppliesFunc), "");
      ++hooks;
    }
  }
  // If no built-in had a probe or a hook, the counts would agree at zero and prove nothing.
  EXPECT_GT(probes, 0);
  EXPECT_GT(hooks, 0);
  // Counts the places where `what` starts in `text`, resuming one character after each hit.
  auto occurrences = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  const std::string json = DefinitionsJson(Builtin());
  // The search text includes the space after the colon that the indented form has, so a compact
  // dump would give a count of zero.
  EXPECT_EQ(occurrences(json, "\"probe\": {"), probes);
  EXPECT_EQ(occurrences(json, "\"supplyHook\": "), hooks);
  EXPECT_THAT(json, HasSubstr("\"supplyHook\": \"hpEnhanceSuppliesFunc\""));
}

// Sets some members and leaves others empty to show which keys appear. Model, tables and the other
// groups are absent from the output, and the second definition shrinks to its name alone.
TEST(DefinitionsFileTest, WritesOnlyWhatIsGivenInOrder) {
  Definition d;
  d.def.Name = "acme";
  d.def.Make = "(?i)Acme";
  d.def.Counters.Print.Total = "{.1.2}";
  d.def.Counters.Vendor = {{"Staples", devices::kTimes, "{.1.3}"}};
  d.def.Info.SerialNumber = ".1.4";
  d.probe = ProbeSpec{".1.5", {128}};
  d.def.EnhanceSuppliesFunc = devices::hpm277EnhanceSuppliesFunc;
  // Indented dumping puts each array element on its own line, which is why the single tag 128
  // takes three lines.
  EXPECT_EQ(DefinitionsJson({d, Definition{.def = {.Name = "bare"}}}),
            R"([
  {
    "name": "acme",
    "make": "(?i)Acme",
    "counters": {
      "print": {
        "total": "{.1.2}"
      },
      "vendor": [
        {
          "name": "Staples",
          "unit": "times",
          "expression": "{.1.3}"
        }
      ]
    },
    "info": {
      "serialNumber": ".1.4"
    },
    "probe": {
      "oid": ".1.5",
      "noWhenTag": [
        128
      ]
    },
    "supplyHook": "hpm277EnhanceSuppliesFunc"
  },
  {
    "name": "bare"
  }
]
)");
}

// Checks the listing exactly on two small definitions, then more loosely on the built-in ones,
// whose full text would change with each edit to them.
TEST(DefinitionsFileTest, TextListingHasOneLinePerDefinition) {
  Result<std::vector<Definition>> file = ParseDefinitions(
      R"([{"name": "acme", "make": "(?i)Acme",
           "counters": {"print": {"total": "{.1.2}",
                                  "vendor": [{"name": "A", "expression": "1"}]}},
           "probe": {"oid": ".1.3", "noWhenTag": [128]},
           "supplyHook": "hpm277EnhanceSuppliesFunc"},
          {"name": "longer_name", "model": "M\"1"}])",
      "f.json");
  ASSERT_TRUE(file.ok()) << file.error().message();
  // The name column is as wide as "longer_name", 11 characters, so "acme" gets 7 spaces of padding
  // plus the 2 that separate columns. Its two counters are print.total and vendor A. The quote
  // inside the model pattern comes out escaped, and a definition without counters still gets the
  // plural.
  EXPECT_EQ(DefinitionsText(*file),
            "acme         make \"(?i)Acme\"  model \"\"  2 counters  probe "
            "\".1.3\"  hook hpm277EnhanceSuppliesFunc\n"
            "longer_name  make \"\"  model \"M\\\"1\"  0 counters\n");

  const std::vector<Definition> builtin = Builtin();
  const std::string text = DefinitionsText(builtin);
  // As each definition ends in one newline, the count also shows that no name or pattern broke a
  // line in two.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<long>(builtin.size()));
  EXPECT_THAT(text, HasSubstr("hook hpEnhanceSuppliesFunc\n"));
  // "invalid" stands in for the counters of a definition that does not compile, so its absence
  // means that all built-in ones do.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("invalid")));
}

}  // namespace
}  // namespace tallyjet::readout
