// The readout's own decisions, without a network: how supply rows become
// records, and how object fetches are split.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/readout_record.h"
#include "connector/readout/readout_session.h"
#include "connector/readout/readout_test_support.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/readout/supplies.h"
#include "connector/readout/variable_value.h"
#include "connector/snmpcollector/startup.h"
#include "testing/log_capture.h"
#include "tjlog/log.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::readout {
namespace {

using snmp::Asn1BER;
using snmp::SnmpPDU;
using ::testing::ElementsAre;

SnmpPDU Int(const std::string& name, int64_t v) {
  return {name, Asn1BER::kInteger, v};
}
SnmpPDU Text(const std::string& name, const std::string& v) {
  return {name, Asn1BER::kOctetString, snmp::Bytes(v.begin(), v.end())};
}

class SuppliesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { snmpcollector::Startup(); }
};

TEST_F(SuppliesTest, RowsBecomeRecords) {
  // Columns in SupplyColumns() order: colorant index 0, class 1, type 2,
  // description 3, capacity 4, level 5, colorant value 6.
  WalkedColumns w;
  w["1.1"] = {{0, Int("c", 1)}, {1, Int("c", 3)}, {2, Int("c", 21)},
              {3, Text("c", " Toner \x01")}, {4, Int("c", 200)},
              {5, Int("c", 50)}, {6, Text("c", "Cyan")}};
  w["1.2"] = {{0, Int("c", 0)}, {1, Int("c", 4)}, {2, Int("c", 4)},
              {3, Text("c", "Waste Toner Box")}, {4, Int("c", 100)},
              {5, Int("c", 130)}};
  w["1.3"] = {{0, Int("c", 0)}, {1, Int("c", 3)}, {2, Int("c", 99)},
              {3, Text("c", "Maintenance Kit")}, {4, Int("c", -2)},
              {5, Int("c", -3)}};
  w["1.4"] = {{0, Int("c", 0)}, {1, Int("c", 7)}, {2, Int("c", 3)},
              {3, Text("c", "Toner TK-5230K")}, {4, Int("c", 0)},
              {5, Int("c", 10)}};
  w["1.5"] = {{0, Int("c", 0)}, {2, Int("c", 5)},
              {3, Text("c", "Photo ink, yellow")}, {4, Int("c", 8)},
              {5, Int("c", 3)}};
  const std::vector<snmpcollector::devices::Supply> s = BuildSupplies(w, 0);
  ASSERT_EQ(s.size(), 5u);
  // Colorant from the colorant table; description cleaned and trimmed.
  EXPECT_EQ(s[0].Colorant, "cyan");
  EXPECT_EQ(s[0].Description, "Toner");
  EXPECT_EQ(s[0].Type, "tonerCartridge");
  EXPECT_EQ(s[0].Class, "consumed");
  EXPECT_EQ(s[0].oidSupplyIndex, 1);
  EXPECT_EQ(s[0].oidColorantIndex, 1);
  // A receptacle; no colour for a waste box.
  EXPECT_EQ(s[1].Class, "filled");
  EXPECT_EQ(s[1].Colorant, "");
  // A type without a label; no colour from the capital M of "Maintenance".
  EXPECT_EQ(s[2].Type, "unknown");
  EXPECT_EQ(s[2].Colorant, "");
  EXPECT_EQ(s[2].Level, -3);
  // A toner's trailing K; a class number without a label is "other".
  EXPECT_EQ(s[3].Colorant, "black");
  EXPECT_EQ(s[3].Class, "other");
  // A colour word; no class cell at all.
  EXPECT_EQ(s[4].Colorant, "yellow");
  EXPECT_EQ(s[4].Class, "other");
}

TEST_F(SuppliesTest, AColourLetterNamesAColorantOnlyForSuppliesThatCarryOne) {
  // The same descriptions again and again, under types that carry a
  // colorant (toner 3) and types that do not (other 1), in turn: what was
  // found for one type never answers for the other.
  const auto colorant = [](int64_t type, const std::string& description) {
    WalkedColumns w;
    w["1.1"] = {{2, Int("c", type)}, {3, Text("c", description)}};
    return BuildSupplies(w, 0).at(0).Colorant;
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(colorant(3, "Toner TK-5230K"), "black");
    EXPECT_EQ(colorant(1, "Toner TK-5230K"), "");
    EXPECT_EQ(colorant(3, "C Toner"), "cyan");
    EXPECT_EQ(colorant(1, "C Toner"), "");
    EXPECT_EQ(colorant(1, "Magenta Drum"), "magenta");
    EXPECT_EQ(colorant(3, "Magenta Drum"), "magenta");
    // Long descriptions too, which are matched every time.
    const std::string long_one = std::string(150, 'a') + " Toner TK-5230K";
    EXPECT_EQ(colorant(3, long_one), "black");
    EXPECT_EQ(colorant(1, long_one), "");
  }
}

