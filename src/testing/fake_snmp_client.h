// FakeSnmpClient: an SnmpClient that answers each Get from a script and
// records every request, so that tests run the snapshot reader and the
// collector without a network.
//
//   auto client = std::make_unique<FakeSnmpClient>();
//   FakeSnmpClient* fake = client.get();
//   fake->Answer(packet);                 // the next Get returns `packet`
//   fake->Fail("Request timeout (after 3 retries)", 5);  // then five errors
//   auto handle = std::make_shared<snmp::SnmpHandle>(std::move(client), ip);
//   ... code under test ...
//   EXPECT_EQ(fake->Requests().size(), 6);
//
// Script entries are used in order, one per Get. A Get with the script used
// up fails with "FakeSnmpClient: no answer scripted". GetNext and WalkAll are
// recorded and fail with "FakeSnmpClient: not scripted". Safe for
// concurrent use: a test may script and read while another thread calls Get.
#ifndef TALLYJET_TESTING_FAKE_SNMP_CLIENT_H_
#define TALLYJET_TESTING_FAKE_SNMP_CLIENT_H_

#include <deque>
#include <string>
#include <vector>

#include "utils/mutex.h"
#include "utils/result.h"
#include "utils/snmp/snmp_client.h"

namespace tallyjet::testing {

class FakeSnmpClient : public snmp::SnmpClient {
 public:
  // Appends `times` answers of `packet` to the script.
  void Answer(const snmp::SnmpPacket& packet, int times = 1) EXCLUDES(mu_);
  // Appends `times` failures with `message` to the script.
  void Fail(const std::string& message, int times = 1) EXCLUDES(mu_);

  // The oids of every request so far, Get, GetNext and WalkAll alike, in
  // call order.
  std::vector<std::vector<std::string>> Requests() EXCLUDES(mu_);

  Result<snmp::SnmpPacket> Get(const std::vector<std::string>& oids) override
      EXCLUDES(mu_);
  Result<snmp::SnmpPacket> GetNext(
      const std::vector<std::string>& oids) override EXCLUDES(mu_);
  Result<std::vector<snmp::SnmpPDU>> WalkAll(const std::string& root) override
      EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::deque<Result<snmp::SnmpPacket>> script_ GUARDED_BY(mu_);
  std::vector<std::vector<std::string>> requests_ GUARDED_BY(mu_);
};

// A response packet whose Variables are `variables`, in that order.
snmp::SnmpPacket Response(std::vector<snmp::SnmpPDU> variables);

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_FAKE_SNMP_CLIENT_H_
