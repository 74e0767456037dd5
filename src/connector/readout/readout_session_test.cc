// A readout session's requests and what it makes of the answers: the
// status alone, the status objects with the supply walk in one request and
// apart, the rows of a recalled walk, and the supply hook's runs and
// objects.
#include "connector/readout/readout_session.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/readout_record.h"
#include "connector/readout/readout_test_support.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/readout/supplies.h"
#include "connector/readout/variable_value.h"
#include "connector/snmpcollector/devices/supply.h"
#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "testing/log_capture.h"
#include "tjlog/log.h"
#include "utils/result.h"
#include "utils/snmp/snmp_handle.h"
#include "utils/snmp/snmp_packet.h"
#include "utils/snmp/version_choice.h"

namespace tallyjet::readout {
namespace {

using snmp::SnmpPDU;
using ::testing::ElementsAre;

// A printer with four of the five status objects (no hrPrinterStatus) and
// a supplies table of three rows.
TableAgent SuppliesPrinter() {
  TableAgent a;
  a.objects = {Text(".1.3.6.1.2.1.1.1.0", "ACME Laser"),
               Text(".1.3.6.1.2.1.25.3.2.1.3.1", "ACME Laser 9"),
               Int(".1.3.6.1.2.1.25.3.2.1.5.1", 5),
               Text(".1.3.6.1.2.1.25.3.5.1.2.1", std::string(1, '\x80'))};
  for (const std::string& column : SupplyColumns()) {
    for (int row = 1; row <= 3; ++row) {
      const std::string name = fmt::format("{}.1.{}", column, row);
      a.objects.push_back(column.ends_with(".6")
                              ? Text(name, fmt::format("Part {}", row))
                              : Int(name, column.ends_with(".8") ? 100 : row * 10));
    }
  }
  std::sort(a.objects.begin(), a.objects.end(),
            [](const SnmpPDU& x, const SnmpPDU& y) { return TableAgent::Less(x.Name, y.Name); });
  return a;
}

// A supplies readout of `agent` (or one of `scope`); a v2c request to an
// agent marked v1 gets no answer. `rows`, when set, is the walk an earlier
// readout recalls.
Result<Readout> ReadSupplies(TableAgent& agent, snmp::VersionChoice version,
                             std::optional<size_t> rows = std::nullopt,
                             ReadScope scope = ReadScope::kSupplies) {
  static const std::vector<CompiledDefinition> defs =
      CompileAll({Def("device_def_default", "")});
  ReadoutSession session("printer", version, scope, &defs);
  if (rows) session.Recall({.walked_rows = *rows});
  while (std::optional<SnmpRequest> q = session.Next()) {
    if (agent.v1 && session.version() == snmp::SnmpVersion::kV2c) {
      agent.asked.push_back(*q);
      session.Answer(Error("Request timeout"));
    } else {
      session.Answer(agent.Answer(*q));
    }
  }
  return session.Take();
}

void ExpectSameReadout(const Result<Readout>& got, const Result<Readout>& want) {
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(want.ok()) << want.error().message();
  EXPECT_EQ(got->sys_descr, want->sys_descr);
  EXPECT_EQ(got->hr_device_descr, want->hr_device_descr);
  EXPECT_EQ(got->status, want->status);
  ASSERT_EQ(got->supplies.size(), want->supplies.size());
  for (size_t i = 0; i < got->supplies.size(); ++i) {
    EXPECT_EQ(got->supplies[i].supply, want->supplies[i].supply);
    EXPECT_EQ(got->supplies[i].percent, want->supplies[i].percent);
  }
  EXPECT_TRUE(got->errors.empty());
}

// A status session asks the status objects alone, with Gets, and reads what
// a supplies session reads of them, in either version, falling back to v1
// when auto gets no answer in v2c.
TEST(StatusSession, AsksTheStatusObjectsAloneAndReadsWhatSuppliesRead) {
  for (const snmp::VersionChoice version :
       {snmp::VersionChoice::kV2c, snmp::VersionChoice::kV1, snmp::VersionChoice::kAuto}) {
    SCOPED_TRACE(static_cast<int>(version));
    TableAgent supplies_agent = SuppliesPrinter();
    TableAgent status_agent = SuppliesPrinter();
    supplies_agent.v1 = status_agent.v1 = version != snmp::VersionChoice::kV2c;
    const Result<Readout> supplies = ReadSupplies(supplies_agent, version);
    const Result<Readout> status =
        ReadSupplies(status_agent, version, std::nullopt, ReadScope::kStatus);
    ASSERT_TRUE(status.ok()) << status.error().message();
    ASSERT_TRUE(supplies.ok()) << supplies.error().message();
    EXPECT_EQ(status->status, supplies->status);
    EXPECT_EQ(status->status.DeviceStatus, "down");
    EXPECT_EQ(status->sys_descr, "ACME Laser");
    EXPECT_EQ(status->version, supplies->version);
    EXPECT_EQ(status->definition, "");
    EXPECT_TRUE(status->supplies.empty());
    for (const SnmpRequest& q : status_agent.asked) {
      EXPECT_EQ(q.type, snmp::PduType::kGetRequest);
    }
  }
}

TEST(SuppliesSession, StatusObjectsGoWithTheWalkAndFallBackApart) {
  TableAgent plain_agent = SuppliesPrinter();
  plain_agent.v1 = true;
  const Result<Readout> plain = ReadSupplies(plain_agent, snmp::VersionChoice::kV1);
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  ASSERT_EQ(plain->supplies.size(), 3u);
  EXPECT_EQ(plain->sys_descr, "ACME Laser");
  EXPECT_EQ(plain->supplies[1].supply.Description, "Part 2");

  using snmp::PduType;
  struct Case {
    const char* name;
    std::function<void(TableAgent&)> setup;
    snmp::VersionChoice version;
    // Each request's type and non-repeaters.
    std::vector<std::pair<PduType, int>> want;
  };
  const std::vector<Case> cases = {
      {"one GetBulk", [](TableAgent&) {}, snmp::VersionChoice::kV2c,
       {{PduType::kGetBulkRequest, 5}}},
      {"auto, answered in v2c", [](TableAgent&) {}, snmp::VersionChoice::kAuto,
       {{PduType::kGetBulkRequest, 5}}},
      {"refused: both asked again, apart",
       [](TableAgent& a) { a.failing_bulks = 1; }, snmp::VersionChoice::kV2c,
       {{PduType::kGetBulkRequest, 5}, {PduType::kGetRequest, 0},
        {PduType::kGetBulkRequest, 0}}},
      {"no room for rows: the walk asked apart",
       [](TableAgent& a) { a.no_room = true; }, snmp::VersionChoice::kV2c,
       {{PduType::kGetBulkRequest, 5}, {PduType::kGetBulkRequest, 0}}},
      {"a name between: the status Get again, the walk kept",
       [](TableAgent& a) {
         a.objects.insert(a.objects.begin() + 1,
                          Int(".1.3.6.1.2.1.25.3.2.1.3.0.7", 1));
       },
       snmp::VersionChoice::kV2c,
       {{PduType::kGetBulkRequest, 5}, {PduType::kGetRequest, 0}}},
      // Then the requests of the v1 readout above.
      {"v1 only: no answer, then the v1 road",
       [](TableAgent& a) { a.v1 = true; }, snmp::VersionChoice::kAuto,
       {{PduType::kGetBulkRequest, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableAgent agent = SuppliesPrinter();
    c.setup(agent);
    const Result<Readout> got = ReadSupplies(agent, c.version);
    ExpectSameReadout(got, plain);
    std::vector<std::pair<PduType, int>> want = c.want;
    if (agent.v1) {
      for (const SnmpRequest& q : plain_agent.asked) want.emplace_back(q.type, 0);
    }
    std::vector<std::pair<PduType, int>> asked;
    for (const SnmpRequest& q : agent.asked) asked.emplace_back(q.type, q.non_repeaters);
    EXPECT_EQ(asked, want);
    ASSERT_FALSE(agent.asked.empty());
    const SnmpRequest& first = agent.asked.front();
    ASSERT_GE(first.oids.size(), 6u);
    EXPECT_EQ(first.oids[0], ".1.3.6.1.2.1.1.1");
    EXPECT_EQ(first.oids[1], ".1.3.6.1.2.1.25.3.2.1.3.0");
    EXPECT_EQ(first.oids[5], SupplyColumns().front());
  }
}

// Which status objects came back with a value, by each road to them: the
// status Get in v2c and in v1 (whose agent refuses a Get that names an
// object it lacks), and a supplies readout's one GetBulk. A Null is no
// value; a value of the wrong type is one (the decoder logs it).
TEST(Session, KeepsWhichStatusObjectsAnswered) {
  const std::string device = ".1.3.6.1.2.1.25.3.2.1.5.1";
  const std::string printer = ".1.3.6.1.2.1.25.3.5.1.1.1";
  struct Case {
    const char* name;
    std::vector<SnmpPDU> status;  // what the agent holds of the two
    bool device_answered;
    bool printer_answered;
  };
  const std::vector<Case> cases = {
      {"both", {Int(device, 2), Int(printer, 3)}, true, true},
      {"hrDeviceStatus only", {Int(device, 2)}, true, false},
      {"hrPrinterStatus only", {Int(printer, 3)}, false, true},
      {"neither", {}, false, false},
      {"Nulls",
       {{device, snmp::Asn1BER::kNull, snmp::NoValue{}},
        {printer, snmp::Asn1BER::kNull, snmp::NoValue{}}},
       false,
       false},
      {"a value of the wrong type", {Text(device, "running")}, true, false},
  };
  struct Road {
    const char* name;
    snmp::VersionChoice version;
    ReadScope scope;
  };
  const std::vector<Road> roads = {
      {"status Get, v2c", snmp::VersionChoice::kV2c, ReadScope::kStatus},
      {"status Get, v1", snmp::VersionChoice::kV1, ReadScope::kStatus},
      {"with the supply walk", snmp::VersionChoice::kV2c, ReadScope::kSupplies},
      {"full, v1", snmp::VersionChoice::kV1, ReadScope::kFull},
  };
  testing::LogCapture quiet(tjlog::Level::kError);  // the wrong type logs
  for (const Case& c : cases) {
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(c.name) + ", " + road.name);
      TableAgent agent = SuppliesPrinter();
      std::erase_if(agent.objects,
                    [&](const SnmpPDU& v) { return v.Name == device; });
      agent.objects.insert(agent.objects.end(), c.status.begin(),
                           c.status.end());
      std::sort(agent.objects.begin(), agent.objects.end(),
                [](const SnmpPDU& x, const SnmpPDU& y) {
                  return TableAgent::Less(x.Name, y.Name);
                });
      agent.v1 = road.version == snmp::VersionChoice::kV1;
      const Result<Readout> got =
          ReadSupplies(agent, road.version, std::nullopt, road.scope);
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->device_status_answered, c.device_answered);
      EXPECT_EQ(got->printer_status_answered, c.printer_answered);
      // The rest of the status is read whatever the two objects did.
      EXPECT_EQ(got->sys_descr, "ACME Laser");
      EXPECT_EQ(got->status.PrinterErrorState,
                std::vector<std::string>{"lowPaper"});
    }
  }
}

TEST(SuppliesSession, AsksForTheRowsOfTheRecalledWalk) {
  struct Case {
    size_t expect;
    std::vector<int> want;  // each GetBulk's repetitions
  };
  // The printer has three rows: after a walk of 3 (or more), one GetBulk of
  // a row more ends every column; after fewer, the walk goes on at the
  // full size.
  const Case cases[] = {{3, {4}}, {5, {6}}, {0, {1, 256 / 7}}, {2, {3, 256 / 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    TableAgent agent = SuppliesPrinter();
    const Result<Readout> got = ReadSupplies(agent, snmp::VersionChoice::kV2c, c.expect);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->supplies.size(), 3u);
    std::vector<int> reps;
    for (const SnmpRequest& q : agent.asked) reps.push_back(q.max_repetitions);
    EXPECT_EQ(reps, c.want);
  }
}

// A supply hook that looks up one object per supply, its serial number.
std::vector<snmpcollector::devices::Supply>& SerialHook(
    snmp::SnmpHandle& handle, std::vector<snmpcollector::devices::Supply>& supplies) {
  for (snmpcollector::devices::Supply& s : supplies) {
    Result<snmp::SnmpPacket> p =
        handle.Get({fmt::format(".1.3.6.1.4.1.99.1.{}.0", s.oidSupplyIndex)});
    s.Serial = p.ok() && p->Variables.size() == 1
                   ? TextOf(p->Variables[0]).value_or("none")
                   : "failed";
  }
  return supplies;
}

// SerialHook's objects, and one more that it never asks: a list may name
// more than its hook reads.
std::vector<std::string> SerialObjects(
    const std::vector<snmpcollector::devices::Supply>& supplies) {
  std::vector<std::string> oids = {".1.3.6.1.4.1.99.2.0"};
  for (const snmpcollector::devices::Supply& s : supplies) {
    oids.push_back(fmt::format(".1.3.6.1.4.1.99.1.{}.0", s.oidSupplyIndex));
  }
  return oids;
}

// SerialHook that counts its runs and logs what it found for each supply.
int logging_hook_runs = 0;
std::vector<snmpcollector::devices::Supply>& LoggingSerialHook(
    snmp::SnmpHandle& handle, std::vector<snmpcollector::devices::Supply>& supplies) {
  ++logging_hook_runs;
  SerialHook(handle, supplies);
  for (const snmpcollector::devices::Supply& s : supplies) {
    tjlog::Supportf("serial of supply {}: {}", s.oidSupplyIndex, s.Serial);
  }
  return supplies;
}

// The hook's declared objects are fetched in one Get after the walk (with
// it when recalled), and the hook runs once over them: its supplies and its
// log lines (held) as if it had asked the agent itself.
TEST(SuppliesSession, TheHookRunsOnceOverItsDeclaredObjects) {
  static const std::vector<CompiledDefinition> defs = [] {
    Definition d = Def("device_def_default", "");
    d.def.EnhanceSuppliesFunc = &LoggingSerialHook;
    d.hook_objects = &SerialObjects;
    return CompileAll({d});
  }();
  TableAgent agent = SuppliesPrinter();  // three supplies
  agent.objects.push_back(Text(".1.3.6.1.4.1.99.1.1.0", "S-1"));
  std::sort(agent.objects.begin(), agent.objects.end(),
            [](const SnmpPDU& x, const SnmpPDU& y) { return TableAgent::Less(x.Name, y.Name); });
  PrinterMemo memo;
  for (const bool recalled : {false, true}) {
    SCOPED_TRACE(recalled ? "recalled" : "first");
    testing::LogCapture log(tjlog::Level::kSupport);
    logging_hook_runs = 0;
    agent.asked.clear();
    ReadoutSession session("printer", snmp::VersionChoice::kV2c, ReadScope::kSupplies, &defs);
    if (recalled) session.Recall(memo);
    while (std::optional<SnmpRequest> q = session.Next()) session.Answer(agent.Answer(*q));
    Result<Readout> r = session.Take();
    ASSERT_TRUE(r.ok()) << r.error().message();
    memo = session.Memo();
    EXPECT_EQ(logging_hook_runs, 1);
    EXPECT_EQ(agent.asked.size(), recalled ? 1u : 2u);
    std::vector<std::string> serials;
    for (const SupplyReading& s : r->supplies) serials.push_back(s.supply.Serial);
    EXPECT_THAT(serials, ElementsAre("S-1", "none", "none"));
    // Its lines are held in the readout for the driver, not written.
    EXPECT_THAT(log.Messages(), ElementsAre());
    std::vector<std::string> held;
    for (const tjlog::HeldLine& l : r->hook_log) held.push_back(l.message);
    EXPECT_THAT(held, ElementsAre("serial of supply 1: S-1", "serial of supply 2: none",
                                  "serial of supply 3: none"));
    EXPECT_EQ(r->hook_vendor, "Vendor");
  }
}

// A hook must say what it reads: a built-in one finds its list beside it,
// any other brings its own, and one without a list is refused.
TEST(SuppliesSession, AHookWithoutAnObjectListIsRefused) {
  Definition d = Def("device_def_default", "");
  d.def.EnhanceSuppliesFunc = &SerialHook;
  Result<CompiledDefinition> none = CompileMatchers(d);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "supply hook: the objects it reads are not declared");
  d.hook_objects = &SerialObjects;
  ASSERT_TRUE(CompileMatchers(d).ok());
  EXPECT_EQ(CompileMatchers(d)->hook_objects, &SerialObjects);
  d.def.EnhanceSuppliesFunc = &snmpcollector::devices::hpEnhanceSuppliesFunc;
  d.hook_objects = nullptr;
  Result<CompiledDefinition> builtin = Compile(d);
  ASSERT_TRUE(builtin.ok()) << builtin.error().message();
  EXPECT_EQ(builtin->hook_objects, &snmpcollector::devices::hpSupplyHookObjects);
}

// After a readout, its hook's objects go with the next readout's
// first GetBulk: the hook then needs no request of its own. An agent that
// refuses that GetBulk has them asked apart, and they do not go with it
// again.
TEST(SuppliesSession, TheHookObjectsGoWithTheNextFirstGetBulk) {
  static const std::vector<CompiledDefinition> defs = [] {
    Definition d = Def("device_def_default", "");
    d.def.EnhanceSuppliesFunc = &SerialHook;
    d.hook_objects = &SerialObjects;
    return CompileAll({d});
  }();
  const auto printer = [] {
    TableAgent a = SuppliesPrinter();  // three supplies; the third has no serial
    a.objects.push_back(Text(".1.3.6.1.4.1.99.1.1.0", "S-1"));
    a.objects.push_back(Text(".1.3.6.1.4.1.99.1.2.0", "S-2"));
    std::sort(a.objects.begin(), a.objects.end(), [](const SnmpPDU& x, const SnmpPDU& y) {
      return TableAgent::Less(x.Name, y.Name);
    });
    return a;
  };
  using snmp::PduType;
  // Reads the printer after `recall`; gives the readout, what it learnt and
  // each request's type and non-repeaters.
  struct Read {
    Result<Readout> readout = Error("not read");
    PrinterMemo learnt;
    std::vector<std::pair<PduType, int>> asked;
  };
  const auto read = [&](const PrinterMemo* recall, int failing_bulks = 0) {
    TableAgent agent = printer();
    agent.failing_bulks = failing_bulks;
    ReadoutSession session("printer", snmp::VersionChoice::kV2c, ReadScope::kSupplies, &defs);
    if (recall != nullptr) session.Recall(*recall);
    while (std::optional<SnmpRequest> q = session.Next()) session.Answer(agent.Answer(*q));
    Read out;
    out.readout = session.Take();
    out.learnt = session.Memo();
    for (const SnmpRequest& q : agent.asked) out.asked.emplace_back(q.type, q.non_repeaters);
    return out;
  };

  const Read first = read(nullptr);
  ASSERT_TRUE(first.readout.ok()) << first.readout.error().message();
  std::vector<std::string> serials;
  for (const SupplyReading& s : first.readout->supplies) serials.push_back(s.supply.Serial);
  EXPECT_THAT(serials, ElementsAre("S-1", "S-2", "none"));
  EXPECT_EQ(first.asked, (std::vector<std::pair<PduType, int>>{
                             {PduType::kGetBulkRequest, 5}, {PduType::kGetRequest, 0}}));
  ASSERT_NE(first.learnt.hook_objects, nullptr);
  EXPECT_THAT(*first.learnt.hook_objects,
              ElementsAre(".1.3.6.1.4.1.99.1.1.0", ".1.3.6.1.4.1.99.1.2.0",
                          ".1.3.6.1.4.1.99.1.3.0", ".1.3.6.1.4.1.99.2.0"));
  EXPECT_FALSE(first.learnt.hook_objects_refused);

  // Recalled: one request, the same readout, the same list kept.
  const Read second = read(&first.learnt);
  ExpectSameReadout(second.readout, first.readout);
  EXPECT_EQ(second.asked, (std::vector<std::pair<PduType, int>>{{PduType::kGetBulkRequest, 9}}));
  EXPECT_EQ(second.learnt.hook_objects, first.learnt.hook_objects);

  // A list that no longer holds every object the hook asks: the rest is
  // asked with a Get, and the new list learnt.
  PrinterMemo stale = first.learnt;
  stale.hook_objects =
      std::make_shared<const std::vector<std::string>>(1, ".1.3.6.1.4.1.99.1.2.0");
  const Read partly = read(&stale);
  ExpectSameReadout(partly.readout, first.readout);
  EXPECT_EQ(partly.asked, (std::vector<std::pair<PduType, int>>{
                              {PduType::kGetBulkRequest, 6}, {PduType::kGetRequest, 0}}));
  ASSERT_NE(partly.learnt.hook_objects, nullptr);
  EXPECT_EQ(*partly.learnt.hook_objects, *first.learnt.hook_objects);

  // Refused: everything asked apart, as without a list; the next readout
  // sends the GetBulk without them.
  const Read refused = read(&first.learnt, 1);
  ExpectSameReadout(refused.readout, first.readout);
  EXPECT_EQ(refused.asked, (std::vector<std::pair<PduType, int>>{
                               {PduType::kGetBulkRequest, 9},
                               {PduType::kGetRequest, 0},
                               {PduType::kGetBulkRequest, 0},
                               {PduType::kGetRequest, 0}}));
  EXPECT_TRUE(refused.learnt.hook_objects_refused);
  const Read after = read(&refused.learnt);
  ExpectSameReadout(after.readout, first.readout);
  EXPECT_EQ(after.asked, (std::vector<std::pair<PduType, int>>{
                             {PduType::kGetBulkRequest, 5}, {PduType::kGetRequest, 0}}));
  EXPECT_TRUE(after.learnt.hook_objects_refused);
}

// An agent that does not advance in the walk: the readout keeps the rows
// read before, says so under "supplies", and sums no counter over part of
// a table. Supplies in v2c come with the status objects' GetBulk; a full
// readout walks the supplies with table T (Name, Value: N1 1, N2 2, N3 3).
TEST(Session, AWalkThatDoesNotAdvanceKeepsWhatWasReadAndSaysSo) {
  Definition d = Def("acme_table", "(?i)acme");
  d.def.Counters.SNMPTable = {
      "<table id=\"T\"Name={.1.3.6.1.4.1.99.1.2} Value={.1.3.6.1.4.1.99.1.3}>"};
  d.def.Counters.TotalOutput.Total = "[T/Name=*/Value]";
  const std::vector<CompiledDefinition> defs = CompileAll({d});
  const std::string level = ".1.3.6.1.2.1.43.11.1.1.9";
  const std::string value = ".1.3.6.1.4.1.99.1.3";
  const auto stuck = [](const std::string& name) {
    return "the agent's walk did not advance past " + name +
           "; rows after it not read";
  };
  struct Case {
    const char* what;
    ReadScope scope;
    std::string stuck_at;
    std::vector<int> supplies;  // their indexes
    std::vector<std::string> counters;  // "name=value"
    std::vector<std::string> errors;    // "what: error"
  };
  const Case cases[] = {
      {"a supply column, in the status GetBulk", ReadScope::kSupplies,
       level + ".1.2", {1, 2}, {}, {"supplies: " + stuck(level + ".1.2")}},
      {"a supply column, full", ReadScope::kFull, level + ".1.2", {1, 2},
       {"total=6"}, {"supplies: " + stuck(level + ".1.2")}},
      {"a column of the counter table", ReadScope::kFull, value + ".2", {1, 2, 3},
       {},
       {"counters.totalOutput.total: table T not read: " + stuck(value + ".2"),
        "supplies: " + stuck(value + ".2")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableAgent agent = SuppliesPrinter();
    for (int row = 1; row <= 3; ++row) {
      agent.objects.push_back(Text(fmt::format(".1.3.6.1.4.1.99.1.2.{}", row),
                                   fmt::format("N{}", row)));
      agent.objects.push_back(Int(fmt::format("{}.{}", value, row), row));
    }
    std::sort(agent.objects.begin(), agent.objects.end(),
              [](const SnmpPDU& x, const SnmpPDU& y) {
                return TableAgent::Less(x.Name, y.Name);
              });
    agent.stuck_at = c.stuck_at;
    ReadoutSession session("printer", snmp::VersionChoice::kV2c, c.scope, &defs);
    while (std::optional<SnmpRequest> q = session.Next()) {
      session.Answer(agent.Answer(*q));
    }
    Result<Readout> r = session.Take();
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::vector<int> supplies;
    for (const SupplyReading& s : r->supplies) {
      supplies.push_back(s.supply.oidSupplyIndex);
      EXPECT_EQ(s.supply.Level, s.supply.oidSupplyIndex * 10);  // as read
    }
    EXPECT_EQ(supplies, c.supplies);
    std::vector<std::string> counters;
    for (const CounterReading& k : r->counters) {
      counters.push_back(fmt::format("{}={}", k.name, k.value));
    }
    EXPECT_EQ(counters, c.counters);
    std::vector<std::string> errors;
    for (const ReadError& e : r->errors) errors.push_back(e.what + ": " + e.error);
    EXPECT_EQ(errors, c.errors);
  }
}

}  // namespace
}  // namespace tallyjet::readout