TEST_F(SuppliesTest, RowsComeInTheAgentsOrder) {
  WalkedColumns w;
  // Number by number, a prefix first, sub-identifiers past 32 bits; texts
  // that share leading characters but not sub-identifiers ("1.19", "1.2").
  // Long ones that part before and after their eighth character.
  for (const char* suffix : {"1.10", "1.2", "10", "1.1", "2.1", "1", "12.1",
                             "1.19", "1.100", "1.4294967296", "1.4294967295.1",
                             "1.1.1.1.1.1.1.1.10", "1.1.1.1.1.1.1.1.9",
                             "1.1.1.1.1.1.1.1", "1.1.1.2.1.1.1.1.1"}) {
    w[suffix] = {{3, Text("c", suffix)}};
  }
  std::vector<std::string> order;
  for (const auto& s : BuildSupplies(w, 0)) order.push_back(s.Description);
  EXPECT_THAT(order, ElementsAre("1", "1.1", "1.1.1.1.1.1.1.1",
                                 "1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.10",
                                 "1.1.1.2.1.1.1.1.1", "1.2", "1.10", "1.19", "1.100",
                                 "1.4294967295.1", "1.4294967296", "2.1", "10",
                                 "12.1"));
}

TEST(SupplyPercent, Table) {
  struct Case {
    int64_t level, capacity;
    std::optional<int> want;
  } cases[] = {
      {50, 200, 25},  {1, 3, 33},      {2, 3, 67},      {130, 100, 100},
      {0, 100, 0},    {-1, 100, {}},   {-2, 100, {}},   {-3, 100, {}},
      {10, 0, {}},    {10, -2, {}},    {1, 200, 1},     {1, 201, 0},
  };
  for (const Case& c : cases) {
    snmpcollector::devices::Supply s;
    s.Level = c.level;
    s.Capacity = c.capacity;
    EXPECT_EQ(SupplyPercent(s), c.want) << c.level << "/" << c.capacity;
  }
}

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

// Answers Gets from a map, tooBig for more than `max_per_get` objects, and
// like a v1 agent (noSuchName at the first unknown object) when `v1`.
class MapClient {
 public:
  std::map<std::string, int64_t> objects;
  size_t max_per_get = 100;
  bool v1 = false;
  bool fail = false;
  std::vector<size_t> sizes;

  Result<snmp::SnmpPacket> Get(const std::vector<std::string>& oids) {
    sizes.push_back(oids.size());
    if (fail) return Error("Request timeout (after 0 retries)");
    snmp::SnmpPacket p;
    if (oids.size() > max_per_get) {
      p.ErrorStatus = 1;
      return p;
    }
    for (size_t i = 0; i < oids.size(); ++i) {
      auto it = objects.find(oids[i]);
      if (it == objects.end() && v1) {
        p.ErrorStatus = 2;
        p.ErrorIndex = static_cast<int64_t>(i + 1);
        return p;
      }
      p.Variables.push_back(it == objects.end()
                                ? SnmpPDU{oids[i], Asn1BER::kNoSuchObject, {}}
                                : Int(oids[i], it->second));
    }
    return p;
  }
};

ObjectResults Fetch(MapClient& client, const std::vector<std::string>& oids,
                    int max_oids) {
  ObjectFetcher f(oids, max_oids);
  while (std::optional<SnmpRequest> q = f.Next()) f.Answer(client.Get(q->oids));
  return f.Take();
}

TEST(ObjectFetcher, BatchesSplitOnTooBigAndV1NoSuchName) {
  MapClient client;
  std::vector<std::string> oids;
  for (int i = 1; i <= 7; ++i) {
    oids.push_back(".1.3." + std::to_string(i));
    if (i != 4) client.objects[oids.back()] = i * 10;
  }
  // Batches of 5 and 2; the agent takes at most 3: 5 -> 2 + 3.
  client.max_per_get = 3;
  ObjectResults r = Fetch(client, oids, 5);
  EXPECT_THAT(client.sizes, ElementsAre(5, 2, 3, 2));
  ASSERT_TRUE(r.at(".1.3.7").ok());
  EXPECT_EQ(std::get<int64_t>(r.at(".1.3.7")->Value), 70);
  EXPECT_EQ(r.at(".1.3.4")->Type, Asn1BER::kNoSuchObject);

  // v1: the unknown object is marked and the rest asked again.
  MapClient v1 = client;
  v1.v1 = true;
  v1.max_per_get = 100;
  v1.sizes.clear();
  r = Fetch(v1, oids, 60);
  EXPECT_THAT(v1.sizes, ElementsAre(7, 6));
  ASSERT_FALSE(r.at(".1.3.4").ok());
  EXPECT_EQ(r.at(".1.3.4").error().message(), "noSuchName");
  EXPECT_EQ(std::get<int64_t>(r.at(".1.3.5")->Value), 50);
}

