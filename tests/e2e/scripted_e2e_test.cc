// The tool against a scripted agent, for what a recording cannot show: a
// printer whose status changes from read to read, one that never answers,
// and one that answers the probe but not the status request. The slow cases
// wait out the tool's real limits (about 20 s and 30 s); each has an address
// of its own so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/scripted_agent.h"
#include "tests/e2e/tool_output.h"
#include "tests/e2e/tool_run.h"
#include "utils/mutex.h"

namespace tallyjet::e2e {
namespace {

using snmp::Asn1BER;
using snmp::Bytes;
using snmp::SnmpPDU;
using testing::ScriptedAgent;

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

// One status answer: hrDeviceStatus, hrPrinterStatus and the two octets of
// hrPrinterDetectedErrorState.
struct Status {
  int64_t device;
  int64_t printer;
  Bytes errors;
};

constexpr int64_t kRunning = 2, kWarning = 3;  // hrDeviceStatus
constexpr int64_t kIdle = 3, kPrinting = 4;    // hrPrinterStatus

// The answers of a printer: sysDescr probes are answered while `probes` is
// set; status requests get the statuses in turn, the last one repeated, or
// silence once the list is used up and `repeat_last` is off.
class Printer {
 public:
  Printer(std::vector<Status> statuses, bool probes, bool repeat_last)
      : statuses_(std::move(statuses)),
        probes_(probes),
        repeat_last_(repeat_last) {}

  ScriptedAgent::Script Script() {
    return [this](const snmp::SnmpPacket& req) { return Answer(req); };
  }

 private:
  std::vector<Bytes> Answer(const snmp::SnmpPacket& req) EXCLUDES(mu_) {
    if (req.Variables.size() == 1 && req.Variables[0].Name == kSysDescr) {
      if (!probes_) return {};
      return {ScriptedAgent::Answer(
          req, {{kSysDescr, Asn1BER::kOctetString, Bytes{'L', 'P', '1'}}})};
    }
    MutexLock lock(&mu_);
    if (next_ >= statuses_.size() && !repeat_last_) return {};
    const Status& s = statuses_[std::min(next_++, statuses_.size() - 1)];
    return {ScriptedAgent::Answer(
        req, {
                 {kSysDescr, Asn1BER::kOctetString, Bytes{'L', 'P', '1'}},
                 {".1.3.6.1.2.1.25.3.2.1.3.1", Asn1BER::kOctetString,
                  Bytes{'L', 'P'}},
                 {".1.3.6.1.2.1.25.3.2.1.5.1", Asn1BER::kInteger, s.device},
                 {".1.3.6.1.2.1.25.3.5.1.1.1", Asn1BER::kInteger, s.printer},
                 {".1.3.6.1.2.1.25.3.5.1.2.1", Asn1BER::kOctetString, s.errors},
             })};
  }

