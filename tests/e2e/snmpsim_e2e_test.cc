// The tool against snmpsimd serving real printers' recordings: the one-shot
// block, the dialogue, and loop mode, compared byte for byte with the time
// stamps masked. The recordings hold no hrPrinterStatus, so the printer
// status reads "unknown".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/snmpsim_agent.h"
#include "tests/e2e/tool_output.h"
#include "tests/e2e/tool_run.h"

namespace tallyjet::e2e {
namespace {

using testing::SnmpsimAgent;

std::unique_ptr<SnmpsimAgent> Serve(const std::string& ip,
                                    const std::string& recording) {
  return Started(SnmpsimAgent::Start(
      ip,
      std::string(TALLYJET_SOURCE_DIR) + "/testdata/printers/" + recording));
}

// Samsung M4080FX: warning, with the lowPaper bit set.
const std::string kSamsungBlock =
    OneShotBlock("warning", "unknown", "{\"lowPaper\"}");

TEST(Snmpsim, OneShotQuiet) {
  auto agent = Serve("127.0.0.20", "samsung_m4080fx.snmprec");
  ASSERT_NE(agent, nullptr);
  ToolRun run = RunTool({"-q", "127.0.0.20"}, Input("y\n"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(MaskTimeStamps(run.out), kBanner + kSamsungBlock);
  EXPECT_EQ(run.err, "");
}

TEST(Snmpsim, Dialogue) {
  auto agent = Serve("127.0.0.21", "samsung_m4080fx.snmprec");
  ASSERT_NE(agent, nullptr);
  const std::string p = kPrompt;
  const std::string d = kDeltaHead;  // the reads are equal
  struct Case {
    const char* name;
    std::string input;
    std::string after_block;  // everything printed after the one-shot block
  };
  const Case cases[] = {
      {"end of input right after the prompt", "", p},
      {"N ends", "N\ny\n", p},
      {"yes, \" y\" and \"y \" ask again", "yes\n y\ny \nn\n", p + p + p + p},
      {"empty line collects again", "\nn\n", p + d + p},
      {"CRLF judged without the CR; last line without LF", "y\r\nY",
       p + d + p + d + p},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = RunTool({"127.0.0.21"}, Input(c.input));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(MaskTimeStamps(run.out), kBanner + kSamsungBlock + c.after_block);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Snmpsim, LoopWithQuietRunsLoopMode) {
  auto agent = Serve("127.0.0.22", "samsung_m4080fx.snmprec");
  ASSERT_NE(agent, nullptr);
  ToolRun run =
      RunTool({"-loop", "-q", "127.0.0.22"}, UntilLoopLines(1, "n\n"));
  EXPECT_FALSE(run.killed_by_limit);
  EXPECT_EQ(MaskTimeStamps(run.out),
            std::string(kBanner) +
                "status: <TIME>, &snmpcollector.MibData{DeviceStatus:"
                "\"warning\", PrinterStatus:\"unknown\", "
                "PrinterErrorState:[]string{\"lowPaper\"}} \n");
  EXPECT_EQ(run.err, "");
}

// HP Color LaserJet Pro M252dw: running, nothing detected.
TEST(Snmpsim, EmptyErrorList) {
  auto agent = Serve("127.0.0.23", "hp_color-laserjet-pro-m252dw.snmprec");
  ASSERT_NE(agent, nullptr);
  ToolRun once = RunTool({"--q", "127.0.0.23"});
  EXPECT_EQ(once.exit_status, 0);
  EXPECT_EQ(MaskTimeStamps(once.out),
            kBanner + OneShotBlock("running", "unknown", "{}"));
  ToolRun loop = RunTool({"-loop", "127.0.0.23"}, UntilLoopLines(1));
  EXPECT_EQ(MaskTimeStamps(loop.out),
            std::string(kBanner) +
                "status: <TIME>, &snmpcollector.MibData{DeviceStatus:"
                "\"running\", PrinterStatus:\"unknown\", "
                "PrinterErrorState:[]string{}} \n");
}

}  // namespace
}  // namespace tallyjet::e2e
