/*
 * Runs three vendor probe functions against a fake SNMP client and checks which answers they take
 * as yes, no or an error. The fixture puts the fake inside a handle and keeps a raw pointer to it,
 * so a test first sets the reply through `fake_` and then calls the probe through `handle_`. The
 * shared probe table supplies the OID that each probe must request.
 */
#include "connector/snmpcollector/devices/vendors/vendor_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "connector/snmpcollector/devices/device_def.h"
#include "testing/fake_snmp_client.h"

namespace tallyjet::snmpcollector::devices {
namespace {

using snmp::Asn1BER;
using testing::FakeSnmpClient;
using testing::Response;

struct Probe {
  const char* name;
  VerifyProbe func;
  std::string oid;
};

const Probe kProbes[] = {
    {"hpm277", hpm277VerifyFunc, ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0"},
    {"lexmark", lexmarkVerifyFunc, ".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1"},
    {"xerox", xeroxVerifyFunc, ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1"},
};

class VendorProbesTest : public ::testing::Test {
 protected:
  VendorProbesTest() {
    auto client = std::make_unique<FakeSnmpClient>();
    // Taken before the move below, which gives the client to the handle; `fake_` does not own it
    // and is valid only while `handle_` lives.
    fake_ = client.get();
    handle_ = std::make_unique<snmp::SnmpHandle>(std::move(client), "printer");
  }

  FakeSnmpClient* fake_;
  std::unique_ptr<snmp::SnmpHandle> handle_;
};

// The rows vary type and value together, with real values, the two "no such" tags, end of view and
// null. Only kNoSuchInstance separates the vendors: hpm277 says no to it, while lexmark and xerox
// say yes.
TEST_F(VendorProbesTest, AnswerDependsOnTheTypeTagAlone) {
  struct Row {
    Asn1BER type;
    snmp::SnmpValue value;
    bool hpm277, lexmark, xerox;
  };
  const Row rows[] = {
      {Asn1BER::kInteger, int64_t{15232}, true, true, true},
      {Asn1BER::kOctetString, snmp::Bytes{'P'}, true, true, true},
      {Asn1BER::kCounter32, snmp::Uint{7}, true, true, true},
      {Asn1BER::kNoSuchObject, snmp::NoValue{}, false, false, false},
      {Asn1BER::kNoSuchInstance, snmp::NoValue{}, false, true, true},
      {Asn1BER::kEndOfMibView, snmp::NoValue{}, true, true, true},
      {Asn1BER::kNull, snmp::NoValue{}, true, true, true},
  };
  for (const Row& row : rows) {
    // Same order as kProbes, since both are indexed by `i`.
    const bool want[] = {row.hpm277, row.lexmark, row.xerox};
    for (size_t i = 0; i < std::size(kProbes); ++i) {
      const Probe& probe = kProbes[i];
      SCOPED_TRACE(::testing::Message()
                   << probe.name << " type " << static_cast<int>(row.type));
      snmp::SnmpPacket answer = Response({{probe.oid, row.type, row.value}});
      // A v1 agent's error status must not change the answer.
      answer.ErrorStatus = 2;
      fake_->Answer(answer);
      Result<bool> yes = probe.func(*handle_);
      ASSERT_TRUE(yes.ok()) << yes.error().message();
      EXPECT_EQ(*yes, want[i]);
      EXPECT_EQ(fake_->Requests().back(), std::vector<std::string>{probe.oid});
      // The probe's data, which the readout asks and decides from, says the
      // same as its function.
      const TypeProbe* data = ProbeData(probe.func);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->oid, probe.oid);
      // Not being listed in `absent` means yes, so the comparison with end() must equal the
      // function's own answer.
      EXPECT_EQ(std::find(data->absent.begin(), data->absent.end(), row.type) ==
                    data->absent.end(),
                want[i]);
    }
  }
  EXPECT_EQ(ProbeData(nullptr), nullptr);
  // This function answers yes but is not a vendor probe, so it has no data to be found.
  EXPECT_EQ(ProbeData([](snmp::SnmpHandle&) { return Result<bool>(true); }),
            nullptr);
}

TEST_F(VendorProbesTest, FailedRequestAnswersNoWithItsError) {
  for (const Probe& probe : kProbes) {
    SCOPED_TRACE(probe.name);
    fake_->Fail("Request timeout (after 3 retries)");
    Result<bool> yes = probe.func(*handle_);
    ASSERT_FALSE(yes.ok());
    EXPECT_EQ(yes.error().message(), "Request timeout (after 3 retries)");
  }
}

// An empty variable list is a successful Get, yet the probe has no type tag to judge, so it must
// return an error naming its OID instead of a plain no.
TEST_F(VendorProbesTest, ResponseWithoutVariablesAnswersNoWithAnError) {
  for (const Probe& probe : kProbes) {
    SCOPED_TRACE(probe.name);
    fake_->Answer(Response({}));
    Result<bool> yes = probe.func(*handle_);
    ASSERT_FALSE(yes.ok());
    EXPECT_EQ(yes.error().message(),
              "no variable in the response: OID=" + probe.oid);
  }
}

}  // namespace
}  // namespace tallyjet::snmpcollector::devices
