// Fetching what a readout needs from a device, as steps that say which
// request to send next and take its answer, so that a blocking client and an
// event loop can drive them alike:
//
//   ObjectFetcher f(oids, /*max_oids=*/60);
//   while (std::optional<SnmpRequest> q = f.Next()) f.Answer(Send(*q));
//   ObjectResults objects = f.Take();
//
// ObjectFetcher sends the objects in Gets of at most `max_oids` each. An
// agent that answers tooBig gets the batch again in two halves (a single
// object that is too big fails with "tooBig"); a v1 agent's noSuchName
// marks the object it names (error "noSuchName") and the rest of the batch
// is asked again; any other error status fails the batch with "agent error
// status <n>". A failed request fails every object of its batch with the
// request's error, and the batches after it are not sent: the device
// stopped answering.
//
// ColumnWalker walks every column at once, row by row: GetBulk in v2c and v3,
// GetNext in v1, each request carrying the cursor of every column not yet
// finished. A column ends at the first variable past it (or endOfMibView,
// noSuchObject, noSuchInstance, or v1's noSuchName). A GetBulk asks for
// about kBulkVariables variables; a walker given `first_repetitions` asks
// for that many rows first, and for the full number only when the columns
// go on. tooBig halves the repetitions.
//
// Two things end a walk early, keeping what was read; Cut() says why. An
// answer at or before the name asked (an agent that does not advance) ends
// the walk of that column's table (the columns of its entry, the column's
// name without its last arc), "the agent's walk did not advance past
// <name>; rows after it not read", while other tables go on. A table of
// more than kMaxWalkRows rows ends every column, "table larger than 10000
// rows". Either way a table keeps its rows up to the last one each of its
// columns read, so that no row lacks a cell for want of reading it. A
// request that fails or an error status fails the walk, its rows dropped.
//
// Plain state machines: no I/O, no threads; one caller drives each.
#ifndef TALLYJET_CONNECTOR_READOUT_SNMP_FETCH_H_
#define TALLYJET_CONNECTOR_READOUT_SNMP_FETCH_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {

// One request a step needs sent.
struct SnmpRequest {
  snmp::PduType type = snmp::PduType::kGetRequest;
  std::vector<std::string> oids;
  int non_repeaters = 0;    // GetBulk only: the first oids asked once
  int max_repetitions = 0;  // GetBulk only
};

using ObjectResults = std::map<std::string, Result<snmp::SnmpPDU>, std::less<>>;

class ObjectFetcher {
 public:
  ObjectFetcher(const std::vector<std::string>& oids, int max_oids);

  // The next Get to send; nothing once every object has its result.
  std::optional<SnmpRequest> Next();
  // The answer to the request Next() gave last; its variables are moved
  // into the results.
  void Answer(Result<snmp::SnmpPacket> answer);
  // Every object's variable, or why there is none.
  ObjectResults Take() { return std::move(results_); }

 private:
  std::vector<std::vector<std::string>> batches_;  // the next one last
  std::vector<std::string> sent_;
  std::optional<Error> gone_;
  ObjectResults results_;
};

// Orders instance suffixes as the agent does, number by number: "1.2"
// before "1.10".
struct SuffixLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// The rows of walked columns, in the agent's order: instance suffix ("1",
// "1.3") -> column index (into the columns given) -> variable.
using WalkedColumns =
    std::map<std::string, std::map<size_t, snmp::SnmpPDU>, SuffixLess>;

inline constexpr size_t kMaxWalkRows = 10000;

// Single objects asked as the non-repeaters of a GetBulk, so that they
// travel with a walk: a non-repeater is answered as a GetNext, so each
// object is asked as the GetNext of the name just before it.
// NameBefore(".1.2.0") is ".1.2" (nothing lies between the two);
// NameBefore(".1.2.5") is ".1.2.4", which only names of the form
// ".1.2.4.<more>" lie between (none in a table indexed by one number).
std::string NameBefore(std::string_view oid);
// What a v2c Get of `oid` would have answered, from the GetNext answer `v`
// of NameBefore(oid): `v` itself when it names `oid`; noSuchInstance (a
// name further on in the same column) or noSuchObject when the agent has
// nothing at `oid`; nothing when `v` lies between the two names and so
// cannot tell (the object is then to be asked with a Get).
std::optional<snmp::SnmpPDU> GetFromNext(std::string_view oid, snmp::SnmpPDU v);

class ColumnWalker {
 public:
  ColumnWalker(std::vector<std::string> columns, snmp::SnmpVersion version,
               int first_repetitions = 0);
  // It keeps iterators into its own rows.
  ColumnWalker(const ColumnWalker&) = delete;
  ColumnWalker& operator=(const ColumnWalker&) = delete;

  std::optional<SnmpRequest> Next();
  void Answer(Result<snmp::SnmpPacket> answer);
  Result<WalkedColumns> Take();
  // Why one of the columns first, ..., first + count - 1 (by default any)
  // ended before its end: the first such column's reason; nothing when
  // each was read to its end.
  std::optional<Error> Cut(size_t first = 0, size_t count = SIZE_MAX) const;

 private:
  // Adds variable `v` of column `c` to its row.
  void Keep(size_t c, snmp::SnmpPDU v);
  // Ends the walk of every column of the table of column `c` still walked.
  void EndTable(size_t c, const Error& why);

  const std::vector<std::string> columns_;
  const bool bulk_;
  std::vector<std::string> cursor_;  // the last name seen, per column
  std::vector<bool> done_;
  std::vector<std::optional<Error>> cut_;  // why a column ended early
  std::vector<size_t> asked_;        // the columns of the request in flight
  int max_repetitions_ = 0;
  bool widen_ = false;  // the first, shorter GetBulk is in flight
  size_t variables_ = 0;
  WalkedColumns rows_;
  std::vector<WalkedColumns::iterator> last_row_;  // per column
  std::optional<Error> failed_;
};

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_SNMP_FETCH_H_