TEST(ObjectFetcher, AFailedRequestEndsTheFetch) {
  MapClient client;
  client.fail = true;
  ObjectResults r = Fetch(client, {".1.3.1", ".1.3.2", ".1.3.3"}, 2);
  EXPECT_THAT(client.sizes, ElementsAre(2));  // the second batch is not sent
  for (const char* oid : {".1.3.1", ".1.3.3"}) {
    ASSERT_FALSE(r.at(oid).ok());
    EXPECT_EQ(r.at(oid).error().message(), "Request timeout (after 0 retries)");
  }
}

// An agent over a list of objects in numeric order: Get, GetNext and
// GetBulk (non-repeaters first), at most `max_variables` variables per
// answer before tooBig.
struct TableAgent {
  std::vector<SnmpPDU> objects;  // in agent order
  size_t max_variables = 1000;
  bool v1 = false;
  int failing_bulks = 0;  // GetBulks answered genErr, from the first
  bool no_room = false;   // GetBulks answered with their non-repeaters only
  std::vector<SnmpRequest> asked;

  SnmpPDU After(const std::string& oid) const {
    for (const SnmpPDU& o : objects) {
      if (Less(oid, o.Name)) return o;
    }
    return {oid, Asn1BER::kEndOfMibView, {}};
  }
  static bool Less(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& s) {
      std::vector<int> out;
      size_t at = 1;
      while (at < s.size()) {
        size_t dot = s.find('.', at);
        if (dot == std::string::npos) dot = s.size();
        out.push_back(std::stoi(s.substr(at, dot - at)));
        at = dot + 1;
      }
      return out;
    };
    return parts(a) < parts(b);
  }
  snmp::SnmpPacket Fail(int64_t status, int64_t index = 0) const {
    snmp::SnmpPacket e;
    e.ErrorStatus = status;
    e.ErrorIndex = index;
    return e;
  }
  snmp::SnmpPacket Answer(const SnmpRequest& q) {
    asked.push_back(q);
    snmp::SnmpPacket p;
    if (q.type == snmp::PduType::kGetRequest) {
      for (size_t i = 0; i < q.oids.size(); ++i) {
        auto o = std::find_if(objects.begin(), objects.end(),
                              [&](const SnmpPDU& v) { return v.Name == q.oids[i]; });
        if (o != objects.end()) {
          p.Variables.push_back(*o);
        } else if (v1) {
          return Fail(2, static_cast<int64_t>(i + 1));
        } else {
          p.Variables.push_back({q.oids[i], Asn1BER::kNoSuchObject, {}});
        }
      }
      return p;
    }
    const bool bulk = q.type == snmp::PduType::kGetBulkRequest;
    if (bulk && failing_bulks > 0) {
      --failing_bulks;
      return Fail(5);  // genErr
    }
    const size_t once = bulk ? static_cast<size_t>(q.non_repeaters) : 0;
    for (size_t i = 0; i < once; ++i) p.Variables.push_back(After(q.oids[i]));
    const int reps = bulk ? (no_room && once > 0 ? 0 : q.max_repetitions) : 1;
    std::vector<std::string> cursor(q.oids.begin() + static_cast<std::ptrdiff_t>(once),
                                    q.oids.end());
    for (int r = 0; r < reps; ++r) {
      for (size_t i = 0; i < cursor.size(); ++i) {
        SnmpPDU v = After(cursor[i]);
        if (v1 && v.Type == Asn1BER::kEndOfMibView) {
          return Fail(2, static_cast<int64_t>(i + 1));
        }
        cursor[i] = v.Name;
        p.Variables.push_back(v);
      }
    }
    if (p.Variables.size() > max_variables) return Fail(1);
    return p;
  }
};

