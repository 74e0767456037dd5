// How object fetches are split, how columns are walked together and where
// a walk ends, and what a GetNext answer says in place of a Get.
#include "connector/readout/snmp_fetch.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "connector/readout/readout_test_support.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {
namespace {

using snmp::Asn1BER;
using snmp::SnmpPDU;
using ::testing::ElementsAre;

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

SnmpPDU EndOfView(const std::string& name) {
  return {name, Asn1BER::kEndOfMibView, {}};
}

// Where a column ends, and whether the agent let the walk advance: an
// answer at or before the name asked ends the walk of that column's table,
// with a reason, keeping its rows up to the last one the column read (other
// tables go on); a name past the column and the end markers end the column
// without one. Columns 2 and 4 are of one table, column 11.1.3 of another.
TEST(ColumnWalker, AWalkThatDoesNotAdvanceEndsItsTableAndSaysSo) {
  const std::string a = ".1.3.6.1.9.2";
  const std::string b = ".1.3.6.1.9.4";
  const std::string x = ".1.3.6.1.11.1.3";
  const auto stuck = [](const std::string& name) {
    return "the agent's walk did not advance past " + name +
           "; rows after it not read";
  };
  const auto vars = [](std::vector<SnmpPDU> v) {
    snmp::SnmpPacket p;
    p.Variables = std::move(v);
    return p;
  };
  snmp::SnmpPacket no_such_name;
  no_such_name.ErrorStatus = 2;
  no_such_name.ErrorIndex = 1;
  struct Case {
    const char* what;
    snmp::SnmpVersion version;
    std::vector<std::string> columns;
    std::vector<snmp::SnmpPacket> answers;  // one per request, in order
    std::vector<std::string> rows;          // "suffix:column"
    std::vector<std::string> cut;           // per column; "" when none
  };
  const auto v1 = snmp::SnmpVersion::kV1;
  const auto v2c = snmp::SnmpVersion::kV2c;
  const Case cases[] = {
      {"the column's own name", v1, {a}, {vars({Int(a, 1)})}, {}, {stuck(a)}},
      {"the same name again, GetNext", v1, {a},
       {vars({Int(a + ".1", 1)}), vars({Int(a + ".1", 1)})},
       {"1:0"}, {stuck(a + ".1")}},
      {"the same name again within a GetBulk", v2c, {a},
       {vars({Int(a + ".1", 1), Int(a + ".1", 1)})},
       {"1:0"}, {stuck(a + ".1")}},
      {"an earlier name of the column", v2c, {a},
       {vars({Int(a + ".5", 1), Int(a + ".4", 2)})},
       {"5:0"}, {stuck(a + ".5")}},
      // Row 2 of the table has a cell of column 2 only: it goes.
      {"a name of an earlier column ends the table, GetNext", v1, {a, b},
       {vars({Int(a + ".1", 1), Int(b + ".1", 1)}),
        vars({Int(a + ".2", 2), Int(a + ".3", 3)})},
       {"1:0", "1:1"}, {stuck(b + ".1"), stuck(b + ".1")}},
      {"a name of an earlier table within a GetBulk; that table goes on", v2c,
       {a, x},
       {vars({Int(a + ".1", 1), Int(x + ".1", 1), Int(a + ".2", 2),
              Int(a + ".1", 1)}),
        vars({Int(a + ".3", 3), Int(b + ".1", 1)})},  // only column 2 asked
       {"1:0", "1:1", "2:0", "3:0"}, {"", stuck(x + ".1")}},
      {"the next column: the end, GetNext", v1, {a, b},
       {vars({Int(a + ".1", 1), Int(b + ".1", 1)}),
        vars({Int(b + ".1", 1), Int(".1.3.6.1.9.5.1", 1)})},
       {"1:0", "1:1"}, {"", ""}},
      {"the next column and beyond: the end, GetBulk", v2c, {a, b},
       {vars({Int(a + ".1", 1), Int(b + ".1", 1), Int(b + ".1", 1),
              Int(".1.3.6.1.10.1", 1)})},
       {"1:0", "1:1"}, {"", ""}},
      {"endOfMibView, which names the name asked", v2c, {a},
       {vars({Int(a + ".1", 1), EndOfView(a + ".1")})}, {"1:0"}, {""}},
      {"v1's noSuchName", v1, {a}, {vars({Int(a + ".1", 1)}), no_such_name},
       {"1:0"}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnWalker w(c.columns, c.version);
    size_t answered = 0;
    while (std::optional<SnmpRequest> q = w.Next()) {
      ASSERT_LT(answered, c.answers.size()) << "one request too many";
      w.Answer(c.answers[answered++]);
    }
    EXPECT_EQ(answered, c.answers.size());
    std::vector<std::string> cut;
    for (size_t k = 0; k < c.columns.size(); ++k) {
      std::optional<Error> e = w.Cut(k, 1);
      cut.push_back(e ? e->message() : "");
    }
    EXPECT_EQ(cut, c.cut);
    const bool any = std::any_of(c.cut.begin(), c.cut.end(),
                                 [](const std::string& e) { return !e.empty(); });
    EXPECT_EQ(w.Cut().has_value(), any);
    Result<WalkedColumns> rows = w.Take();
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    std::vector<std::string> got;
    for (const auto& [suffix, cells] : *rows) {
      for (const auto& [column, v] : cells) got.push_back(fmt::format("{}:{}", suffix, column));
    }
    EXPECT_EQ(got, c.rows);
  }
}

// A table beyond the limit ends every column still walked, keeps the rows
// read, and says why; a column that had ended stays whole.
TEST(ColumnWalker, ATableLargerThanTheLimitKeepsTheRowsRead) {
  ColumnWalker w({".1.3.6.1.9.2", ".1.3.6.1.9.4"}, snmp::SnmpVersion::kV1);
  ASSERT_TRUE(w.Next().has_value());
  snmp::SnmpPacket p;
  p.Variables = {Int(".1.3.6.1.9.2.1", 1), Int(".1.3.6.1.9.5.1", 1)};
  w.Answer(p);  // column 4 is empty
  size_t row = 1;
  while (std::optional<SnmpRequest> q = w.Next()) {
    ASSERT_EQ(q->oids.size(), 1u);
    ASSERT_LE(row, kMaxWalkRows + 1) << "the walk goes on past the limit";
    p.Variables = {Int(fmt::format(".1.3.6.1.9.2.{}", ++row), 1)};
    w.Answer(p);
  }
  EXPECT_EQ(row, kMaxWalkRows + 1);
  EXPECT_FALSE(w.Cut(1, 1).has_value());
  std::optional<Error> cut = w.Cut();
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->message(), "table larger than 10000 rows");
  Result<WalkedColumns> rows = w.Take();
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(rows->size(), kMaxWalkRows + 1);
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

}  // namespace
}  // namespace tallyjet::readout
