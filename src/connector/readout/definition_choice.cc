/*
 * Narrows compiled definitions to those that fit a device's two descriptions, or looks one up by
 * name, handing back pointers into the caller's vector, which must outlive them unchanged.
 */
#include "connector/readout/definition_choice.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <memory>

namespace tallyjet::readout {
namespace {

constexpr char kDefaultDefinition[] = "device_def_default";

// An unset pattern accepts every device. Make and model are tested in separate calls, so each may
// match in a different description.
bool Matches(const std::shared_ptr<const RE2>& re, const std::string& a,
             const std::string& b) {
  return re == nullptr || RE2::PartialMatch(a, *re) || RE2::PartialMatch(b, *re);
}

}  // namespace

Candidates FindCandidates(const std::vector<CompiledDefinition>& defs,
                          const std::string& sys_descr,
                          const std::string& hr_device_descr) {
  Candidates c;
  for (const CompiledDefinition& d : defs) {
    // Skipped before its patterns are looked at; the first default in the list is kept.
    if (d.name() == kDefaultDefinition) {
      if (c.fallback == nullptr) c.fallback = &d;
      continue;
    }
    if (!Matches(d.make, sys_descr, hr_device_descr) ||
        !Matches(d.model, sys_descr, hr_device_descr)) {
      continue;
    }
    if (ProbeOf(d.definition)) {
      c.probed.push_back(&d);
    } else if (c.unprobed == nullptr) {
      c.unprobed = &d;
    }
  }
  return c;
}

Result<const CompiledDefinition*> ForcedDefinition(
    const std::vector<CompiledDefinition>& defs, const std::string& name) {
  const CompiledDefinition* forced = nullptr;
  for (const CompiledDefinition& d : defs) {
    // The loop runs on after a match, so the last definition with the name is returned.
    if (d.name() == name) forced = &d;
  }
  if (forced == nullptr) {
    return Error(fmt::format("unknown definition \"{}\"", name));
  }
  return forced;
}

}  // namespace tallyjet::readout
