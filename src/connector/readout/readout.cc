#include "connector/readout/readout.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "connector/readout/evaluate.h"
#include "connector/readout/info_item.h"
#include "connector/readout/readings.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/readout/supplies.h"
#include "connector/readout/variable_value.h"
#include "connector/snmpcollector/devices/vendor_lookup.h"
#include "utils/snmp/udp_snmp_client.h"

namespace tallyjet::readout {
namespace {

constexpr char kDefaultDefinition[] = "device_def_default";

// Passes every request on to the real client and counts it, so that the
// readout can say how many requests it took, the probe's and the hook's
// included.
class CountingClient final : public snmp::SnmpClient {
 public:
  CountingClient(std::unique_ptr<snmp::UdpSnmpClient> client, int* count)
      : client_(std::move(client)), count_(count) {}

  snmp::UdpSnmpClient& udp() { return *client_; }

  Result<snmp::SnmpPacket> Get(const std::vector<std::string>& oids) override {
    ++*count_;
    return client_->Get(oids);
  }
  Result<snmp::SnmpPacket> GetNext(
      const std::vector<std::string>& oids) override {
    ++*count_;
    return client_->GetNext(oids);
  }
  Result<snmp::SnmpPacket> GetBulk(const std::vector<std::string>& oids,
                                   int non_repeaters,
                                   int max_repetitions) override {
    ++*count_;
    return client_->GetBulk(oids, non_repeaters, max_repetitions);
  }
  // Not used by the readout, which walks with WalkColumns; counted as one.
  Result<std::vector<snmp::SnmpPDU>> WalkAll(const std::string& root) override {
    ++*count_;
    return client_->WalkAll(root);
  }

