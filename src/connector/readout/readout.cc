#include "connector/readout/readout.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "connector/readout/readout_session.h"
#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet::readout {
namespace {

constexpr char kDefaultDefinition[] = "device_def_default";

bool Matches(const std::shared_ptr<const RE2>& re, const std::string& a,
             const std::string& b) {
  return re == nullptr || RE2::PartialMatch(a, *re) || RE2::PartialMatch(b, *re);
}

Result<snmp::SnmpPacket> Send(snmp::UdpSnmpClient& client,
                              const SnmpRequest& q) {
  switch (q.type) {
    case snmp::PduType::kGetNextRequest:
      return client.GetNext(q.oids);
    case snmp::PduType::kGetBulkRequest:
      return client.GetBulk(q.oids, q.non_repeaters, q.max_repetitions);
    default:
      return client.Get(q.oids);
  }
}

}  // namespace

Candidates FindCandidates(const std::vector<CompiledDefinition>& defs,
                          const std::string& sys_descr,
                          const std::string& hr_device_descr) {
  Candidates c;
  for (const CompiledDefinition& d : defs) {
    if (d.name() == kDefaultDefinition) {
      if (c.fallback == nullptr) c.fallback = &d;
      continue;
    }
    if (!Matches(d.make, sys_descr, hr_device_descr) ||
        !Matches(d.model, sys_descr, hr_device_descr)) {
      continue;
    }
    if (ProbeOf(d.definition)) {
      c.probed.push_back(&d);
    } else if (c.unprobed == nullptr) {
      c.unprobed = &d;
    }
  }
  return c;
}

Result<const CompiledDefinition*> ForcedDefinition(
    const std::vector<CompiledDefinition>& defs, const std::string& name) {
  const CompiledDefinition* forced = nullptr;
  for (const CompiledDefinition& d : defs) {
    if (d.name() == name) forced = &d;
  }
  if (forced == nullptr) {
    return Error(fmt::format("unknown definition \"{}\"", name));
  }
  return forced;
}

Result<Readout> ReadDevice(const ReadOptions& options,
                           const std::vector<CompiledDefinition>& defs) {
  const CompiledDefinition* forced = nullptr;
  if (options.definition) {
    Result<const CompiledDefinition*> d =
        ForcedDefinition(defs, *options.definition);
    if (!d.ok()) return d.error();
    forced = *d;
  }

  snmp::UdpSnmpClient client(snmp::UdpSnmpClientSettings{
      .Target = options.target,
      .Port = snmp::kSnmpPort,
      .Community = options.community,
      .Version = snmp::FirstVersion(options.version),
      .Timeout = options.timeout,
      .Retries = options.retries,
      .AcceptEmptyTooBig = true,
  });
  if (Result<void> c = client.Connect(); !c.ok()) return c.error();

  ReadoutSession session(options.target, options.version, ReadScope::kFull,
                         &defs, forced);
  int requests = 0;
  while (std::optional<SnmpRequest> q = session.Next()) {
    client.SetVersion(session.version());
    ++requests;
    session.Answer(Send(client, *q));
  }
  Result<Readout> r = session.Take();
  if (r.ok()) {
    r->address = client.PeerAddress();
    r->requests = requests;
  }
  return r;
}

}  // namespace tallyjet::readout