  const std::vector<Status> statuses_;
  const bool probes_;
  const bool repeat_last_;
  Mutex mu_;
  size_t next_ GUARDED_BY(mu_) = 0;
};

std::unique_ptr<ScriptedAgent> Serve(const std::string& ip, Printer& printer) {
  return Started(ScriptedAgent::Start(ip, 161, printer.Script()));
}

TEST(ScriptedPrinter, DeltasBetweenConsecutiveReads) {
  Printer printer(
      {
          {kRunning, kIdle, {0xA0, 0x00}},      // lowPaper lowToner
          {kRunning, kIdle, {0x30, 0x00}},      // lowToner noToner
          {kWarning, kIdle, {0x30, 0x00}},      // lowToner noToner
          {kWarning, kIdle, {0x20}},            // lowToner
          {kWarning, kPrinting, {0x00, 0x00}},  // nothing
          {kWarning, kPrinting, {}},            // nothing
      },
      /*probes=*/true, /*repeat_last=*/true);
  auto agent = Serve("127.0.0.30", printer);
  ASSERT_NE(agent, nullptr);
  ToolRun run = RunTool({"127.0.0.30"}, Input("\ny\nY\r\n\n\nn\n"));
  const std::string p = kPrompt;
  const std::string lists = "    MibData.PrinterErrorState: ";
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(
      MaskTimeStamps(run.out),
      kBanner +
          OneShotBlock("running", "idle", "{\"lowPaper\", \"lowToner\"}") + p +
          kDeltaHead + lists + "[lowPaper lowToner] != [lowToner noToner]\n" +
          lists + "[lowPaper lowToner] != [lowToner noToner]\n\n" + p +
          kDeltaHead +
          "    MibData.DeviceStatus: \"running\" != \"warning\"\n\n" + p +
          kDeltaHead + lists + "[lowToner noToner] != [lowToner]\n\n" + p +
          kDeltaHead + "    MibData.PrinterStatus: \"idle\" != \"printing\"\n" +
          lists + "[lowToner] != []\n\n" + p + kDeltaHead + p);
  EXPECT_EQ(run.err, "");
}

TEST(ScriptedPrinter, LoopLinePerChange) {
  Printer printer({{kRunning, kPrinting, {0x00, 0x00}},
                   {kWarning, kIdle, {0x0C, 0x00}}},  // doorOpen jammed
                  /*probes=*/true, /*repeat_last=*/true);
  auto agent = Serve("127.0.0.31", printer);
  ASSERT_NE(agent, nullptr);
  // The second sample comes 5 to 7 s after the first and differs from it.
  ToolRun run = RunTool({"-loop", "127.0.0.31"}, UntilLoopLines(2));
  EXPECT_FALSE(run.killed_by_limit);
  EXPECT_EQ(MaskTimeStamps(run.out),
            std::string(kBanner) +
                "status: <TIME>, &snmpcollector.MibData{DeviceStatus:"
                "\"running\", PrinterStatus:\"printing\", "
                "PrinterErrorState:[]string{}} \n"
                "status: <TIME>, &snmpcollector.MibData{DeviceStatus:"
                "\"warning\", PrinterStatus:\"idle\", "
                "PrinterErrorState:[]string{\"doorOpen\", \"jammed\"}} \n");
  EXPECT_EQ(run.err, "");
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Nothing answers: the collector cannot be built once both probes (v2c, then
// v1) have used up the 10 s SNMP timeout.
TEST(ScriptedPrinter, SilentDevice) {
  Printer printer({}, /*probes=*/false, /*repeat_last=*/false);
  auto agent = Serve("127.0.0.32", printer);
  ASSERT_NE(agent, nullptr);
  ToolRun run = RunTool({"-q", "127.0.0.32"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err,
            "Error reading status: unable to perform SNMP request on "
            "127.0.0.32: Request timeout (after 3 retries)\n");
  EXPECT_GT(Seconds(run.elapsed), 15);
  EXPECT_LT(Seconds(run.elapsed), 60);
}

// The probe is answered but the status request is not: the first sample
// fails, the next comes only after the sample period, so the tool's 30 s
// wait runs out first.
TEST(ScriptedPrinter, FirstSampleFails) {
  Printer printer({}, /*probes=*/true, /*repeat_last=*/false);
  auto agent = Serve("127.0.0.33", printer);
  ASSERT_NE(agent, nullptr);
  ToolRun run = RunTool({"-q", "127.0.0.33"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "Error reading counter: timeout occurs\n");
  EXPECT_GT(Seconds(run.elapsed), 25);
  EXPECT_LT(Seconds(run.elapsed), 60);
}

// A later read that times out ends the dialogue with status 1, after the
// prompt that asked for it.
TEST(ScriptedPrinter, LaterReadFails) {
  Printer printer({{kRunning, kIdle, {0x00, 0x00}}}, /*probes=*/true,
                  /*repeat_last=*/false);
  auto agent = Serve("127.0.0.34", printer);
  ASSERT_NE(agent, nullptr);
  ToolRun run = RunTool({"127.0.0.34"}, Input("y\ny\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(MaskTimeStamps(run.out),
            kBanner + OneShotBlock("running", "idle", "{}") + kPrompt);
  EXPECT_EQ(run.err, "Error reading counter: timeout occurs\n");
}

}  // namespace
}  // namespace tallyjet::e2e