TEST(ColumnWalker, WalksColumnsTogetherInEitherVersion) {
  TableAgent agent;
  // Two columns of three rows, then something after the table.
  for (int col : {2, 4}) {
    for (int row : {1, 2, 10}) {
      agent.objects.push_back(
          Int(fmt::format(".1.3.6.1.9.{}.{}", col, row), col * 100 + row));
    }
  }
  agent.objects.push_back(Int(".1.3.6.1.9.5.1", 1));
  for (bool v1 : {false, true}) {
    agent.v1 = v1;
    // The agent takes at most 4 variables: the bulk halves its repetitions.
    agent.max_variables = 4;
    ColumnWalker w({".1.3.6.1.9.2", ".1.3.6.1.9.4"},
                   v1 ? snmp::SnmpVersion::kV1 : snmp::SnmpVersion::kV2c);
    while (std::optional<SnmpRequest> q = w.Next()) {
      EXPECT_EQ(q->type, v1 ? snmp::PduType::kGetNextRequest
                            : snmp::PduType::kGetBulkRequest);
      w.Answer(agent.Answer(*q));
    }
    Result<WalkedColumns> rows = w.Take();
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    ASSERT_EQ(rows->size(), 3u) << "v1=" << v1;
    EXPECT_EQ(std::get<int64_t>(rows->at("10").at(1).Value), 410);
    EXPECT_EQ(std::get<int64_t>(rows->at("2").at(0).Value), 202);
  }
}

TEST(ColumnWalker, ColumnsWithRowsOfTheirOwnShareTheRowsTheyHave) {
  TableAgent agent;
  for (const auto& [col, row] : {std::pair{2, 1}, {2, 2}, {2, 10}, {4, 1}, {4, 5}, {4, 10}, {4, 11}}) {
    agent.objects.push_back(Int(fmt::format(".1.3.6.1.9.{}.{}", col, row), col * 100 + row));
  }
  ColumnWalker w({".1.3.6.1.9.2", ".1.3.6.1.9.4"}, snmp::SnmpVersion::kV2c, 2);
  while (std::optional<SnmpRequest> q = w.Next()) w.Answer(agent.Answer(*q));
  Result<WalkedColumns> rows = w.Take();
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<std::string> got;
  for (const auto& [suffix, cells] : *rows) {
    for (const auto& [column, v] : cells) {
      got.push_back(fmt::format("{}:{}={}", suffix, column, std::get<int64_t>(v.Value)));
    }
  }
  EXPECT_THAT(got, ElementsAre("1:0=201", "1:1=401", "2:0=202", "5:1=405", "10:0=210",
                               "10:1=410", "11:1=411"));
}

TEST(ColumnWalker, AnAgentThatGoesBackwardsFailsTheWalk) {
  ColumnWalker w({".1.3.6.1.9.2"}, snmp::SnmpVersion::kV2c);
  ASSERT_TRUE(w.Next().has_value());
  snmp::SnmpPacket p;
  p.Variables = {Int(".1.3.6.1.9.2.5", 1), Int(".1.3.6.1.9.2.4", 2)};
  w.Answer(p);
  EXPECT_FALSE(w.Next().has_value());
  Result<WalkedColumns> rows = w.Take();
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().message(), "OID not increasing: .1.3.6.1.9.2.4");
}

TEST(ColumnWalker, AShortFirstRequestWidensOnlyWhenTheColumnsGoOn) {
  TableAgent agent;
  for (int col : {2, 4}) {
    for (int row = 1; row <= 5; ++row) {
      agent.objects.push_back(Int(fmt::format(".1.3.6.1.9.{}.{}", col, row), row));
    }
  }
  const std::vector<std::string> columns = {".1.3.6.1.9.2", ".1.3.6.1.9.4"};
  const auto walk = [&](size_t max_variables) {
    agent.asked.clear();
    agent.max_variables = max_variables;
    ColumnWalker w(columns, snmp::SnmpVersion::kV2c, /*first_repetitions=*/2);
    while (std::optional<SnmpRequest> q = w.Next()) w.Answer(agent.Answer(*q));
    std::vector<int> reps;
    for (const SnmpRequest& q : agent.asked) reps.push_back(q.max_repetitions);
    Result<WalkedColumns> rows = w.Take();
    EXPECT_TRUE(rows.ok() && rows->size() == 5u);
    return reps;
  };
  // Two rows, then the rest of the table at the full size in one request.
  const std::vector<int> reps = walk(1000);
  ASSERT_EQ(reps.size(), 2u);
  EXPECT_EQ(reps[0], 2);
  EXPECT_GT(reps[1], 5);
  // tooBig to the short request halves it, and the walk stays that small.
  EXPECT_THAT(walk(3), ElementsAre(2, 1, 1, 1, 1, 1, 1));
}

