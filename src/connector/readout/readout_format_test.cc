/*
 * Compares both output forms with exact expected text for one small readout, mainly to show how
 * counters made by defaults alone are set apart. WithCounters builds the record and kHead holds
 * the lines that its device facts produce, so the two must be changed together. The text tests
 * cover both tables, one table and none; the JSON test covers the extra key.
 */
#include "connector/readout/readout_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace tallyjet::readout {
namespace {

// A readout with one counter read, two its defaults alone made (a standard
// and a vendor one) and one read again after them.
Readout WithCounters() {
  // The version is left at its default, which is why the expected text says v2c, and with no
  // information items there are no lines between "Definition" and "sysDescr".
  Readout r;
  r.target = "printer";
  r.address = "127.0.0.9";
  r.definition = "device_def_toshiba";
  r.sys_descr = "OKI MC873";
  r.hr_device_descr = "OKI MC873";
  r.status.DeviceStatus = "running";
  r.status.PrinterStatus = "idle";
  // The two read counters stand first and last with the defaults between them, so the text form
  // has to regroup them. The last one was read as 0, which shows that the flag, not the value,
  // decides the table.
  r.counters = {
      {CounterGroup::kTotalOutput, "total", "pages", false, 1500, false},
      {CounterGroup::kPrint, "color", "pages", false, 0, true},
      {CounterGroup::kCopy, "Two Color", "pages", true, 0, true},
      {CounterGroup::kCopy, "total", "pages", false, 0, false},
  };
  return r;
}

// Each label is padded to 14 characters, so the values begin in the same column.
constexpr char kHead[] =
    "Printer       printer\n"
    "Address       127.0.0.9\n"
    "SNMP          v2c\n"
    "Definition    device_def_toshiba\n"
    "sysDescr      OKI MC873\n"
    "hrDeviceDescr OKI MC873\n"
    "Status        device running, printer idle\n";

TEST(ReadoutText, CountersFromDefaultsStandApart) {
  EXPECT_EQ(ReadoutText(WithCounters()),
            std::string(kHead) +
                "\n"
                "GROUP        COUNTER                                  UNIT    "
                "         VALUE\n"
                "totalOutput  total                                    pages   "
                "          1500\n"
                "copy         total                                    pages   "
                "             0\n"
                "\n"
                "From defaults only:\n"
                "GROUP        COUNTER                                  UNIT    "
                "         VALUE\n"
                "print        color                                    pages   "
                "             0\n"
                "copy         Two Color                                pages   "
                "             0\n");
}

TEST(ReadoutText, OnlyCountersFromDefaults) {
  Readout r = WithCounters();
  // The later element goes first: erasing the front one before it would shift the rest, and
  // position 3 would then be the end of the vector.
  r.counters.erase(r.counters.begin() + 3);
  r.counters.erase(r.counters.begin());
  EXPECT_EQ(ReadoutText(r),
            std::string(kHead) +
                "\n"
                "From defaults only:\n"
                "GROUP        COUNTER                                  UNIT    "
                "         VALUE\n"
                "print        color                                    pages   "
                "             0\n"
                "copy         Two Color                                pages   "
                "             0\n");
  // And none read or made at all: no counters table.
  r.counters.clear();
  // The blank line and the heading of each table must be gone too, not just the rows.
  EXPECT_EQ(ReadoutText(r), kHead);
}

// "fromDefaults" follows the value only where defaults alone made it: a
// counter read keeps the keys it had.
TEST(ReadoutJson, FromDefaultsBesideTheValue) {
  // Parsed into the ordered type so that the dump below keeps the key order that ReadoutJson
  // wrote; the plain type would sort the keys and hide where "fromDefaults" stands.
  const nlohmann::ordered_json j =
      nlohmann::ordered_json::parse(ReadoutJson(WithCounters()));
  // Unlike in the text form, the counters stay in one array in record order.
  EXPECT_EQ(
      j.at("counters").dump(),
      R"([{"group":"totalOutput","name":"total","unit":"pages","vendor":false,"value":1500},)"
      R"({"group":"print","name":"color","unit":"pages","vendor":false,"value":0,"fromDefaults":true},)"
      R"({"group":"copy","name":"Two Color","unit":"pages","vendor":true,"value":0,"fromDefaults":true},)"
      R"({"group":"copy","name":"total","unit":"pages","vendor":false,"value":0}])");
}

}  // namespace
}  // namespace tallyjet::readout
