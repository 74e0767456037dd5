// What the readout folder's tests share: a definition made in one line, a
// list of them compiled for reading, and the built-in definitions. Tests
// only.
//
//   const std::vector<CompiledDefinition> defs = CompileAll({
//       Def("acme", "(?i)acme"), Def("device_def_default", "")});
//   for (const Definition& d : Builtin()) ...
#ifndef TALLYJET_CONNECTOR_READOUT_READOUT_TEST_SUPPORT_H_
#define TALLYJET_CONNECTOR_READOUT_READOUT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/snmpcollector/startup.h"
#include "utils/result.h"

namespace tallyjet::readout {

// A definition of one counter (the total), with the make and model patterns
// and the probe given.
inline Definition Def(std::string name, std::string make,
                      std::string model = "",
                      std::optional<ProbeSpec> probe = std::nullopt) {
  Definition d;
  d.def.Name = std::move(name);
  d.def.Make = std::move(make);
  d.def.Model = std::move(model);
  d.def.Counters.TotalOutput.Total = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";
  d.probe = std::move(probe);
  return d;
}

// Each definition compiled, in order; one that does not compile fails the
// test and is left out.
inline std::vector<CompiledDefinition> CompileAll(
    const std::vector<Definition>& ds) {
  std::vector<CompiledDefinition> out;
  for (const Definition& d : ds) {
    Result<CompiledDefinition> c = Compile(d);
    EXPECT_TRUE(c.ok()) << c.error().message();
    if (c.ok()) out.push_back(std::move(*c));
  }
  return out;
}

// Start-up registers each built-in name once per process, so it runs once,
// on first use.
inline std::vector<Definition> Builtin() {
  [[maybe_unused]] static const bool started = (snmpcollector::Startup(), true);
  return BuiltinDefinitions();
}

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_TEST_SUPPORT_H_
