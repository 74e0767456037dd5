#include "connector/readout/snmp_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace tallyjet::readout {
namespace {

using snmp::kNoSuchName;
using snmp::kTooBig;

// Variables per GetBulk answer that a walk asks for, shared among the
// columns still walked.
constexpr int kBulkVariables = 256;

// The table entry a column belongs to: its name without the last arc, so
// that ".1.3.6.1.2.1.43.11.1.1.9" is of ".1.3.6.1.2.1.43.11.1.1".
std::string_view EntryOf(std::string_view column) {
  return column.substr(0, column.rfind('.'));
}

bool IsEndMarker(const snmp::SnmpPDU& v) {
  return v.Type == snmp::Asn1BER::kEndOfMibView ||
         v.Type == snmp::Asn1BER::kNoSuchObject ||
         v.Type == snmp::Asn1BER::kNoSuchInstance;
}

// Reads the next sub-identifier of a dotted identifier from `pos` on into
// `value`; false when none is left. Empty parts are skipped and characters
// other than digits ignored (the names come from decoded answers, which are
// well formed).
bool NextSubIdentifier(std::string_view oid, size_t& pos, uint64_t& value) {
  bool any = false;
  value = 0;
  for (; pos < oid.size(); ++pos) {
    const char ch = oid[pos];
    if (ch == '.') {
      if (any) return true;
    } else if (ch >= '0' && ch <= '9') {
      value = value * 10 + static_cast<uint64_t>(ch - '0');
      any = true;
    }
  }
  return any;
}

// True when identifier `a` comes before `b` in the agent's order: number by
// number, a prefix first. Compared in place, since the walk compares every
// name it gets and the table map orders every row by it.
bool OidLess(std::string_view a, std::string_view b) {
  // The sub-identifiers of a common prefix that ends at a dot are the same
  // in both: the comparison starts after it.
  const size_t shorter = std::min(a.size(), b.size());
  // Names share long prefixes (".1.3.6.1.2.1.43.11.1.1.6.1."): found eight
  // bytes at a time.
  size_t common = 0;
  for (; common + 8 <= shorter; common += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a.data() + common, 8);
    std::memcpy(&y, b.data() + common, 8);
    if (x != y) break;
  }
  while (common < shorter && a[common] == b[common]) ++common;
  const size_t dot = a.substr(0, common).rfind('.');
  size_t i = dot == std::string_view::npos ? 0 : dot + 1;
  size_t j = i;
  for (;;) {
    uint64_t x = 0;
    uint64_t y = 0;
    const bool has_a = NextSubIdentifier(a, i, x);
    const bool has_b = NextSubIdentifier(b, j, y);
    if (!has_b) return false;
    if (!has_a) return true;
    if (x != y) return x < y;
  }
}

}  // namespace

bool SuffixLess::operator()(std::string_view a, std::string_view b) const {
  return OidLess(a, b);
}

std::string NameBefore(std::string_view oid) {
  const size_t dot = oid.rfind('.');
  if (dot == std::string_view::npos) return std::string(oid);
  const std::string_view last = oid.substr(dot + 1);
  uint64_t n = 0;
  for (const char ch : last) n = n * 10 + static_cast<uint64_t>(ch - '0');
  if (last.empty() || n == 0) return std::string(oid.substr(0, dot));
  return fmt::format("{}.{}", oid.substr(0, dot), n - 1);
}

std::optional<snmp::SnmpPDU> GetFromNext(std::string_view oid, snmp::SnmpPDU v) {
  if (v.Type != snmp::Asn1BER::kEndOfMibView) {
    // noSuchObject and noSuchInstance are no answers to a GetNext.
    if (IsEndMarker(v)) return std::nullopt;
    if (v.Name == oid) return v;
    if (!OidLess(oid, v.Name)) return std::nullopt;
  }
  // Nothing at `oid`: the agent's next name is past it. A Get would have
  // said noSuchInstance when the column goes on, noSuchObject otherwise.
  const std::string_view column = oid.substr(0, oid.rfind('.') + 1);
  const bool instance = v.Type != snmp::Asn1BER::kEndOfMibView &&
                        v.Name.starts_with(column);
  return snmp::SnmpPDU{std::string(oid),
                       instance ? snmp::Asn1BER::kNoSuchInstance
                                : snmp::Asn1BER::kNoSuchObject,
                       snmp::NoValue{}};
}

