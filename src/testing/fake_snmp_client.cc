/*
 * Keeps a queue of outcomes and a log of requests under one mutex. Answer() and Fail() append to
 * the queue, and a Get takes one outcome from its front. A request is logged before its outcome is
 * settled, so failed ones show in Requests() too.
 */
#include "testing/fake_snmp_client.h"

namespace tallyjet::testing {

void FakeSnmpClient::Answer(const snmp::SnmpPacket& packet, int times) {
  MutexLock lock(&mu_);
  for (int i = 0; i < times; ++i) script_.emplace_back(packet);
}

void FakeSnmpClient::Fail(const std::string& message, int times) {
  MutexLock lock(&mu_);
  for (int i = 0; i < times; ++i) script_.emplace_back(Error(message));
}

std::vector<std::vector<std::string>> FakeSnmpClient::Requests() {
  MutexLock lock(&mu_);
  return requests_;
}

Result<snmp::SnmpPacket> FakeSnmpClient::Get(
    const std::vector<std::string>& oids) {
  MutexLock lock(&mu_);
  requests_.push_back(oids);
  if (script_.empty()) return Error("FakeSnmpClient: no answer scripted");
  // Moved out first, since pop_front() destroys the entry.
  Result<snmp::SnmpPacket> next = std::move(script_.front());
  script_.pop_front();
  return next;
}

Result<snmp::SnmpPacket> FakeSnmpClient::GetNext(
    const std::vector<std::string>& oids) {
  MutexLock lock(&mu_);
  requests_.push_back(oids);
  return Error("FakeSnmpClient: not scripted");
}

Result<std::vector<snmp::SnmpPDU>> FakeSnmpClient::WalkAll(
    const std::string& root) {
  MutexLock lock(&mu_);
  // A walk is logged as a request for one oid, its root.
  requests_.push_back({root});
  return Error("FakeSnmpClient: not scripted");
}

snmp::SnmpPacket Response(std::vector<snmp::SnmpPDU> variables) {
  snmp::SnmpPacket packet;
  packet.Variables = std::move(variables);
  return packet;
}

}  // namespace tallyjet::testing
