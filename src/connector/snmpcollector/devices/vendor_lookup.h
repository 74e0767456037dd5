// Single-object SNMP lookups shared by the vendor probes and supply hooks.
//
//   Result<snmp::SnmpPDU> v = GetSingleObject(handle, ".1.3.6.1.2.1.1.1.0");
//   Result<bool> yes = VerifyByType(handle, kLexmarkProbe);
//
// Error texts callers can see:
//   the request's own error, unchanged;
//   "no variable in the response: OID=<oid>"   (a response without variables)
//   "unexpected PDU type <tag>: OID=<oid>"     (UnexpectedPDUType)
//
// Each call makes one Get through the handle, on the caller's thread; no
// state is kept.
#ifndef TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDOR_LOOKUP_H_
#define TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDOR_LOOKUP_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"
#include "utils/snmp/snmp_handle.h"

namespace tallyjet::snmpcollector::devices {

// The outcome of a lookup that has a value to give even when it fails: the
// value, which is the lookup's failure value when `error` is set.
template <typename T>
struct Lookup {
  T value;
  std::optional<Error> error;

  bool ok() const { return !error.has_value(); }
};

// Gets `oid` alone and returns the first variable of the response. Only the
// variable's type tag and value matter to the callers; its name and the
// response's error status are not checked.
Result<snmp::SnmpPDU> GetSingleObject(snmp::SnmpHandle& handle,
                                      const std::string& oid);

// A verify probe as data: the object it gets, and the type tags of the
// answer that mean no. The probe functions run it through a handle; the
// readout asks the same object in a request it shares with others and
// decides from the same data.
struct TypeProbe {
  std::string_view oid;
  std::span<const snmp::Asn1BER> absent;
};

// Runs `probe`: gets its object and answers no when the variable's type tag
// is one of `probe.absent`, yes for every other tag. A failed request, or a
// response without variables, answers no with that error.
Result<bool> VerifyByType(snmp::SnmpHandle& handle, const TypeProbe& probe);

// The error for a variable whose type tag the caller cannot use.
Error UnexpectedPDUType(const snmp::SnmpPDU& variable, const std::string& oid);

}  // namespace tallyjet::snmpcollector::devices

#endif  // TALLYJET_CONNECTOR_SNMPCOLLECTOR_DEVICES_VENDOR_LOOKUP_H_