ObjectFetcher::ObjectFetcher(const std::vector<std::string>& oids,
                             int max_oids) {
  const size_t per = static_cast<size_t>(std::max(max_oids, 1));
  for (size_t i = 0; i < oids.size(); i += per) {
    batches_.emplace_back(oids.begin() + static_cast<ptrdiff_t>(i),
                          oids.begin() + static_cast<ptrdiff_t>(
                                             std::min(oids.size(), i + per)));
  }
  std::reverse(batches_.begin(), batches_.end());
}

std::optional<SnmpRequest> ObjectFetcher::Next() {
  while (!batches_.empty()) {
    std::vector<std::string> batch = std::move(batches_.back());
    batches_.pop_back();
    if (batch.empty()) continue;
    if (gone_) {
      for (const std::string& oid : batch) results_.insert_or_assign(oid, *gone_);
      continue;
    }
    sent_ = std::move(batch);
    return SnmpRequest{.type = snmp::PduType::kGetRequest, .oids = sent_};
  }
  return std::nullopt;
}

void ObjectFetcher::Answer(Result<snmp::SnmpPacket> r) {
  std::vector<std::string> batch = std::move(sent_);
  sent_.clear();
  if (!r.ok()) {
    gone_ = r.error();
    for (const std::string& oid : batch) results_.insert_or_assign(oid, *gone_);
    return;
  }
  if (r->ErrorStatus == kTooBig) {
    if (batch.size() == 1) {
      results_.insert_or_assign(batch[0], Error("tooBig"));
      return;
    }
    const auto half = static_cast<ptrdiff_t>(batch.size() / 2);
    batches_.emplace_back(batch.begin() + half, batch.end());
    batches_.emplace_back(batch.begin(), batch.begin() + half);
    return;
  }
  if (r->ErrorStatus == kNoSuchName && r->ErrorIndex >= 1 &&
      r->ErrorIndex <= static_cast<int64_t>(batch.size())) {
    const auto bad = static_cast<size_t>(r->ErrorIndex - 1);
    results_.insert_or_assign(batch[bad], Error("noSuchName"));
    batch.erase(batch.begin() + static_cast<ptrdiff_t>(bad));
    batches_.push_back(std::move(batch));
    return;
  }
  if (r->ErrorStatus != 0) {
    const Error e(fmt::format("agent error status {}", r->ErrorStatus));
    for (const std::string& oid : batch) results_.insert_or_assign(oid, e);
    return;
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i < r->Variables.size() && r->Variables[i].Name == batch[i]) {
      results_.insert_or_assign(batch[i], std::move(r->Variables[i]));
    } else {
      results_.insert_or_assign(batch[i], Error("not in the answer"));
    }
  }
}

ColumnWalker::ColumnWalker(std::vector<std::string> columns,
                           snmp::SnmpVersion version, int first_repetitions)
    : columns_(std::move(columns)),
      bulk_(version != snmp::SnmpVersion::kV1),
      cursor_(columns_),
      done_(columns_.size(), false),
      cut_(columns_.size()),
      last_row_(columns_.size(), rows_.end()) {
  if (bulk_ && first_repetitions > 0 && !columns_.empty()) {
    const int full = std::max(1, kBulkVariables / static_cast<int>(columns_.size()));
    if (first_repetitions < full) {
      max_repetitions_ = first_repetitions;
      widen_ = true;
    }
  }
}

std::optional<SnmpRequest> ColumnWalker::Next() {
  if (failed_) return std::nullopt;
  SnmpRequest q;
  asked_.clear();
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!done_[c]) {
      asked_.push_back(c);
      q.oids.push_back(cursor_[c]);
    }
  }
  if (asked_.empty()) return std::nullopt;
  if (bulk_) {
    if (max_repetitions_ == 0) {
      max_repetitions_ =
          std::max(1, kBulkVariables / static_cast<int>(asked_.size()));
    }
    q.type = snmp::PduType::kGetBulkRequest;
    q.max_repetitions = max_repetitions_;
  } else {
    q.type = snmp::PduType::kGetNextRequest;
  }
  return q;
}

