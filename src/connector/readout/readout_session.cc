/*
 * Turns one printer's readout into a state machine that asks for SNMP requests and consumes their
 * answers. Next() loops over the phases: it gives the current phase's pending request, or, when
 * none is left, collects the results and starts the next phase. Answer() routes a reply to
 * whatever asked for it, by phase. One ObjectFetcher slot, objects_, serves the status, the
 * definition's objects and the hook's objects in turn, so its results are taken out before it is
 * replaced. Facts gather in out_, and Finish() adds supplies, counters and information items; an
 * error in failed_ ends the road instead.
 */
#include "connector/readout/readout_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "connector/readout/definition_choice.h"
#include "connector/readout/evaluate.h"
#include "connector/readout/info_item.h"
#include "connector/readout/readings.h"
#include "connector/readout/supplies.h"
#include "connector/readout/variable_value.h"
#include "tjlog/logger.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::readout {
namespace {

namespace devices = snmpcollector::devices;

// The variable `oid` of `p`, or null when the answer lacks it.
const snmp::SnmpPDU* VariableIn(const snmp::SnmpPacket& p, std::string_view oid) {
  // Names are compared as text, so `oid` must be spelled as the answer spells it. The pointer
  // leads into `p` and is good only while `p` lives unchanged.
  for (const snmp::SnmpPDU& v : p.Variables) {
    if (v.Name == oid) return &v;
  }
  return nullptr;
}

// A missing variable and one without text both give the empty string.
std::string DescriptionIn(const snmp::SnmpPacket& p, std::string_view oid) {
  const snmp::SnmpPDU* v = VariableIn(p, oid);
  return v != nullptr ? TextOf(*v).value_or("") : "";
}

// Finding the name is not enough: TakeStatus() puts a Null under the name of each object that gave
// no value.
bool HasValueIn(const snmp::SnmpPacket& p, std::string_view oid) {
  const snmp::SnmpPDU* v = VariableIn(p, oid);
  return v != nullptr && snmp::HasValue(v->Value);
}

// Answers a hook's Gets from the objects fetched for it, as a Get of those
// objects alone would have been answered. An object outside the hook's
// declared list was not fetched: its Get fails.
class AnsweredClient final : public snmp::SnmpClient {
 public:
  // The client keeps only the pointer, so the map must outlive it; RunHook() passes a member of
  // the session.
  explicit AnsweredClient(const ObjectResults* answers) : answers_(answers) {}

  Result<snmp::SnmpPacket> Get(const std::vector<std::string>& oids) override {
    snmp::SnmpPacket p;
    for (size_t i = 0; i < oids.size(); ++i) {
      auto it = answers_->find(oids[i]);
      if (it == answers_->end()) {
        return Error(fmt::format("{} is not among the hook's objects", oids[i]));
      }
      if (it->second.ok()) {
        p.Variables.push_back(*it->second);
      } else if (it->second.error().message() == "noSuchName") {
        // A v1 agent's answer to a Get of an object it does not have.
        p.ErrorStatus = snmp::kNoSuchName;
        // Error positions count from 1: when the second of two objects is missing, i is 1 and the
        // index 2.
        p.ErrorIndex = static_cast<int64_t>(i + 1);
        p.Variables.push_back({oids[i], snmp::Asn1BER::kNull, snmp::NoValue{}});
      } else {
        // Other errors fail the whole Get, even when its other objects were fetched.
        return it->second.error();
      }
    }
    return p;
  }
  Result<snmp::SnmpPacket> GetNext(const std::vector<std::string>&) override {
    return Error("a supply hook reads single objects only");
  }
  Result<std::vector<snmp::SnmpPDU>> WalkAll(const std::string&) override {
    return Error("a supply hook reads single objects only");
  }

