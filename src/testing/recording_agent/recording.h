// Recording: the objects of one snmprec file, sorted for SNMP lookups.
//
//   std::vector<Recording::Issue> issues;
//   Result<Recording> rec = Recording::Load("printer.snmprec", &issues);
//   if (!rec.ok()) ... rec.error().message() ...
//   for (const auto& i : issues) ... i.line, i.message: a skipped line ...
//   const Recording::Object* next = rec->Next(oid);  // GetNext
//
// snmprec holds one object per line, `OID|TAG|VALUE`:
//
//   1.3.6.1.2.1.1.1.0|4|Brother NC-6800h
//   1.3.6.1.2.1.1.3.0|67|33604185
//   1.3.6.1.2.1.25.3.5.1.2.1|4x|8000
//
// TAG is the value's BER tag in decimal; a trailing `x` means that VALUE is
// the value's octets in hex (for OctetString and IpAddress). The tags read:
//
//   2 Integer (32-bit signed)         4 OctetString      5 Null (VALUE unread)
//   6 ObjectIdentifier (dotted)       64 IpAddress (dotted quad, or 4 octets
//   65 Counter32, 66 Gauge32,            in hex)
//   67 TimeTicks (0 to 2^32-1)        70 Counter64 (0 to 2^64-1)
//
// Every line is trimmed of white space at both ends before it is read, so a
// value's trailing blanks are dropped, as other snmprec readers do. Blank
// lines and lines that start with `#` (comments, origin notes) are skipped
// silently. A line that cannot be read is skipped and reported as an Issue;
// a repeated OID keeps its first line. Objects are kept in OID order whatever
// the file's order.
//
// Immutable once built: any number of threads may read one Recording.
#ifndef TALLYJET_TESTING_RECORDING_AGENT_RECORDING_H_
#define TALLYJET_TESTING_RECORDING_AGENT_RECORDING_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing/recording_agent/oid.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::testing {

class Recording {
 public:
  // One object: its identifier and the binding an agent answers with (its
  // Name is the identifier in dotted form).
  struct Object {
    Oid oid;
    snmp::SnmpPDU binding;
  };

  // A skipped line: its number (from 1) and why, one of
  //   "not of the form OID|TAG|VALUE"
  //   "bad object identifier \"<oid>\""
  //   "unknown tag \"<tag>\""
  //   "bad value for tag <tag>: \"<value>\""
  //   "duplicate object identifier <oid>, the first line is kept"
  struct Issue {
    int line = 0;
    std::string message;
    friend bool operator==(const Issue&, const Issue&) = default;
  };

  Recording() = default;

  // Reads snmprec text; never fails. Skipped lines are appended to
  // `issues` when it is not null.
  static Recording Parse(std::string_view text, std::vector<Issue>* issues);

  // Reads the snmprec file at `path`, as Parse. Fails only when the file
  // cannot be read: "cannot read <path>: <reason>".
  static Result<Recording> Load(const std::string& path,
                                std::vector<Issue>* issues);

  // The object named `oid`; nullptr when there is none.
  const Object* Find(const Oid& oid) const;

  // The first object after `oid` in OID order; nullptr at the end.
  const Object* Next(const Oid& oid) const;

  // True when some object equals `prefix` or lies under it.
  bool HasObjectUnder(const Oid& prefix) const;

  // The objects in OID order.
  const std::vector<Object>& objects() const { return objects_; }
  size_t size() const { return objects_.size(); }

 private:
  std::vector<Object> objects_;  // sorted by oid, no two equal
};

}  // namespace tallyjet::testing

#endif  // TALLYJET_TESTING_RECORDING_AGENT_RECORDING_H_
