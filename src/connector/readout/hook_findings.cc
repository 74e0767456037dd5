#include "connector/readout/hook_findings.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <string>

#include "connector/readout/variable_value.h"
#include "utils/builtin_pattern.h"

namespace tallyjet::readout {
namespace {

// The error of a failed lookup without the object it names.
std::string Reason(const std::string& error) {
  static const RE2& type = CompileBuiltinPattern(R"(unexpected PDU type (\d+): OID=.*)");
  unsigned tag = 0;
  if (!RE2::FullMatch(error, type, &tag)) return error;
  switch (static_cast<snmp::Asn1BER>(tag)) {
    case snmp::Asn1BER::kNull:
    case snmp::Asn1BER::kNoSuchObject:
    case snmp::Asn1BER::kNoSuchInstance:
    case snmp::Asn1BER::kEndOfMibView:
      return NoValueReason(static_cast<snmp::Asn1BER>(tag));
    default:
      return fmt::format("unexpected type {}", tag);
  }
}

// How a finding names a detail the hook logs.
std::string DetailName(const std::string& logged) {
  return logged == "manufacturer name" ? "manufacturer" : logged;
}

struct Finding {
  std::string reason;
  bool lookup = false;  // failed lookups, else another line of the hook
  std::vector<std::string> details;    // in first-seen order
  std::map<std::string, int> lines;    // per detail
};

}  // namespace

std::vector<ReadError> HookFindings(std::string_view vendor,
                                    const std::vector<tjlog::HeldLine>& lines) {
  static const RE2& failed = CompileBuiltinPattern(R"(Fail to get the (.+?): (.*))");
  std::vector<Finding> findings;
  std::string failed_before;  // the detail of the line before, if it failed
  for (const tjlog::HeldLine& l : lines) {
    std::string detail;
    std::string error;
    const bool lookup = RE2::FullMatch(l.message, failed, &detail, &error);
    // "Unexpected install date format" after a failed install date lookup
    // is about the empty value the failure left: the same finding.
    const bool consequence = !lookup && !failed_before.empty() &&
                             l.message.starts_with("Unexpected " + failed_before + " format");
    failed_before = lookup ? detail : "";
    if (consequence) continue;
    const std::string reason = lookup ? Reason(error) : l.message;
    if (lookup) detail = DetailName(detail);
    auto f = std::find_if(findings.begin(), findings.end(), [&](const Finding& x) {
      return x.lookup == lookup && x.reason == reason;
    });
    if (f == findings.end()) {
      f = findings.insert(findings.end(), Finding{.reason = reason, .lookup = lookup});
    }
    if (f->lines[detail]++ == 0) f->details.push_back(detail);
  }
  std::vector<ReadError> out;
  for (const Finding& f : findings) {
    int supplies = 0;
    for (const auto& [detail, n] : f.lines) supplies = std::max(supplies, n);
    const std::string count =
        fmt::format("{} suppl{}", supplies, supplies == 1 ? "y" : "ies");
    out.push_back(
        {"supplies",
         f.lookup ? fmt::format("{} supply details not provided ({}): {}, {}", vendor,
                                fmt::join(f.details, ", "), f.reason, count)
                  : fmt::format("{} supply hook: {}, {}", vendor, f.reason, count)});
  }
  return out;
}

}  // namespace tallyjet::readout
