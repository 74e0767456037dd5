// Which definition a device gets: the candidates its descriptions find,
// their probes, the default, and a choice recalled from the last readout,
// each seen through a readout session without a network.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/readout_record.h"
#include "connector/readout/readout_session.h"
#include "connector/readout/readout_test_support.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/snmpcollector/mib_data.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"

namespace tallyjet::readout {
namespace {

using snmp::Asn1BER;
using snmp::SnmpPDU;

// Runs a readout session against an agent made of the two descriptions and
// a set of probe objects that answer yes; every other object is missing and
// every table empty. Gives the definition chosen (or the session's error)
// and the probe objects asked, in order.
struct Chosen {
  std::string definition;
  std::vector<std::string> probes_asked;
};
Chosen ReadWith(const std::vector<CompiledDefinition>& defs,
                const std::string& sys, const std::string& hr,
                const std::vector<std::string>& probes_yes,
                const PrinterMemo* recall = nullptr,
                PrinterMemo* learnt = nullptr) {
  auto text = [](const std::string& name, const std::string& v) {
    return SnmpPDU{name, Asn1BER::kOctetString,
                   snmp::Bytes(v.begin(), v.end())};
  };
  ReadoutSession session("printer", snmp::VersionChoice::kV2c, ReadScope::kSupplies,
                         &defs);
  if (recall != nullptr) session.Recall(*recall);
  Chosen out;
  while (std::optional<SnmpRequest> q = session.Next()) {
    snmp::SnmpPacket p;
    for (size_t i = 0; i < q->oids.size(); ++i) {
      const std::string& oid = q->oids[i];
      if (q->type == snmp::PduType::kGetBulkRequest) {
        // A non-repeater before a description is answered with it; every
        // other name has nothing after it.
        const bool non_repeater = static_cast<int>(i) < q->non_repeaters;
        const std::string sys_oid(snmpcollector::kOidSysDescr);
        const std::string hr_oid(snmpcollector::kOidHrDeviceDescr);
        if (non_repeater && oid == NameBefore(sys_oid)) {
          p.Variables.push_back(text(sys_oid, sys));
        } else if (non_repeater && oid == NameBefore(hr_oid)) {
          p.Variables.push_back(text(hr_oid, hr));
        } else {
          p.Variables.push_back({oid, Asn1BER::kEndOfMibView, {}});
        }
      } else if (oid == snmpcollector::kOidSysDescr) {
        p.Variables.push_back(text(oid, sys));
      } else if (oid == snmpcollector::kOidHrDeviceDescr) {
        p.Variables.push_back(text(oid, hr));
      } else if (oid.starts_with(".1.3.6.1.4.1.")) {
        out.probes_asked.push_back(oid);
        const bool yes = std::find(probes_yes.begin(), probes_yes.end(),
                                   oid) != probes_yes.end();
        p.Variables.push_back(yes ? SnmpPDU{oid, Asn1BER::kInteger, int64_t{1}}
                                  : SnmpPDU{oid, Asn1BER::kNoSuchObject, {}});
      } else {
        p.Variables.push_back({oid, Asn1BER::kNoSuchObject, {}});
      }
    }
    session.Answer(p);
  }
  Result<Readout> r = session.Take();
  out.definition = r.ok() ? r->definition : "error: " + r.error().message();
  if (learnt != nullptr) *learnt = session.Memo();
  return out;
}

TEST(DefinitionChoice, CandidatesProbesAndTheDefault) {
  const std::string probe_a = ".1.3.6.1.4.1.1.0", probe_b = ".1.3.6.1.4.1.2.0";
  const std::vector<CompiledDefinition> defs = CompileAll({
      Def("acme_plain", "(?i)acme"),
      Def("acme_probed", "(?i)acme", "", ProbeSpec{probe_a, {128}}),
      Def("device_def_default", ""),
      Def("acme_model", "(?i)acme", "(?i)LX-9", ProbeSpec{probe_b, {128}}),
      Def("other", "(?i)other"),
  });
  struct Case {
    std::string sys, hr;
    std::vector<std::string> probes_yes;
    std::string want;
    std::vector<std::string> asked;
  } cases[] = {
      // A probed candidate is tried before one without a probe.
      {"ACME printer", "", {probe_a}, "acme_probed", {probe_a}},
      // Its probe says no: the first candidate without a probe.
      {"ACME printer", "", {}, "acme_plain", {probe_a}},
      // The model pattern must match too; probed candidates in order, the
      // first yes wins.
      {"ACME LX-9", "", {probe_b}, "acme_model", {probe_a, probe_b}},
      {"ACME LX-9", "", {probe_a, probe_b}, "acme_probed", {probe_a}},
      // The make may match in hrDeviceDescr alone.
      {"Printing system", "acme lx-1", {}, "acme_plain", {probe_a}},
      // Nothing matches: the default, never a candidate itself; no probe.
      {"Unknown", "Thing", {probe_a}, "device_def_default", {}},
      {"Other one", "", {}, "other", {}},
  };
  for (const Case& c : cases) {
    const Chosen got = ReadWith(defs, c.sys, c.hr, c.probes_yes);
    EXPECT_EQ(got.definition, c.want) << c.sys << " / " << c.hr;
    EXPECT_EQ(got.probes_asked, c.asked) << c.sys << " / " << c.hr;
  }
}

TEST(DefinitionChoice, ARecalledChoiceHoldsWhileTheDescriptionsDo) {
  const std::string probe_a = ".1.3.6.1.4.1.1.0", probe_b = ".1.3.6.1.4.1.2.0";
  const std::vector<CompiledDefinition> defs = CompileAll({
      Def("acme_probed", "(?i)acme", "", ProbeSpec{probe_a, {128}}),
      Def("acme_model", "(?i)acme", "(?i)LX-9", ProbeSpec{probe_b, {128}}),
      Def("device_def_default", ""),
  });
  PrinterMemo memo;
  Chosen first = ReadWith(defs, "ACME LX-9", "", {probe_b}, nullptr, &memo);
  EXPECT_EQ(first.definition, "acme_model");
  EXPECT_EQ(first.probes_asked, (std::vector<std::string>{probe_a, probe_b}));
  ASSERT_NE(memo.definition, nullptr);
  EXPECT_EQ(memo.definition->name(), "acme_model");
  // The same printer: its definition without a probe, whatever the probes
  // would say now.
  PrinterMemo again;
  Chosen second = ReadWith(defs, "ACME LX-9", "", {probe_a}, &memo, &again);
  EXPECT_EQ(second.definition, "acme_model");
  EXPECT_TRUE(second.probes_asked.empty());
  EXPECT_EQ(again.definition, memo.definition);
  EXPECT_EQ(again.descriptions, memo.descriptions);
  // Another printer at that address (either description changed): chosen
  // afresh.
  for (const auto& [sys, hr] : {std::pair<std::string, std::string>{"ACME LX-9 v2", ""},
                                {"ACME LX-9", "x"}}) {
    Chosen other = ReadWith(defs, sys, hr, {probe_a}, &memo);
    EXPECT_EQ(other.definition, "acme_probed") << sys << " / " << hr;
    EXPECT_EQ(other.probes_asked, std::vector<std::string>{probe_a});
  }
}

TEST(DefinitionChoice, NoCandidateAndNoDefaultFailsTheReadout) {
  const std::vector<CompiledDefinition> defs = CompileAll({
      Def("a", "(?i)acme", "", ProbeSpec{".1.3.6.1.4.1.1.0", {128}}),
  });
  EXPECT_EQ(ReadWith(defs, "Bee printer", "", {}).definition,
            "error: no definition to read the device with");
  // A candidate whose probe says no, and nothing else.
  EXPECT_EQ(ReadWith(defs, "Acme", "", {}).definition,
            "error: no definition to read the device with");
}

}  // namespace
}  // namespace tallyjet::readout
