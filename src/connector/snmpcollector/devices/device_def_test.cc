/*
 * Exercises registration, its two fatal stops and the identifiers made from counter labels. The
 * tests share one registry that cannot be emptied, so they look only at entries they have just
 * added. The death tests register inside the EXPECT_EXIT statement, which runs in a child process,
 * so their definitions do not reach the other tests.
 */
#include "connector/snmpcollector/devices/device_def.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

namespace tallyjet::snmpcollector::devices {
namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// Every field but the name filled, so that the stops are shown to look at
// the name alone.
DeviceDef FullDef(std::string name) {
  return DeviceDef{
      .Name = std::move(name),
      .Make = "(?i)Acme",
      .Model = "(?i)Jet",
      .Counters = {.SNMPTable = {R"(<table id="T"A={.1.2}B={.1.3}>)"},
                   .TotalOutput = {.Total = "[T/A=1/B]"},
                   .Vendor = {{"Extra", kTimes, "{.1.3.6}"}}},
      .Info = {.ModelName = ".1.3.6.1.2.1.25.3.2.1.3.1"},
      .VerifyFunc = xeroxVerifyFunc,
      .sysDescr = "Acme Jet",
      .hrDeviceDescr = "Acme Jet 9000",
  };
}

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (const DeviceDef& def : DeviceDefs()) names.push_back(def.Name);
  return names;
}

TEST(DeviceDefRegistry, NamesThatDifferInCaseOrSpacesAreDifferent) {
  // Other tests may have registered definitions already, so the size taken here marks where this
  // test's own entries begin.
  const size_t before = DeviceDefs().size();
  for (const char* name : {"device_def_acme", "Device_def_acme",
                           " device_def_acme", "device_def_acme "}) {
    // A name stays taken for the rest of the process; a test that reused one of these four would
    // stop the program.
    setDeviceDef(FullDef(name));
  }
  std::vector<std::string> names = RegisteredNames();
  names.erase(names.begin(), names.begin() + before);
  EXPECT_THAT(names, ElementsAre("device_def_acme", "Device_def_acme",
                                 " device_def_acme", "device_def_acme "));
  const DeviceDef& last = DeviceDefs().back();
  // One text and one function pointer are read back to show that fields besides the name survive
  // being moved into the registry.
  EXPECT_EQ(last.Counters.TotalOutput.Total, "[T/A=1/B]");
  EXPECT_EQ(last.VerifyFunc, xeroxVerifyFunc);
}

TEST(DeviceDefRegistry, DefinitionWithNothingButANameRegisters) {
  setDeviceDef(DeviceDef{.Name = "only_a_name"});
  EXPECT_EQ(DeviceDefs().back().Name, "only_a_name");
  EXPECT_EQ(DeviceDefs().back().VerifyFunc, nullptr);
}

TEST(DeviceDefRegistryDeathTest, EmptyNameStopsTheProgram) {
  EXPECT_EXIT(setDeviceDef(FullDef("")), ExitedWithCode(2),
              "^Definition does not have a name!\n$");
}

TEST(DeviceDefRegistryDeathTest, ByteEqualNameStopsTheProgram) {
  // Both calls belong in the statement, because the second stops only if the first ran in the same
  // process. The two definitions differ in everything but the name, so the name alone causes the
  // stop.
  EXPECT_EXIT(
      {
        setDeviceDef(DeviceDef{.Name = "device_def_twice"});
        setDeviceDef(FullDef("device_def_twice"));
      },
      ExitedWithCode(2), "^Duplicate device definition name\n$");
}

TEST(CounterDefVendor, IDIsTheLabelInLowerCaseWords) {
  struct Row {
    std::string name;
    std::string id;
  };
  const Row rows[] = {
      {"Total 1 (Black/Small)", "total_1_black_small"},
      {"Black + Color Level 1 Impressions", "black_color_level_1_impressions"},
      {"Duplex (sheets)", "duplex_sheets"},
      {"  Full color: A3  ", "full_color_a3"},
      {"", ""},
  };
  for (const Row& row : rows) {
    // Unit and expression are the same for every row, so differing identifiers can come only from
    // the label. An empty label gives an empty identifier.
    counterDefVendor counter{row.name, kPages, "{.1.3.6}"};
    EXPECT_EQ(counter.GetID(), row.id) << row.name;
  }
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
