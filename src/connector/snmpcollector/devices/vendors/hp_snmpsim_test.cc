// The vendor probes and HP lookups against a real agent (snmpsimd) serving
// the recording of an HP LaserJet MFP M130nw, over our UDP client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connector/snmpcollector/devices/vendors/hp_supplies.h"
#include "connector/snmpcollector/devices/install_date.h"
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"
#include "testing/log_capture.h"
#include "testing/snmpsim_agent.h"

namespace tallyjet::snmpcollector::devices {
namespace {

using ::testing::ElementsAre;

constexpr char kAgentIP[] = "127.0.0.4";

class HpSnmpsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto agent = testing::SnmpsimAgent::Start(
        kAgentIP, TALLYJET_SOURCE_DIR
        "/testdata/printers/hp_laserjet-mfp-m130nw.snmprec");
    ASSERT_TRUE(agent.ok()) << agent.error().message();
    agent_ = std::move(*agent);
    snmp::DeviceConn conn;
    conn.DeviceIP = kAgentIP;
    conn.Timeout = std::chrono::seconds(5);
    auto handle = snmp::newSnmpHandle(conn);
    ASSERT_TRUE(handle.ok()) << handle.error().message();
    handle_ = std::move(*handle);
  }

  std::unique_ptr<testing::SnmpsimAgent> agent_;
  std::shared_ptr<snmp::SnmpHandle> handle_;
};

TEST_F(HpSnmpsimTest, ProbesAndLookupsReadTheRecording) {
  // The engine page count is recorded: this is a device of the M277 kind.
  Result<bool> hpm277 = hpm277VerifyFunc(*handle_);
  ASSERT_TRUE(hpm277.ok()) << hpm277.error().message();
  EXPECT_TRUE(*hpm277);
  // The agent answers NoSuchInstance for objects it does not hold, which
  // the Lexmark and Xerox probes take for yes.
  Result<bool> xerox = xeroxVerifyFunc(*handle_);
  ASSERT_TRUE(xerox.ok()) << xerox.error().message();
  EXPECT_TRUE(*xerox);

  // The serial number object is recorded with two leading control bytes.
  Lookup<std::string> serial =
      hpGetMIBAsString(*handle_, ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.3.0");
  EXPECT_TRUE(serial.ok());
  EXPECT_EQ(serial.value, "VNCRC48198");
  // So is the firmware date, which reads as an eight-digit date.
  Lookup<std::string> date =
      hpGetMIBAsString(*handle_, ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.5.0");
  ASSERT_TRUE(date.ok());
  Result<CivilDate> day = ReadInstallDate(date.value);
  ASSERT_TRUE(day.ok()) << day.error().message();
  EXPECT_EQ(InstallTimeText(*day), "2020-10-23T00:00:00Z");

  Lookup<int64_t> pages =
      hpGetPagesRemaining(*handle_, ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0");
  EXPECT_TRUE(pages.ok());
  EXPECT_EQ(pages.value, 15232);
}

TEST_F(HpSnmpsimTest, HpHookOnTheRecordedSupplies) {
  testing::LogCapture log(tjlog::Level::kDev);
  // The two supplies of the recording's Printer MIB supply table.
  std::vector<Supply> supplies = {
      {.oidSupplyIndex = 1,
       .oidColorantIndex = 1,
       .Type = "toner",
       .Description = "Black Cartridge HP CF217A"},
      {.oidSupplyIndex = 5,
       .Type = "opc",
       .Description = "Imaging Drum HP CF219A"},
  };

  hpEnhanceSuppliesFunc(*handle_, supplies);

  // The recording holds none of the per-supply objects.
  EXPECT_EQ(supplies[0].PartNo, "CF217A");
  EXPECT_EQ(supplies[0].PagesRemaining, -4);
  EXPECT_EQ(supplies[0].Serial, "");
  EXPECT_EQ(supplies[0].Manufacturer, "");
  EXPECT_EQ(supplies[0].InstallTime, "0001-01-01T00:00:00Z");
  EXPECT_EQ(supplies[1].PartNo, "CF219A");
  EXPECT_EQ(supplies[1].PagesRemaining, -4);
  const std::string prefix = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.";
  EXPECT_THAT(
      log.Messages(),
      ElementsAre("ERROR: Fail to get the serial number: unexpected PDU type "
                  "129: OID=" +
                      prefix + "3.1.0",
                  "ERROR: Fail to get the manufacturer name: unexpected PDU "
                  "type 129: OID=" +
                      prefix + "20.1.0",
                  "ERROR: Fail to get the install date: unexpected PDU type "
                  "129: OID=" +
                      prefix + "8.1.0",
                  "ERROR: Unexpected install date format: parsing install "
                  "date \"\": not eight digits YYYYMMDD"));
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