 private:
  const ObjectResults* answers_;
};

// std::unique drops only neighbouring duplicates, hence the sort first.
void SortUnique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

ReadoutSession::ReadoutSession(std::string target, snmp::VersionChoice version,
                               ReadScope scope,
                               const std::vector<CompiledDefinition>* defs,
                               const CompiledDefinition* forced)
    : target_(std::move(target)),
      version_choice_(version),
      scope_(scope),
      defs_(defs),
      version_(snmp::FirstVersion(version)),
      def_(forced) {
  out_.target = target_;
  objects_.emplace(snmpcollector::MibDataOids(), snmp::kMaxOidsPerRequest);
  // SNMPv1 has no GetBulk, so there the status and the walk go apart. The other scopes start with
  // the plain status Gets too.
  if (scope_ == ReadScope::kSupplies && version_ != snmp::SnmpVersion::kV1) {
    with_walk_ = WithWalk::kToSend;
  }
}

std::optional<SnmpRequest> ReadoutSession::Next() {
  for (;;) {
    // Checked on every turn, because a step between two requests can fail, as
    // ChooseWithoutProbes() does when there is no definition.
    if (failed_) return std::nullopt;
    switch (phase_) {
      case Phase::kStatus:
        if (with_walk_ == WithWalk::kToSend) return StatusWithWalk();
        // After a combined request, objects_ either has its answer already or still holds the
        // status Get, which now goes out alone.
        if (std::optional<SnmpRequest> q = objects_->Next()) return q;
        TakeStatus();
        continue;
      case Phase::kProbe: {
        if (probe_at_ < probed_.size()) {
          // Each entry of probed_ must carry a probe with an OID that normalizes.
          std::optional<ProbeSpec> probe =
              ProbeOf(probed_[probe_at_]->definition);
          return SnmpRequest{.type = snmp::PduType::kGetRequest,
                             .oids = {*NormalizeOid(probe->oid)}};
        }
        ChooseWithoutProbes();
        continue;
      }
      case Phase::kObjects:
        if (std::optional<SnmpRequest> q = objects_->Next()) return q;
        // Taken now because StartHook() replaces objects_; Finish() reads these results later.
        object_results_ = objects_->Take();
        StartWalk();
        continue;
      case Phase::kWalk:
        if (std::optional<SnmpRequest> q = walker_->Next()) return q;
        // The walker stays after its rows are taken: Finish() still asks it which columns were cut
        // short.
        walked_ = walker_->Take();
        StartHook();
        continue;
      case Phase::kHook: {
        if (std::optional<SnmpRequest> q = objects_->Next()) return q;
        for (auto& [oid, r] : objects_->Take()) {
          // Joins the answers that came with the first GetBulk, so the hook sees one map whichever
          // request fetched an object.
          hook_answers_.insert_or_assign(oid, std::move(r));
        }
        // The hook must run before Finish(), which moves the supplies into the readout.
        RunHook();
        Finish();
        continue;
      }
      case Phase::kDone:
        return std::nullopt;
    }
  }
}

void ReadoutSession::Answer(Result<snmp::SnmpPacket> answer) {
  switch (phase_) {
    case Phase::kStatus:
      if (with_walk_ == WithWalk::kSent) {
        // Cleared before the answer is handled, so that any further status request is a plain Get
        // and its answer is not split as a combined one.
        with_walk_ = WithWalk::kNo;
        return AnswerStatusWithWalk(std::move(answer));
      }
      if (!answer.ok()) return NoStatusAnswer(answer.error());
      objects_->Answer(std::move(answer));
      return;
    case Phase::kProbe: {
      // Yes unless the request failed, the answer holds no variable, or
      // the first variable's tag is one that says no.
      const std::optional<ProbeSpec> probe =
          ProbeOf(probed_[probe_at_]->definition);
      bool yes = answer.ok() && !answer->Variables.empty();
      if (yes) {
        // Only the listed tags say no; a tag that is not listed counts as yes, even on a variable
        // without a value.
        const int tag = static_cast<int>(answer->Variables.front().Type);
        yes = std::find(probe->no_when_tag.begin(), probe->no_when_tag.end(),
                        tag) == probe->no_when_tag.end();
      }
      if (yes) {
        // Replaces the candidate StartProbes() had put in def_ for the case that no probe says
        // yes.
        def_ = probed_[probe_at_];
        StartObjects();
      } else {
        ++probe_at_;
      }
      return;
    }
    case Phase::kObjects:
    case Phase::kHook:
      objects_->Answer(std::move(answer));
      return;
    case Phase::kWalk:
      walker_->Answer(std::move(answer));
      return;
    case Phase::kDone:
      return;
  }
}

// Takes the walker's first request and lets the plan add the status objects to it. The walker then
// awaits an answer, which AnswerStatusWithWalk() must give it or else drop the walker.
SnmpRequest ReadoutSession::StatusWithWalk() {
  with_walk_ = WithWalk::kSent;
  walker_.emplace(SupplyColumns(), version_, plan_.FirstRows());
  return plan_.FirstRequest(*walker_->Next());
}

void ReadoutSession::AnswerStatusWithWalk(Result<snmp::SnmpPacket> answer) {
  if (!answer.ok()) {
    // This walker was built for the current version, which NoStatusAnswer() may change to v1;
    // StartWalk() builds a new one.
    walker_.reset();
    return NoStatusAnswer(answer.error());
  }
  SuppliesPlan::FirstAnswer parts = plan_.Split(std::move(*answer));
  if (parts.status) {
    // The status Get, answered as the agent would have answered it.
    (void)objects_->Next();
    objects_->Answer(std::move(*parts.status));
  }
  // Kept even if the status or the rows must be asked again; StartHook() leaves these objects out
  // of its Get.
  for (auto& [oid, v] : parts.hook) {
    hook_answers_.insert_or_assign(oid, std::move(v));
  }
  if (parts.rows) {
    walker_->Answer(std::move(*parts.rows));
  } else {
    walker_.reset();  // the walk is asked apart
  }
}

void ReadoutSession::NoStatusAnswer(const Error& e) {
  // Falls back at most once: version_ is v1 afterwards, so a second failure goes on to the errors
  // below.
  if (version_choice_ == snmp::VersionChoice::kAuto &&
      version_ == snmp::SnmpVersion::kV2c) {
    version_ = snmp::SnmpVersion::kV1;  // ask again in v1
    // A new fetcher starts the status objects over; the phase stays kStatus, so Next() sends its
    // first Get.
    objects_.emplace(snmpcollector::MibDataOids(), snmp::kMaxOidsPerRequest);
    return;
  }
  // An SNMPv3 agent that refused us said why: that is no silence.
  if (version_ == snmp::SnmpVersion::kV3 && !e.message().starts_with("Request timeout")) {
    failed_ = Error(fmt::format("{}: {}", target_, e.message()));
    return;
  }
  failed_ = Error(fmt::format("no answer from {}: {}", target_, e.message()));
}

void ReadoutSession::TakeStatus() {
  // The status objects as one answer, whatever number of Gets it took (a
  // v1 agent refuses a Get that names an object it lacks): an object
  // without a value stands as Null.
  snmp::SnmpPacket status;
  for (const std::string& oid : snmpcollector::MibDataOids()) {
    status.Variables.push_back({oid, snmp::Asn1BER::kNull, snmp::NoValue{}});
  }
  ObjectResults results = objects_->Take();
  for (snmp::SnmpPDU& v : status.Variables) {
    auto it = results.find(v.Name);
    // A missing or failed result leaves the Null in place, so an object the agent lacks does not
    // fail the readout.
    if (it != results.end() && it->second.ok()) v = *it->second;
  }
  out_.version = version_;
  out_.status = snmpcollector::DecodeMibData(status, target_);
  out_.device_status_answered =
      HasValueIn(status, snmpcollector::kOidHrDeviceStatus);
  out_.printer_status_answered =
      HasValueIn(status, snmpcollector::kOidHrPrinterStatus);
  out_.sys_descr = DescriptionIn(status, snmpcollector::kOidSysDescr);
  out_.hr_device_descr =
      DescriptionIn(status, snmpcollector::kOidHrDeviceDescr);
  descriptions_ = DescriptionsHash(out_.sys_descr, out_.hr_device_descr);
  if (scope_ == ReadScope::kStatus) {
    phase_ = Phase::kDone;
    return;
  }
  // A forced definition is already in def_ and goes before a recalled one.
  if (def_ == nullptr) {
    def_ = plan_.RecalledDefinition(descriptions_);  // the same printer
  }
  if (def_ != nullptr) {
    StartObjects();
  } else {
    StartProbes();
  }
}

void ReadoutSession::StartProbes() {
  Candidates c = FindCandidates(*defs_, out_.sys_descr, out_.hr_device_descr);
  probed_ = std::move(c.probed);
  // Set before probing as the choice if every probe says no. With A and B probed and C unprobed, a
  // yes from B gives B, and two noes give C; without C they give the fallback. With nothing to
  // probe, Next() goes straight to ChooseWithoutProbes().
  def_ = c.unprobed != nullptr ? c.unprobed : c.fallback;
  phase_ = Phase::kProbe;
}

void ReadoutSession::ChooseWithoutProbes() {
  // No probe said yes: def_ holds the first candidate without a probe, or
  // the default definition.
  if (def_ == nullptr) {
    failed_ = Error("no definition to read the device with");
    return;
  }
  StartObjects();
}

void ReadoutSession::StartObjects() {
  // Remembered before def_ may turn to compiled_: Memo() hands this pointer to a later session,
  // and compiled_ ends with this one.
  chosen_ = def_;
  if (!def_->complete && scope_ == ReadScope::kFull) {
    Result<CompiledDefinition> whole = Compile(def_->definition);
    if (!whole.ok()) {
      failed_ = Error(fmt::format("definition \"{}\": {}", def_->name(),
                                  whole.error().message()));
      return;
    }
    compiled_ = std::move(*whole);
    def_ = &*compiled_;
  }
  out_.definition = def_->name();
  // Outside the full scope the list is empty, so Next() sends nothing here and goes on to the
  // walk.
  objects_.emplace(scope_ == ReadScope::kFull ? def_->object_ids
                                              : std::vector<std::string>{},
                   snmp::kMaxOidsPerRequest);
  phase_ = Phase::kObjects;
}

void ReadoutSession::StartWalk() {
  phase_ = Phase::kWalk;
  if (walker_) return;  // the first rows came with the status objects
  std::vector<std::string> columns = SupplyColumns();
  if (scope_ == ReadScope::kFull) {
    for (const std::string& id : def_->table_ids) {
      const TableDef* t = def_->FindTable(id);
      if (t == nullptr) continue;
      // Records where the table's columns begin in the joint walk, so this must precede the
      // pushes. After 7 supply columns, a table of two columns starts at 7 and the next one at 9;
      // Finish() finds the cells by these numbers.
      walked_tables_.emplace_back(t, columns.size());
      for (const TableDef::Column& c : t->columns) columns.push_back(c.oid);
    }
  }
  walker_.emplace(std::move(columns), version_,
                  scope_ == ReadScope::kSupplies ? plan_.FirstRows() : 0);
}

void ReadoutSession::StartHook() {
  // A failed walk leaves supplies_ empty, so no hook objects are fetched and the hook does not
  // run; Finish() reports the error.
  if (walked_->ok()) supplies_ = BuildSupplies(**walked_, 0);
  std::vector<std::string> fetch;
  if (def_->hook_objects != nullptr && !supplies_.empty()) {
    hook_objects_ = def_->hook_objects(supplies_);
    SortUnique(hook_objects_);
    for (const std::string& oid : hook_objects_) {
      // If the hook lists a, b and c and b came with the first GetBulk, only a and c are asked.
      // With nothing left to ask, the hook runs without another request.
      if (!hook_answers_.contains(oid)) fetch.push_back(oid);
    }
  }
  objects_.emplace(std::move(fetch), snmp::kMaxOidsPerRequest);
  phase_ = Phase::kHook;
}

void ReadoutSession::RunHook() {
  const devices::SupplyHook hook = def_->definition.def.EnhanceSuppliesFunc;
  if (hook == nullptr || supplies_.empty()) return;
  snmp::SnmpHandle handle(std::make_unique<AnsweredClient>(&hook_answers_),
                          target_);
  // The driver decides what becomes of the lines (and, with a hold of its
  // own, whether lines below the level are kept).
  tjlog::ScopedHold hold;
  // The hook changes supplies_ in place, so its return value is not needed.
  hook(handle, supplies_);
  out_.hook_log = hold.Take();
  out_.hook_vendor = HookVendor(hook);
}

void ReadoutSession::Finish() {
  phase_ = Phase::kDone;
  FetchedData data;
  for (auto& [oid, r] : object_results_)
    data.objects.emplace(oid, std::move(r));
  for (const auto& [t, first] : walked_tables_) {
    if (!walked_->ok()) {
      // The table carries the walk's error, so that whatever reads it can say why it failed.
      data.tables.emplace(t->id, walked_->error());
      continue;
    }
    // A table whose walk ended early gives no sums over part of its rows.
    if (std::optional<Error> cut = walker_->Cut(first, t->columns.size())) {
      data.tables.emplace(t->id, *cut);
      continue;
    }
    WalkedTable table;
    for (const auto& [suffix, cells] : **walked_) {
      TableRow row;
      for (size_t i = 0; i < t->columns.size(); ++i) {
        // Cells are keyed by column number in the joint walk. For a table starting at 7, cell 7 is
        // its first column and cell 8 its second; a cell the agent did not give is left out of the
        // row.
        if (auto c = cells.find(first + i); c != cells.end()) {
          row.emplace(t->columns[i].name, c->second);
        }
      }
      // The walk mixes the rows of the supplies and of all tables, so a suffix with no cell in
      // this table is skipped.
      if (!row.empty()) table.emplace(suffix, std::move(row));
    }
    data.tables.emplace(t->id, std::move(table));
  }

  if (scope_ == ReadScope::kFull) {
    for (const InfoSpec& item : def_->info) {
      Result<std::string> text = RenderInfo(item.item, data);
      if (text.ok()) {
        out_.info.emplace_back(item.key, *text);
      } else {
        // One item that cannot be rendered becomes an error entry and the others still go on; the
        // counters below do likewise.
        out_.errors.push_back({item.field, text.error().message()});
      }
    }
    for (const CounterSpec& k : def_->counters) {
      Result<CounterValue> v = Evaluate(k.expression, data);
      if (v.ok()) {
        out_.counters.push_back(
            {k.group, k.name, k.unit, k.vendor, v->value, v->from_defaults});
      } else {
        out_.errors.push_back({k.field, v.error().message()});
      }
    }
  }
  if (!walked_->ok()) {
    out_.errors.push_back({"supplies", walked_->error().message()});
  } else if (std::optional<Error> cut = walker_->Cut()) {
    // Cut() without arguments covers the whole walk, so a counter table's column that stops early
    // is reported here too, besides the error of the counter that needs it.
    out_.errors.push_back({"supplies", cut->message()});  // its rows are kept
  }
  out_.supplies.reserve(out_.supplies.size() + supplies_.size());
  for (devices::Supply& s : supplies_) {
    // Worked out before the supply is moved away on the next line.
    std::optional<int> percent = SupplyPercent(s);
    out_.supplies.push_back({std::move(s), percent});
  }
}

PrinterMemo ReadoutSession::Memo() const {
  // Works after Take(), which moves only out_. A walk that failed or never ran counts as 0 rows.
  return plan_.Learnt(descriptions_, chosen_,
                      walked_ && walked_->ok() ? (*walked_)->size() : 0,
                      hook_objects_);
}

void ReadoutSession::Recall(const PrinterMemo& memo) {
  // The plan both builds the first request and splits its answer, so it must not be replaced
  // between the two.
  plan_ = SuppliesPlan(memo);
}

Result<Readout> ReadoutSession::Take() {
  if (failed_) return *failed_;
  // Moves the readout out, so it can be taken only once.
  return std::move(out_);
}

}  // namespace tallyjet::readout
