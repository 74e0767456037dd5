/*
 * Runs one readout from start to finish. A forced definition is settled first and the client
 * connected; then the session names each request, and this code sends it and hands the answer back
 * until the session has no more. The finished record is completed with what only the driver knows,
 * such as the peer address and the request count, and the hook's log lines become errors before
 * they are dropped.
 */
#include "connector/readout/readout.h"

#include <utility>

#include "connector/readout/definition_choice.h"
#include "connector/readout/hook_findings.h"
#include "connector/readout/readout_session.h"
#include "tjlog/log.h"
#include "tjlog/logger.h"
#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet::readout {
namespace {

// Any type other than GetNext and GetBulk goes out as a plain Get; the repetition settings are
// used for GetBulk alone.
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
      .User = options.user,
  });
  if (Result<void> c = client.Connect(); !c.ok()) return c.error();

  ReadoutSession session(options.target, options.version, ReadScope::kFull,
                         &defs, forced);
  int requests = 0;
  {
    // The hook's lines are findings at any level: the session holds them
    // every one. Other lines of the readout are written at its end.
    tjlog::ScopedHold every_level(tjlog::ScopedHold::kEveryLevel);
    while (std::optional<SnmpRequest> q = session.Next()) {
      // Asked anew for each request, so a version the session changes while handling an answer
      // takes effect with the next one.
      client.SetVersion(session.version());
      ++requests;
      // A failed request is handed over too: the session, not this loop, decides whether the
      // readout goes on.
      session.Answer(Send(client, *q));
    }
    every_level.Release();
  }
  Result<Readout> r = session.Take();
  if (!r.ok()) return r;
  r->address = client.PeerAddress();
  if (options.user) {
    r->user = options.user->name();
    r->security_level = snmp::Name(options.user->level());
  }
  r->requests = requests;
  // The hook's lines as findings; the raw lines only for a developer.
  for (ReadError& e : HookFindings(r->hook_vendor, r->hook_log)) {
    r->errors.push_back(std::move(e));
  }
  // Must come after HookFindings, which reads the same lines: writing moves them out.
  if (tjlog::Shared().GetLevel() >= tjlog::Level::kDev) {
    for (tjlog::HeldLine& l : r->hook_log) tjlog::ScopedHold::Write(std::move(l));
  }
  r->hook_log.clear();
  return r;
}

}  // namespace tallyjet::readout
