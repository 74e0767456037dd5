// DeviceDef and the device definition registry.
//
// A device definition describes one family of printers: patterns for the
// maker and model it applies to, where the family's page counters and
// information objects are read over SNMP (in the counter notation, see
// tables/table_patterns.h and expression/object_patterns.h), and, for some
// families, a probe that confirms that a device belongs to the family and a
// hook that adds vendor data to supply records.
//
// The registry is the process-wide, ordered list of definitions. Start-up
// fills it (connector/snmpcollector/startup.h); afterwards it is only read.
// Its readers are the `tallyjet` program's readout, which chooses a
// definition for a device and evaluates its counters, and the tests;
// test-status fills it at start but never reads it:
//
//   setDeviceDef(DeviceDef{.Name = "device_def_canon", .Make = "(?i)Canon"});
//   for (const DeviceDef& def : DeviceDefs()) ...
//
// setDeviceDef stores its own copy. Registration validates only the name,
// and a bad name is a fault of the program: the process stops at once with
// exit status 2 and one of these lines on standard error:
//   "Definition does not have a name!"   (empty Name)
//   "Duplicate device definition name"   (a Name byte-equal to an earlier one)
//
// Thread-safety: setDeviceDef runs on the start-up thread before any other
// task exists, and takes no lock. Once start-up is over the registry never
// changes, so any thread may read DeviceDefs() without a lock.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_DEVICE_DEF_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_DEVICE_DEF_H_

#include <string>
#include <vector>

#include "connector/snmpcollector/devices/supply.h"
#include "utils/result.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::snmpcollector::devices {

// The unit of a vendor counter ("pages", "sheets", ...). A type of its own so
// that a label cannot stand where a unit is meant.
class counterType {
 public:
  explicit counterType(std::string unit) : unit_(std::move(unit)) {}

  const std::string& str() const { return unit_; }

  friend bool operator==(const counterType&, const counterType&) = default;

 private:
  std::string unit_;
};

// The units the built-in definitions use.
inline const counterType kPages{"pages"};
inline const counterType kSheets{"sheets"};
inline const counterType kJobs{"jobs"};
inline const counterType kTimes{"times"};

// One counter particular to a family: a label, a unit and a counter
// expression.
struct counterDefVendor {
  std::string Name{};
  counterType Type;
  std::string Expression{};

  const std::string& GetExpression() const { return Expression; }
  const std::string& GetName() const { return Name; }
  const counterType& GetType() const { return Type; }
  // An identifier made from the label alone, so that it stays the same from
  // build to build: ASCII letters lower-cased, digits kept, every other run
  // of characters one underscore, none at either end.
  // "Total 1 (Black/Small)" -> "total_1_black_small".
  std::string GetID() const;
};

// Counter groups. Every text field holds one counter expression; an empty
// text means that the family does not provide that counter. Vendor lists
// further counters of the group, in display order.
//
// Every field of these records has an initializer, so that a definition
// written with designated initializers names only the fields it fills.

// The three output groups share their fields but are distinct types, so that
// a print group cannot be stored as a copy group.
enum class outputGroup { kTotalOutput, kPrint, kCopy };

template <outputGroup>
struct counterDefOutput {
  std::string Total{};      // all pages (impressions)
  std::string Color{};      // colour pages
  std::string Grayscale{};  // monochrome pages
  std::string Duplex{};     // pages on two-sided sheets
  std::string Large{};      // large-format pages
  std::string Sheets{};     // physical sheets
  std::string Jobs{};       // jobs
  std::vector<counterDefVendor> Vendor{};
};

using counterDefTotalOutput = counterDefOutput<outputGroup::kTotalOutput>;
using counterDefPrint = counterDefOutput<outputGroup::kPrint>;
using counterDefCopy = counterDefOutput<outputGroup::kCopy>;

struct counterDefScan {
  std::string Total{};
  std::string Color{};
  std::string Grayscale{};
  std::string Jobs{};
  std::vector<counterDefVendor> Vendor{};
};

struct counterDefFax {
  std::string Total{};
  std::string Jobs{};
  std::vector<counterDefVendor> Vendor{};
};

struct CounterDef {
  // Table definitions that the expressions refer to by table id.
  std::vector<std::string> SNMPTable{};
  counterDefTotalOutput TotalOutput{};
  counterDefPrint Print{};
  counterDefCopy Copy{};
  counterDefScan Scan{};
  counterDefFax FaxSent{};
  // Device-wide counters that belong to none of the groups.
  std::vector<counterDefVendor> Vendor{};
};

// Where each piece of device information is read: a bare object identifier
// (".1.3.6.1.2.1.25.2.2.0") or one object reference with a conversion
// ("{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}"). Empty: not provided.
struct InfoDef {
  std::string ModelName{};
  std::string FirmwareMib{};
  std::string MemorySizeKb{};
  std::string SerialNumber{};
};

// Confirms that a device belongs to a family with one SNMP Get. The answer,
// or the request's error, in which case the answer is no.
using VerifyProbe = Result<bool> (*)(snmp::SnmpHandle& handle);

// Adds vendor data to each supply record in place; returns `supplies`.
using SupplyHook = std::vector<Supply>& (*)(snmp::SnmpHandle& handle,
                                            std::vector<Supply>& supplies);

// The objects a supply hook Gets for `supplies`: every object it may ask
// (more than it asks where it reads conditionally), in any order, so that a
// caller can fetch them in batches before it runs the hook.
using SupplyHookObjects =
    std::vector<std::string> (*)(const std::vector<Supply>& supplies);

struct DeviceDef {
  std::string Name{};   // unique, never empty: "device_def_canon"
  std::string Make{};   // maker pattern, "(?i)Canon"; empty: none
  std::string Model{};  // model pattern; empty: none
  CounterDef Counters{};
  InfoDef Info{};
  VerifyProbe VerifyFunc = nullptr;          // none in most definitions
  SupplyHook EnhanceSuppliesFunc = nullptr;  // none in most definitions
  // Description texts a definition may be matched on. Empty in every
  // built-in definition.
  std::string sysDescr{};
  std::string hrDeviceDescr{};
};

// Appends a copy of `def` to the registry, or stops the process (see above).
void setDeviceDef(DeviceDef def);

// The registered definitions, in registration order.
const std::vector<DeviceDef>& DeviceDefs();

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_DEVICE_DEF_H_
