/*
 * Checks the request-saving plan without an agent: memos, a walk request and agent answers are
 * built by hand, and the tests look at the request, the split parts and the next memo that come
 * out. The canned memo and the canned answer use the same hook object names, so what Split
 * receives lines up with what the recalled plan would have asked. A refusal is kept inside the
 * plan and seen here through Learnt, so those tests hold the plan in a variable and call Split
 * before Learnt.
 */
#include "connector/readout/supplies_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connector/readout/readout_test_support.h"
#include "connector/readout/variable_value.h"
#include "connector/snmpcollector/mib_data.h"

namespace tallyjet::readout {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected positions are computed from this list's size, so they follow it when it changes. The
// split test replaces the second entry, so the list must hold at least two names.
const std::vector<std::string>& Status() { return snmpcollector::MibDataOids(); }

// A memo whose hook list holds `n` objects .1.3.6.1.4.1.99.1.<i>.0.
PrinterMemo WithHookObjects(size_t n, bool refused = false) {
  auto list = std::make_shared<std::vector<std::string>>();
  // Counting from 1 makes a list of two end in .1.0 and .2.0, the names that Answer gives values
  // to.
  for (size_t i = 1; i <= n; ++i) {
    list->push_back(".1.3.6.1.4.1.99.1." + std::to_string(i) + ".0");
  }
  return {.walked_rows = 3, .hook_objects = std::move(list), .hook_objects_refused = refused};
}

SnmpRequest Walk() {
  return {.type = snmp::PduType::kGetBulkRequest,
          .oids = {".1.3.6.1.2.1.43.11.1.1.6", ".1.3.6.1.2.1.43.12.1.1.4"},
          .max_repetitions = 4};
}

TEST(SuppliesPlan, FirstRowsFollowTheLastWalk) {
  EXPECT_EQ(SuppliesPlan().FirstRows(), SuppliesPlan::kSupplyRows);
  EXPECT_EQ(SuppliesPlan(PrinterMemo{.walked_rows = 3}).FirstRows(), 4);
  // A walk that failed or found nothing: one row shows whether that holds.
  EXPECT_EQ(SuppliesPlan(PrinterMemo{}).FirstRows(), 1);
  // An absurd remembered count is capped at kMaxWalkRows + 1, so a bad memo cannot ask the agent
  // for a billion repetitions or overflow the int.
  EXPECT_EQ(SuppliesPlan(PrinterMemo{.walked_rows = 1u << 30}).FirstRows(),
            static_cast<int>(kMaxWalkRows) + 1);
}

// The GetBulk asks the status objects and the recalled hook objects each as
// the GetNext of the name before it, then the walk's columns; a list the
// agent refused, or longer than one Get takes, stays out.
TEST(SuppliesPlan, FirstRequestCarriesStatusAndHookObjectsAsNonRepeaters) {
  struct Case {
    const char* name;
    PrinterMemo memo;
    size_t riders;
  };
  // The last two rows sit on either side of the limit: a list of exactly kMaxOidsPerRequest rides
  // along whole, and one more object drops the whole list instead of cutting it short.
  const Case cases[] = {
      {"no memo", {}, 0},
      {"two hook objects", WithHookObjects(2), 2},
      {"refused before", WithHookObjects(2, true), 0},
      {"one Get's worth", WithHookObjects(snmp::kMaxOidsPerRequest),
       snmp::kMaxOidsPerRequest},
      {"more than one Get's worth", WithHookObjects(snmp::kMaxOidsPerRequest + 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SnmpRequest q = SuppliesPlan(c.memo).FirstRequest(Walk());
    // Non-repeaters must precede the repeaters in a GetBulk. With S status objects and two riders
    // the walk's two columns start at index S + 2, and the request holds S + 4 names.
    const size_t leading = Status().size() + c.riders;
    EXPECT_EQ(q.type, snmp::PduType::kGetBulkRequest);
    EXPECT_EQ(q.max_repetitions, 4);
    ASSERT_EQ(q.oids.size(), leading + 2);
    EXPECT_EQ(q.non_repeaters, static_cast<int>(leading));
    EXPECT_EQ(q.oids[0], NameBefore(Status()[0]));
    if (c.riders > 0) {
      EXPECT_EQ(q.oids[Status().size()], NameBefore(".1.3.6.1.4.1.99.1.1.0"));
    }
    // The walk's column goes out under its own name, without NameBefore, because a repeater
    // already steps to whatever follows the name given.
    EXPECT_EQ(q.oids[leading], ".1.3.6.1.2.1.43.11.1.1.6");
  }
}

// The agent's answer to a first request with two hook objects: each status
// object and hook object answered with itself, then `rows` variables.
snmp::SnmpPacket Answer(size_t rows) {
  snmp::SnmpPacket p;
  for (const std::string& oid : Status()) p.Variables.push_back(Text(oid, "s"));
  p.Variables.push_back(Text(".1.3.6.1.4.1.99.1.1.0", "S-1"));
  p.Variables.push_back(Text(".1.3.6.1.4.1.99.1.2.0", "S-2"));
  for (size_t i = 1; i <= rows; ++i) {
    // The rows belong to a single column, which is enough here because the tests look at how many
    // variables reach the walker.
    p.Variables.push_back(Int(".1.3.6.1.2.1.43.11.1.1.6.1." + std::to_string(i), 1));
  }
  return p;
}

TEST(SuppliesPlan, SplitSettlesEachPartOrLeavesItToBeAskedApart) {
  {
    SCOPED_TRACE("whole");
    SuppliesPlan plan(WithHookObjects(2));
    SuppliesPlan::FirstAnswer a = plan.Split(Answer(2));
    ASSERT_TRUE(a.status);
    EXPECT_EQ(a.status->Variables.size(), Status().size());
    EXPECT_EQ(a.status->Variables[0].Name, Status()[0]);
    ASSERT_EQ(a.hook.size(), 2u);
    EXPECT_EQ(TextOf(*a.hook.at(".1.3.6.1.4.1.99.1.2.0")), "S-2");
    ASSERT_TRUE(a.rows);
    EXPECT_EQ(a.rows->Variables.size(), 2u);
    EXPECT_FALSE(plan.Learnt(0, nullptr, 2, {}).hook_objects_refused);
  }
  {
    SCOPED_TRACE("no room left for rows");
    // With no rows the answer still holds all its non-repeaters, so it is not a refusal: status
    // and hook objects are settled, and the walk alone is left to be asked.
    SuppliesPlan::FirstAnswer a = SuppliesPlan(WithHookObjects(2)).Split(Answer(0));
    EXPECT_TRUE(a.status);
    EXPECT_EQ(a.hook.size(), 2u);
    EXPECT_FALSE(a.rows);
  }
  {
    SCOPED_TRACE("a status object the answer cannot settle");
    snmp::SnmpPacket p = Answer(1);
    // noSuchObject is no answer to a GetNext: what a Get says is unknown.
    p.Variables[1] = {Status()[1], snmp::Asn1BER::kNoSuchObject, snmp::NoValue{}};
    SuppliesPlan::FirstAnswer a = SuppliesPlan(WithHookObjects(2)).Split(std::move(p));
    // One unsettled object withdraws the whole status part, since it stands for the answer to a
    // single Get. The hook objects and rows are settled independently and survive.
    EXPECT_FALSE(a.status);
    EXPECT_EQ(a.hook.size(), 2u);
    EXPECT_TRUE(a.rows);
  }
  for (const bool error_status : {true, false}) {
    SCOPED_TRACE(error_status ? "refused with an error" : "answered short");
    snmp::SnmpPacket p = Answer(0);
    if (error_status) {
      // The variables stay complete in this case, so the error status by itself has to cause the
      // refusal.
      p.ErrorStatus = 5;
    } else {
      // Leaves S + 1 variables for S + 2 non-repeaters. The status objects are all present, yet
      // nothing of a short answer is used.
      p.Variables.pop_back();
    }
    SuppliesPlan plan(WithHookObjects(2));
    SuppliesPlan::FirstAnswer a = plan.Split(std::move(p));
    EXPECT_FALSE(a.status);
    EXPECT_THAT(a.hook, IsEmpty());
    EXPECT_FALSE(a.rows);
    EXPECT_TRUE(plan.Learnt(0, nullptr, 0, {}).hook_objects_refused);
  }
}

TEST(SuppliesPlan, RemembersTheDefinitionForTheSameDescriptionsOnly) {
  const std::vector<CompiledDefinition> defs = CompileAll({Def("acme", "(?i)acme")});
  const uint64_t acme = DescriptionsHash("ACME 1", "ACME printer");
  // The memo keeps a plain pointer into defs, so defs must outlive the plan.
  const SuppliesPlan plan(PrinterMemo{.descriptions = acme, .definition = &defs[0]});
  EXPECT_EQ(plan.RecalledDefinition(acme), &defs[0]);
  EXPECT_EQ(plan.RecalledDefinition(DescriptionsHash("ACME 1", "ACME printer 2")), nullptr);
  // A plan without a memo has a default hash of 0, which equals the argument here; the result must
  // still be null.
  EXPECT_EQ(SuppliesPlan().RecalledDefinition(0), nullptr);
}

// Printers of one model share one list: an equal list is the recalled one.
TEST(SuppliesPlan, LearntSharesAnEqualHookList) {
  const PrinterMemo memo = WithHookObjects(2);
  const SuppliesPlan plan(memo);
  const PrinterMemo same = plan.Learnt(7, nullptr, 3, *memo.hook_objects);
  // Comparing the shared pointers compares addresses, so an equal copy of the list would fail
  // here.
  EXPECT_EQ(same.hook_objects, memo.hook_objects);
  EXPECT_EQ(same.descriptions, 7u);
  EXPECT_EQ(same.walked_rows, 3u);
  const PrinterMemo other = plan.Learnt(7, nullptr, 3, {".1.3.6.1.4.1.99.1.1.0"});
  ASSERT_NE(other.hook_objects, nullptr);
  EXPECT_NE(other.hook_objects, memo.hook_objects);
  EXPECT_THAT(*other.hook_objects, ElementsAre(".1.3.6.1.4.1.99.1.1.0"));
  // An empty list is remembered as a null pointer, so holders of a memo must test it before
  // reading.
  EXPECT_EQ(plan.Learnt(7, nullptr, 3, {}).hook_objects, nullptr);
}

}  // namespace
}  // namespace tallyjet::readout
