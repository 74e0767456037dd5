#include "connector/readout/snmp_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <optional>


namespace tallyjet::readout {
namespace {

constexpr int64_t kTooBig = 1;
constexpr int64_t kNoSuchName = 2;

// Variables per GetBulk answer that a walk asks for: shared among the
// columns still walked.
constexpr int kBulkVariables = 256;

bool IsEndMarker(const snmp::SnmpPDU& v) {
  return v.Type == snmp::Asn1BER::kEndOfMibView ||
         v.Type == snmp::Asn1BER::kNoSuchObject ||
         v.Type == snmp::Asn1BER::kNoSuchInstance;
}

// The sub-identifiers of a dotted identifier; parts that are not numbers
// read as 0 (the names come from decoded answers, which are well formed).
std::vector<uint64_t> SubIdentifiers(const std::string& oid) {
  std::vector<uint64_t> out;
  uint64_t n = 0;
  bool any = false;
  for (char ch : oid) {
    if (ch == '.') {
      if (any) out.push_back(n);
      n = 0;
      any = false;
    } else if (ch >= '0' && ch <= '9') {
      n = n * 10 + static_cast<uint64_t>(ch - '0');
      any = true;
    }
  }
  if (any) out.push_back(n);
  return out;
}

// True when identifier `a` comes before `b` in the agent's order.
bool OidLess(const std::string& a, const std::string& b) {
  return SubIdentifiers(a) < SubIdentifiers(b);
}

}  // namespace

ObjectResults FetchObjects(snmp::SnmpClient& client,
                           const std::vector<std::string>& oids, int max_oids,
                           FetchStats* stats) {
  ObjectResults out;
  std::deque<std::vector<std::string>> batches;
  const size_t per = static_cast<size_t>(std::max(max_oids, 1));
  for (size_t i = 0; i < oids.size(); i += per) {
    batches.emplace_back(oids.begin() + i,
                         oids.begin() + std::min(oids.size(), i + per));
  }
  std::optional<Error> gone;  // the device stopped answering
  while (!batches.empty()) {
    std::vector<std::string> batch = std::move(batches.front());
    batches.pop_front();
    if (batch.empty()) continue;
    if (gone) {
      for (const std::string& oid : batch) out.insert_or_assign(oid, *gone);
      continue;
    }
    ++stats->requests;
    Result<snmp::SnmpPacket> r = client.Get(batch);
    if (!r.ok()) {
      gone = r.error();
      for (const std::string& oid : batch) out.insert_or_assign(oid, *gone);
      continue;
    }
    if (r->ErrorStatus == kTooBig) {
      if (batch.size() == 1) {
        out.insert_or_assign(batch[0], Error("tooBig"));
        continue;
      }
      const size_t half = batch.size() / 2;
      batches.emplace_front(batch.begin() + half, batch.end());
      batches.emplace_front(batch.begin(), batch.begin() + half);
      continue;
    }
    if (r->ErrorStatus == kNoSuchName && r->ErrorIndex >= 1 &&
        r->ErrorIndex <= static_cast<int64_t>(batch.size())) {
      const size_t bad = static_cast<size_t>(r->ErrorIndex - 1);
      out.insert_or_assign(batch[bad], Error("noSuchName"));
      batch.erase(batch.begin() + bad);
      batches.push_front(std::move(batch));
      continue;
    }
    if (r->ErrorStatus != 0) {
      const Error e(fmt::format("agent error status {}", r->ErrorStatus));
      for (const std::string& oid : batch) out.insert_or_assign(oid, e);
      continue;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i < r->Variables.size() && r->Variables[i].Name == batch[i]) {
        out.insert_or_assign(batch[i], r->Variables[i]);
      } else {
        out.insert_or_assign(batch[i], Error("not in the answer"));
      }
    }
  }
  return out;
}

Result<WalkedColumns> WalkColumns(snmp::SnmpClient& client,
                                  snmp::SnmpVersion version,
                                  const std::vector<std::string>& columns,
                                  FetchStats* stats) {
  WalkedColumns rows;
  std::vector<std::string> cursor = columns;  // last name seen per column
  std::vector<bool> done(columns.size(), false);
  size_t variables = 0;
  int max_repetitions = 0;
  for (;;) {
    std::vector<size_t> open;
    std::vector<std::string> ask;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!done[c]) {
        open.push_back(c);
        ask.push_back(cursor[c]);
      }
    }
    if (open.empty()) return rows;
    const bool bulk = version == snmp::SnmpVersion::kV2c;
    if (max_repetitions == 0) {
      max_repetitions =
          std::max(1, kBulkVariables / static_cast<int>(open.size()));
    }
    ++stats->requests;
    Result<snmp::SnmpPacket> r =
        bulk ? client.GetBulk(ask, 0, max_repetitions) : client.GetNext(ask);
    if (!r.ok()) return r.error();
    if (r->ErrorStatus == kTooBig) {
      if (!bulk || max_repetitions == 1) return Error("tooBig");
      max_repetitions /= 2;
      continue;
    }
    if (r->ErrorStatus == kNoSuchName && !bulk) {
      // v1: the agent has nothing after the column it names.
      const int64_t i = r->ErrorIndex;
      if (i < 1 || i > static_cast<int64_t>(open.size())) {
        return Error("noSuchName without a valid index");
      }
      done[open[static_cast<size_t>(i - 1)]] = true;
      continue;
    }
    if (r->ErrorStatus != 0) {
      return Error(fmt::format("agent error status {}", r->ErrorStatus));
    }
    if (r->Variables.empty()) return Error("empty answer");
    // Row-major: repetition by repetition, each with one variable per
    // column asked.
    for (size_t i = 0; i < r->Variables.size(); ++i) {
      const size_t c = open[i % open.size()];
      if (done[c]) continue;
      const snmp::SnmpPDU& v = r->Variables[i];
      const std::string prefix = columns[c] + ".";
      if (IsEndMarker(v) || !v.Name.starts_with(prefix)) {
        done[c] = true;
        continue;
      }
      if (!OidLess(cursor[c], v.Name)) {
        return Error(fmt::format("OID not increasing: {}", v.Name));
      }
      cursor[c] = v.Name;
      rows[v.Name.substr(prefix.size())].insert_or_assign(c, v);
      if (rows.size() > kMaxWalkRows || ++variables > kMaxWalkRows * 16) {
        return Error(fmt::format("table larger than {} rows", kMaxWalkRows));
      }
    }
  }
}

}  // namespace tallyjet::readout
