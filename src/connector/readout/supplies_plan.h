// SuppliesPlan: the request savings of a supplies readout in v2c, kept
// apart from the session's plain road (readout_session.h), which asks the
// status objects with a Get, walks the supply columns, then fetches the
// supply hook's objects. The plan folds those into one GetBulk where it can:
//
//   SuppliesPlan plan(memo_of_last_readout);    // or SuppliesPlan() at first
//   SnmpRequest q = plan.FirstRequest(walker.Next());
//   FirstAnswer a = plan.Split(agent.Send(q));  // the three parts, settled
//   PrinterMemo next = plan.Learnt({...});      // for the next readout
//
// The savings, and why each is safe:
//   - The status objects go as the GetBulk's non-repeaters, each asked as
//     the GetNext of the name just before it (NameBefore); an answer that
//     cannot settle what a Get would have said (GetFromNext) leaves the
//     status to be asked with a Get, as without the plan.
//   - The supply columns go as its repeaters, kSupplyRows rows at first,
//     one more than the last walk found once recalled: every column of an
//     unchanged printer then ends in this one answer.
//   - The hook's objects of the last readout go as further non-repeaters,
//     settled the same way; one left unsettled is fetched with the hook's
//     Get. An agent that refuses the GetBulk (an error status, or an answer
//     short of its non-repeaters) has everything asked apart, and the plan
//     sends the objects no more to that printer (hook_objects_refused).
//   - The definition chosen last time is taken again without its probes
//     while the printer's two descriptions are the ones it was chosen for.
//
// Plain values; one session owns its plan.
#ifndef TALLYJET_CONNECTOR_READOUT_SUPPLIES_PLAN_H_
#define TALLYJET_CONNECTOR_READOUT_SUPPLIES_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/snmp_fetch.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {

// What a readout learnt of a printer, for the next readout of it.
struct PrinterMemo {
  uint64_t descriptions = 0;  // a hash of sysDescr and hrDeviceDescr
  // The definition chosen for those descriptions (into the session's
  // definitions); none when the readout ended before choosing.
  const CompiledDefinition* definition = nullptr;
  size_t walked_rows = 0;  // rows of the walk; 0 when none or it failed
  // The objects of the supply hook's list, sorted; none when it had none.
  // Printers of one model ask the same, so a holder of many memos may let
  // them share one list.
  std::shared_ptr<const std::vector<std::string>> hook_objects;
  // The agent refused the first GetBulk with the hook's objects in it (an
  // error status, or an answer without them): they are not sent with it
  // again.
  bool hook_objects_refused = false;
};

// A hash of a printer's two descriptions, as PrinterMemo keeps it.
uint64_t DescriptionsHash(std::string_view sys_descr,
                          std::string_view hr_device_descr);

class SuppliesPlan {
 public:
  // Rows of the supply columns the first GetBulk asks for without a memo: a
  // printer's supplies table is shorter, so its walk ends in that answer.
  static constexpr int kSupplyRows = 16;

  SuppliesPlan() = default;
  explicit SuppliesPlan(PrinterMemo recalled)
      : recalled_(std::move(recalled)), recalls_(true) {}

  // Rows of the supply columns for the walk's first GetBulk: kSupplyRows,
  // or one more than the recalled walk found (1 after a walk that failed or
  // found nothing).
  int FirstRows() const;
  // The definition to read with, without choosing, when the printer's
  // descriptions hash to the recalled ones; null otherwise.
  const CompiledDefinition* RecalledDefinition(uint64_t descriptions) const;

  // The one GetBulk: the status objects and the recalled hook objects as
  // non-repeaters, then the repeaters of `walk` (the walker's first
  // request).
  SnmpRequest FirstRequest(SnmpRequest walk) const;

  // The answer to FirstRequest, in its parts. Each part is missing when the
  // answer could not settle it: the caller then asks it as without a plan.
  struct FirstAnswer {
    // The status objects, as a Get of them would have been answered.
    std::optional<snmp::SnmpPacket> status;
    // Hook objects the answer settled, each as a Get of it alone.
    ObjectResults hook;
    // The repeaters' rows, for the walker.
    std::optional<snmp::SnmpPacket> rows;
  };
  // `answer` is the agent's answer (not a failed request). Notes a refusal.
  FirstAnswer Split(snmp::SnmpPacket answer);

  // What the readout learnt, to be recalled next time; `hook_objects` is
  // the hook's list for the supplies found (sorted), shared with the
  // recalled one when equal.
  PrinterMemo Learnt(uint64_t descriptions, const CompiledDefinition* chosen,
                     size_t walked_rows,
                     const std::vector<std::string>& hook_objects) const;

 private:
  // The recalled hook objects the GetBulk carries: all of them, or none when
  // the agent refused them or they are more than one Get's worth.
  const std::vector<std::string>& Riders() const;

  PrinterMemo recalled_;
  bool recalls_ = false;  // made from a memo
  bool riders_refused_ = false;  // the agent refused this GetBulk
};

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_SUPPLIES_PLAN_H_