void ColumnWalker::Answer(Result<snmp::SnmpPacket> r) {
  if (!r.ok()) {
    failed_ = r.error();
    return;
  }
  const bool widen = std::exchange(widen_, false);
  if (r->ErrorStatus == kTooBig) {
    if (!bulk_ || max_repetitions_ == 1) {
      failed_ = Error("tooBig");
    } else {
      max_repetitions_ /= 2;
    }
    return;
  }
  if (r->ErrorStatus == kNoSuchName && !bulk_) {
    // v1: the agent has nothing after the column it names.
    const int64_t i = r->ErrorIndex;
    if (i < 1 || i > static_cast<int64_t>(asked_.size())) {
      failed_ = Error("noSuchName without a valid index");
    } else {
      done_[asked_[static_cast<size_t>(i - 1)]] = true;
    }
    return;
  }
  if (r->ErrorStatus != 0) {
    failed_ = Error(fmt::format("agent error status {}", r->ErrorStatus));
    return;
  }
  if (r->Variables.empty()) {
    failed_ = Error("empty answer");
    return;
  }
  if (widen) max_repetitions_ = 0;  // the columns that go on: full requests
  // Row-major: repetition by repetition, one variable per column asked.
  for (size_t i = 0; i < r->Variables.size(); ++i) {
    const size_t c = asked_[i % asked_.size()];
    if (done_[c]) continue;
    snmp::SnmpPDU& v = r->Variables[i];
    const std::string& column = columns_[c];
    if (IsEndMarker(v)) {
      done_[c] = true;
      continue;
    }
    // A name at or before the one asked (in this column or any other) is
    // no end of the column but an agent that does not advance.
    if (!OidLess(cursor_[c], v.Name)) {
      EndTable(c, Error(fmt::format(
          "the agent's walk did not advance past {}; rows after it not read",
          cursor_[c])));
      continue;
    }
    // A name past the column is its end.
    if (v.Name.size() <= column.size() || !v.Name.starts_with(column) ||
        v.Name[column.size()] != '.') {
      done_[c] = true;
      continue;
    }
    Keep(c, std::move(v));
    if (rows_.size() > kMaxWalkRows || ++variables_ > kMaxWalkRows * 16) {
      const Error larger(fmt::format("table larger than {} rows", kMaxWalkRows));
      for (size_t k = 0; k < columns_.size(); ++k) {
        if (!done_[k]) cut_[k] = larger;
        done_[k] = true;
      }
      return;
    }
  }
}

void ColumnWalker::Keep(size_t c, snmp::SnmpPDU v) {
  cursor_[c] = v.Name;
  const std::string_view suffix =
      std::string_view(v.Name).substr(columns_[c].size() + 1);
  // The columns of a table share their rows: this column's next row is
  // mostly the one after its last, which another column already made.
  auto row = last_row_[c] == rows_.end() ? rows_.begin() : std::next(last_row_[c]);
  if (row == rows_.end() || row->first != suffix) {
    row = rows_.lower_bound(suffix);
    if (row == rows_.end() || rows_.key_comp()(suffix, row->first)) {
      row = rows_.emplace_hint(row, std::string(suffix),
                               std::map<size_t, snmp::SnmpPDU>());
    }
  }
  last_row_[c] = row;
  row->second.insert_or_assign(c, std::move(v));
}

void ColumnWalker::EndTable(size_t c, const Error& why) {
  const std::string_view entry = EntryOf(columns_[c]);
  for (size_t k = 0; k < columns_.size(); ++k) {
    if (done_[k] || EntryOf(columns_[k]) != entry) continue;
    done_[k] = true;
    cut_[k] = why;
  }
}

Result<WalkedColumns> ColumnWalker::Take() {
  if (failed_) return *failed_;
  // A row of a table after the last one a column that ended early read
  // lacks that column's cell: the table's cells in it are dropped, and the
  // row with them when nothing else is left in it.
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!cut_[c]) continue;
    const std::string_view entry = EntryOf(columns_[c]);
    auto row = cursor_[c] == columns_[c]
                   ? rows_.begin()
                   : rows_.upper_bound(
                         std::string_view(cursor_[c]).substr(columns_[c].size() + 1));
    while (row != rows_.end()) {
      std::erase_if(row->second, [&](const auto& cell) {
        return EntryOf(columns_[cell.first]) == entry;
      });
      row = row->second.empty() ? rows_.erase(row) : std::next(row);
    }
  }
  return std::move(rows_);
}

std::optional<Error> ColumnWalker::Cut(size_t first, size_t count) const {
  for (size_t c = first; c < cut_.size() && c - first < count; ++c) {
    if (cut_[c]) return cut_[c];
  }
  return std::nullopt;
}

}  // namespace tallyjet::readout
