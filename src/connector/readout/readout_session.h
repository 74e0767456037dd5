// ReadoutSession: one printer's readout as a sequence of SNMP requests,
// without I/O of its own. A driver sends each request the session asks for,
// in the SNMP version it names, and hands the answer back:
//
//   ReadoutSession s(target, snmp::VersionChoice::kAuto, ReadScope::kFull, &defs);
//   while (std::optional<SnmpRequest> q = s.Next())
//     s.Answer(client.Send(*q, s.version()));
//   Result<Readout> r = s.Take();
//
// The road (readout.h has the blocking driver, the exporter an
// asynchronous one):
//   1. one Get of sysDescr, hrDeviceDescr and the three status objects (more
//      when a v1 agent refuses one it lacks); in v2c, and again in v1 when
//      the version is auto and v2c got no answer. No answer at all fails the
//      readout: "no answer from <target>: <error>"; an SNMPv3 agent's
//      refusal, "<target>: <why>" (usm_security.h). Which of hrDeviceStatus
//      and hrPrinterStatus came back with a value is kept
//      (Readout::StatusTold). A status readout ends here;
//   2. the definition (FindCandidates in definition_choice.h), asking each
//      probed candidate's probe with one Get, until one answers yes;
//   3. (full scope) Gets of every object of the definition's counters and
//      information items, as few as the agent takes;
//   4. one walk of the supply and colorant columns, with (full scope) every
//      column of the tables the counters read;
//   5. the objects the definition's supply hook declares it reads for those
//      supplies (CompiledDefinition::hook_objects), fetched in batched
//      Gets; then the hook runs once over them, each seen by the hook as
//      the answer to a Get of that object alone. The lines it logs are held
//      in the readout (Readout::hook_log) for the driver.
// Then the counters are evaluated and the readout put together.
//
// A supplies readout in v2c or v3 sends steps 1 and 4 together, as one GetBulk,
// with the hook's objects of the last readout of the printer (Recall());
// and it takes the definition of last time without step 2 while the
// printer's descriptions are the same: the savings of supplies_plan.h. An
// agent that refuses that GetBulk, or a part its answer cannot settle, is
// asked again as above; no answer at all counts as the status Get's.
//
// The definitions may be CompileMatchers' (the chosen one is then compiled
// whole for a full readout; the supplies need only its patterns and hook).
// One caller drives a session; it holds pointers to `defs`, which
// must outlive it.
#ifndef TALLYJET_CONNECTOR_READOUT_READOUT_SESSION_H_
#define TALLYJET_CONNECTOR_READOUT_READOUT_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/readout_record.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/readout/supplies_plan.h"
#include "connector/snmpcollector/devices/supply.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"
#include "utils/snmp/version_choice.h"

namespace tallyjet::readout {

// How much a session reads: the status alone (step 1 of the road); the
// definition and the supplies with the definition's hook; or all of it,
// counters and information items too.
enum class ReadScope { kStatus, kSupplies, kFull };

class ReadoutSession {
 public:
  // `forced`, when set, is used without choosing (it must point into defs).
  ReadoutSession(std::string target, snmp::VersionChoice version, ReadScope scope,
                 const std::vector<CompiledDefinition>* defs,
                 const CompiledDefinition* forced = nullptr);

  // The next request; nothing once the readout is complete or failed.
  std::optional<SnmpRequest> Next();
  // The SNMP version to send the request of Next() in.
  snmp::SnmpVersion version() const { return version_; }
  // Whether the version was auto and v2c got no answer, so that the
  // readout went on in v1.
  bool FellBackToV1() const {
    return version_choice_ == snmp::VersionChoice::kAuto &&
           version_ == snmp::SnmpVersion::kV1;
  }
  // The answer to the request Next() gave last.
  void Answer(Result<snmp::SnmpPacket> answer);
  // REQUIRES: Next() gave nothing.
  Result<Readout> Take();

  // For a caller that reads the same printer again: what this session
  // learnt (after Take()), given to the next session of that printer
  // before its first Next(). That session takes the remembered definition
  // without choosing while the printer's two descriptions are the ones it
  // was chosen for, and its supply GetBulk asks for one row more than the
  // remembered walk found, so that every column ends in the first answer;
  // it carries the hook's objects of last time, unless the agent refused
  // them once.
  PrinterMemo Memo() const;
  void Recall(const PrinterMemo& memo);

 private:
  enum class Phase { kStatus, kProbe, kObjects, kWalk, kHook, kDone };

  SnmpRequest StatusWithWalk();
  void AnswerStatusWithWalk(Result<snmp::SnmpPacket> answer);
  void NoStatusAnswer(const Error& e);
  void TakeStatus();
  void StartProbes();
  void ChooseWithoutProbes();
  void StartObjects();
  void StartWalk();
  void StartHook();
  // Runs the hook once, over the objects its list names, fetched.
  void RunHook();
  void Finish();

  const std::string target_;
  const snmp::VersionChoice version_choice_;
  const ReadScope scope_;
  const std::vector<CompiledDefinition>* const defs_;
  snmp::SnmpVersion version_;
  Phase phase_ = Phase::kStatus;
  // The status Get going with the walk's first GetBulk: not (or no
  // longer), to be sent, or sent and awaiting its answer.
  enum class WithWalk { kNo, kToSend, kSent };
  WithWalk with_walk_ = WithWalk::kNo;
  SuppliesPlan plan_;  // the savings of a supplies readout
  uint64_t descriptions_ = 0;                 // hash, once the status is in
  const CompiledDefinition* chosen_ = nullptr;  // into defs_, once chosen
  std::optional<Error> failed_;
  Readout out_;

  std::vector<const CompiledDefinition*> probed_;  // candidates to probe
  size_t probe_at_ = 0;
  const CompiledDefinition* def_ = nullptr;
  // The chosen definition compiled whole, when the one given was not.
  std::optional<CompiledDefinition> compiled_;

  std::optional<ObjectFetcher> objects_;
  ObjectResults object_results_;
  std::optional<ColumnWalker> walker_;
  std::vector<std::pair<const TableDef*, size_t>> walked_tables_;
  std::optional<Result<WalkedColumns>> walked_;
  std::vector<snmpcollector::devices::Supply> supplies_;
  std::vector<std::string> hook_objects_;  // the hook's list, sorted
  ObjectResults hook_answers_;            // its objects, as fetched
};

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_SESSION_H_