TEST(GetFromNext, AnswersAsAGetWouldHave) {
  EXPECT_EQ(NameBefore(".1.3.6.1.2.1.1.1.0"), ".1.3.6.1.2.1.1.1");
  EXPECT_EQ(NameBefore(".1.3.6.1.2.1.25.3.2.1.3.1"), ".1.3.6.1.2.1.25.3.2.1.3.0");
  EXPECT_EQ(NameBefore(".1.3.6.1.9.10"), ".1.3.6.1.9.9");
  const std::string oid = ".1.3.6.1.9.3.1";
  struct Case {
    SnmpPDU next;  // the GetNext answer of NameBefore(oid)
    std::optional<Asn1BER> want;  // nothing: cannot tell
  };
  const Case cases[] = {
      {Int(oid, 7), Asn1BER::kInteger},
      {Int(".1.3.6.1.9.3.2", 7), Asn1BER::kNoSuchInstance},  // column goes on
      {Int(".1.3.6.1.9.30.1", 7), Asn1BER::kNoSuchObject},   // a longer arc
      {Int(".1.3.6.1.9.4.1", 7), Asn1BER::kNoSuchObject},
      {{".1.3.6.1.9.3.0", Asn1BER::kEndOfMibView, {}}, Asn1BER::kNoSuchObject},
      {Int(".1.3.6.1.9.3.0.5", 7), std::nullopt},  // between the two names
      {{oid, Asn1BER::kNoSuchInstance, {}}, std::nullopt},  // no GetNext answer
  };
  for (const Case& c : cases) {
    std::optional<SnmpPDU> got = GetFromNext(oid, c.next);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.next.Name;
    if (!got) continue;
    EXPECT_EQ(got->Name, oid);
    EXPECT_EQ(got->Type, *c.want) << c.next.Name;
    if (*c.want == Asn1BER::kInteger) {
      EXPECT_EQ(std::get<int64_t>(got->Value), 7);
    }
  }
}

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

// The hook runs over what was fetched, again only after a fetch of what it
// missed, and only its last run counts: its supplies and its log lines.
// Recalled, its objects come with the walk and it runs once.
TEST(SuppliesSession, OnlyTheHooksLastRunCountsAndARecalledOneRunsOnce) {
  static const std::vector<CompiledDefinition> defs = [] {
    Definition d = Def("device_def_default", "");
    d.def.EnhanceSuppliesFunc = &LoggingSerialHook;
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
    ReadoutSession session("printer", snmp::VersionChoice::kV2c, ReadScope::kSupplies, &defs);
    if (recalled) session.Recall(memo);
    while (std::optional<SnmpRequest> q = session.Next()) session.Answer(agent.Answer(*q));
    Result<Readout> r = session.Take();
    ASSERT_TRUE(r.ok()) << r.error().message();
    memo = session.Memo();
    EXPECT_EQ(logging_hook_runs, recalled ? 1 : 2);
    std::vector<std::string> serials;
    for (const SupplyReading& s : r->supplies) serials.push_back(s.supply.Serial);
    EXPECT_THAT(serials, ElementsAre("S-1", "none", "none"));
    EXPECT_THAT(log.Messages(), ElementsAre("SUPPORT: serial of supply 1: S-1",
                                            "SUPPORT: serial of supply 2: none",
                                            "SUPPORT: serial of supply 3: none"));
  }
}

// After a readout, the objects its hook asked go with the next readout's
// first GetBulk: the hook then needs no request of its own. An agent that
// refuses that GetBulk has them asked apart, and they do not go with it
// again.
TEST(SuppliesSession, TheHookObjectsGoWithTheNextFirstGetBulk) {
  static const std::vector<CompiledDefinition> defs = [] {
    Definition d = Def("device_def_default", "");
    d.def.EnhanceSuppliesFunc = &SerialHook;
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
                          ".1.3.6.1.4.1.99.1.3.0"));
  EXPECT_FALSE(first.learnt.hook_objects_refused);

  // Recalled: one request, the same readout, the same list kept.
  const Read second = read(&first.learnt);
  ExpectSameReadout(second.readout, first.readout);
  EXPECT_EQ(second.asked, (std::vector<std::pair<PduType, int>>{{PduType::kGetBulkRequest, 8}}));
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
                               {PduType::kGetBulkRequest, 8},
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

}  // namespace
}  // namespace tallyjet::readout
