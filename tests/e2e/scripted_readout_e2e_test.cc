// End-to-end runs of `tallyjet read` and `check` against a scripted agent,
// for what a recording cannot show: an agent whose walk does not advance.
// The agent serves a list of objects as the readout tests' TableAgent does,
// over UDP on an address of its own (127.0.4.1 and up).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/readout_test_support.h"
#include "testing/scripted_agent.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

using nlohmann::json;
using readout::Int;
using readout::TableAgent;
using readout::Text;
using testing::ScriptedAgent;

constexpr char kLevel[] = ".1.3.6.1.2.1.43.11.1.1.9";

// A running, idle printer with a page count of 1234 and three black toners
// (levels 10, 20, 30 of 100), that answers a GetNext or GetBulk after
// `stuck_at` with `stuck_at` again.
std::unique_ptr<ScriptedAgent> StuckPrinter(const std::string& ip,
                                            const std::string& stuck_at) {
  TableAgent printer;
  printer.objects = {Text(".1.3.6.1.2.1.1.1.0", "ACME Laser"),
                     Text(".1.3.6.1.2.1.25.3.2.1.3.1", "ACME Laser 9"),
                     Int(".1.3.6.1.2.1.25.3.2.1.5.1", 2),
                     Int(".1.3.6.1.2.1.25.3.5.1.1.1", 3),
                     Text(".1.3.6.1.2.1.25.3.5.1.2.1", std::string(2, '\0')),
                     Int(".1.3.6.1.2.1.43.10.2.1.4.1.1", 1234)};
  // Class (3 consumed), type (3 toner), description, capacity and level.
  for (int column : {4, 5, 6, 8, 9}) {
    for (int row = 1; row <= 3; ++row) {
      const std::string name = ".1.3.6.1.2.1.43.11.1.1." + std::to_string(column) +
                               ".1." + std::to_string(row);
      printer.objects.push_back(
          column == 6 ? Text(name, "Black Toner " + std::to_string(row))
                      : Int(name, column == 9 ? row * 10 : column == 8 ? 100 : 3));
    }
  }
  printer.stuck_at = stuck_at;
  return Started(ScriptedAgent::Start(
      ip, 161, [printer](const snmp::SnmpPacket& req) mutable {
        readout::SnmpRequest q{.type = req.PDUType};
        for (const snmp::SnmpPDU& v : req.Variables) q.oids.push_back(v.Name);
        if (q.type == snmp::PduType::kGetBulkRequest) {
          q.non_repeaters = static_cast<int>(req.ErrorStatus);
          q.max_repetitions = static_cast<int>(req.ErrorIndex);
        }
        return std::vector<snmp::Bytes>{
            ScriptedAgent::Answer(req, printer.Answer(q).Variables)};
      }));
}

// The agent answers the level of supply 2 again when asked for the next:
// the readout keeps supplies 1 and 2 and the counter, says that the walk
// stopped, and counts as incomplete.
TEST(ScriptedReadout, AWalkThatDoesNotAdvanceIsSaid) {
  const std::string address = "127.0.4.1";
  const std::string stuck = std::string(kLevel) + ".1.2";
  auto agent = StuckPrinter(address, stuck);
  ASSERT_NE(agent, nullptr);
  const std::string error = "the agent's walk did not advance past " + stuck +
                            "; rows after it not read";

  ToolRun j = RunTool({"read", "--json", "--definition", "device_def_default",
                       "--retries", "0", address});
  EXPECT_EQ(j.exit_status, 3) << j.err;
  const json o = json::parse(j.out, nullptr, false);
  ASSERT_FALSE(o.is_discarded()) << j.out;
  EXPECT_EQ(o["errors"],
            json::array({json{{"what", "supplies"}, {"error", error}}}));
  std::vector<std::pair<int, int>> supplies;  // index, level
  for (const json& s : o.value("supplies", json::array())) {
    supplies.emplace_back(s.value("index", 0), s.value("level", 0));
  }
  EXPECT_EQ(supplies, (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}}));
  ASSERT_EQ(o.value("counters", json::array()).size(), 1u) << o;
  EXPECT_EQ(o["counters"][0].value("value", 0), 1234);

  ToolRun t = RunTool({"read", "--definition", "device_def_default",
                       "--retries", "0", address});
  EXPECT_EQ(t.exit_status, 3) << t.err;
  EXPECT_NE(t.out.find("\nNot read:\n  supplies: " + error + "\n"),
            std::string::npos)
      << t.out;
  EXPECT_NE(t.out.find("Black Toner 2"), std::string::npos) << t.out;
  EXPECT_EQ(t.out.find("Black Toner 3"), std::string::npos) << t.out;

  // The check's state is its findings' (supply 1 at 10 % is below the
  // warning's 20); the stopped walk is in its summary and, verbose, a line
  // (where the ';' is a ':', as monitoring engines show it).
  ToolRun c = RunTool({"check", "--verbose", "--definition",
                       "device_def_default", "--retries", "0", address});
  EXPECT_EQ(c.exit_status, 1) << c.out;
  EXPECT_NE(c.out.find("(1 readings failed)"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\nnot read supplies: the agent's walk did not advance "
                       "past " + stuck + ": rows after it not read\n"),
            std::string::npos)
      << c.out;
}

}  // namespace
}  // namespace tallyjet::e2e