 private:
  std::unique_ptr<snmp::UdpSnmpClient> client_;
  int* count_;
};

std::string DescriptionIn(const snmp::SnmpPacket& p, std::string_view oid) {
  for (const snmp::SnmpPDU& v : p.Variables) {
    if (v.Name == oid) return TextOf(v).value_or("");
  }
  return "";
}

bool Matches(const std::shared_ptr<const RE2>& re, const std::string& a,
             const std::string& b) {
  return re == nullptr || RE2::PartialMatch(a, *re) || RE2::PartialMatch(b, *re);
}

// Asks a declarative probe through the handle.
bool AskProbe(snmp::SnmpHandle& handle, const CompiledDefinition& d) {
  if (d.definition.def.VerifyFunc != nullptr) {
    Result<bool> yes = d.definition.def.VerifyFunc(handle);
    return yes.ok() && *yes;
  }
  std::optional<ProbeSpec> spec = ProbeOf(d.definition);
  if (!spec) return false;
  Result<snmp::SnmpPDU> v = snmpcollector::devices::GetSingleObject(
      handle, *NormalizeOid(spec->oid));
  if (!v.ok()) return false;
  const int tag = static_cast<int>(v->Type);
  return std::find(spec->no_when_tag.begin(), spec->no_when_tag.end(), tag) ==
         spec->no_when_tag.end();
}

}  // namespace

const CompiledDefinition* ChooseDefinition(
    const std::vector<CompiledDefinition>& defs, const std::string& sys_descr,
    const std::string& hr_device_descr,
    const std::function<bool(const CompiledDefinition&)>& probe) {
  std::vector<const CompiledDefinition*> candidates;
  const CompiledDefinition* fallback = nullptr;
  for (const CompiledDefinition& d : defs) {
    if (d.name() == kDefaultDefinition) {
      if (fallback == nullptr) fallback = &d;
      continue;
    }
    if (Matches(d.make, sys_descr, hr_device_descr) &&
        Matches(d.model, sys_descr, hr_device_descr)) {
      candidates.push_back(&d);
    }
  }
  for (const CompiledDefinition* d : candidates) {
    if (ProbeOf(d->definition) && probe(*d)) return d;
  }
  for (const CompiledDefinition* d : candidates) {
    if (!ProbeOf(d->definition)) return d;
  }
  return fallback;
}

Result<Readout> ReadDevice(const ReadOptions& options,
                           const std::vector<CompiledDefinition>& defs) {
  Readout out;
  out.target = options.target;

  const CompiledDefinition* forced = nullptr;
  if (options.definition) {
    for (const CompiledDefinition& d : defs) {
      if (d.name() == *options.definition) forced = &d;
    }
    if (forced == nullptr) {
      return Error(fmt::format("unknown definition \"{}\"", *options.definition));
    }
  }

  auto udp = std::make_unique<snmp::UdpSnmpClient>(snmp::UdpSnmpClientSettings{
      .Target = options.target,
      .Port = snmp::kSnmpPort,
      .Community = options.community,
      .Version = options.version == VersionChoice::kV1 ? snmp::SnmpVersion::kV1
                                                       : snmp::SnmpVersion::kV2c,
      .Timeout = options.timeout,
      .Retries = options.retries,
  });
  if (Result<void> c = udp->Connect(); !c.ok()) return c.error();
  auto counting = std::make_unique<CountingClient>(std::move(udp), &out.requests);
  CountingClient& client = *counting;
  snmp::SnmpHandle handle(std::move(counting), options.target);
  out.address = client.udp().PeerAddress();

  // The status objects, with the two descriptions among them, in one Get.
  Result<snmp::SnmpPacket> status = client.Get(snmpcollector::MibDataOids());
  if (!status.ok() && options.version == VersionChoice::kAuto) {
    client.udp().SetVersion(snmp::SnmpVersion::kV1);
    status = client.Get(snmpcollector::MibDataOids());
  }
  if (!status.ok()) {
    return Error(fmt::format("no answer from {}: {}", options.target,
                             status.error().message()));
  }
  out.version = client.udp().version();
  out.status = snmpcollector::DecodeMibData(*status, options.target);
  out.sys_descr = DescriptionIn(*status, snmpcollector::kOidSysDescr);
  out.hr_device_descr =
      DescriptionIn(*status, snmpcollector::kOidHrDeviceDescr);

  const CompiledDefinition* def =
      forced != nullptr
          ? forced
          : ChooseDefinition(defs, out.sys_descr, out.hr_device_descr,
                             [&](const CompiledDefinition& d) {
                               return AskProbe(handle, d);
                             });
  if (def == nullptr) return Error("no definition to read the device with");
  out.definition = def->name();

  // Every object of the counters and items, in as few Gets as the agent
  // takes.
  FetchStats stats;  // the counting client counts every request already
  FetchedData data;
  ObjectResults objects =
      FetchObjects(client, def->object_ids, 60, &stats);
  for (auto& [oid, r] : objects) data.objects.emplace(oid, std::move(r));

  // Every column of the tables the counters read, with the supply columns,
  // in one walk.
  std::vector<std::string> columns = SupplyColumns();
  std::vector<std::pair<const TableDef*, size_t>> walked_tables;
  for (const std::string& id : def->table_ids) {
    const TableDef* t = def->FindTable(id);
    if (t == nullptr) continue;
    walked_tables.emplace_back(t, columns.size());
    for (const TableDef::Column& c : t->columns) columns.push_back(c.oid);
  }
  Result<WalkedColumns> walk =
      WalkColumns(client, out.version, columns, &stats);
  for (const auto& [t, first] : walked_tables) {
    if (!walk.ok()) {
      data.tables.emplace(t->id, walk.error());
      continue;
    }
    WalkedTable table;
    for (const auto& [suffix, cells] : *walk) {
      TableRow row;
      for (size_t i = 0; i < t->columns.size(); ++i) {
        if (auto c = cells.find(first + i); c != cells.end()) {
          row.emplace(t->columns[i].name, c->second);
        }
      }
      if (!row.empty()) table.emplace(suffix, std::move(row));
    }
    data.tables.emplace(t->id, std::move(table));
  }

  for (const InfoSpec& item : def->info) {
    Result<std::string> text = RenderInfo(item.item, data);
    if (text.ok()) {
      out.info.emplace_back(item.key, *text);
    } else {
      out.errors.push_back({item.field, text.error().message()});
    }
  }
  for (const CounterSpec& k : def->counters) {
    Result<int64_t> v = Evaluate(k.expression, data);
    if (v.ok()) {
      out.counters.push_back({k.group, k.name, k.unit, k.vendor, *v});
    } else {
      out.errors.push_back({k.field, v.error().message()});
    }
  }

  if (!walk.ok()) {
    out.errors.push_back({"supplies", walk.error().message()});
  } else {
    std::vector<snmpcollector::devices::Supply> supplies =
        BuildSupplies(*walk, 0);
    if (def->definition.def.EnhanceSuppliesFunc != nullptr) {
      def->definition.def.EnhanceSuppliesFunc(handle, supplies);
    }
    for (snmpcollector::devices::Supply& s : supplies) {
      std::optional<int> percent = SupplyPercent(s);
      out.supplies.push_back({std::move(s), percent});
    }
  }
  return out;
}

}  // namespace tallyjet::readout
