// What the readout folder's tests share: a definition made in one line, a
// list of them compiled for reading, the built-in definitions, typed values
// made in one line, and TableAgent, a fake agent over a list of objects
// that answers a session's or a walker's requests without a network. Tests
// only.
//
//   const std::vector<CompiledDefinition> defs = CompileAll({
//       Def("acme", "(?i)acme"), Def("device_def_default", "")});
//   for (const Definition& d : Builtin()) ...
//   TableAgent agent;
//   agent.objects = {Int(".1.3.6.1.9.2.1", 7), Text(".1.3.6.1.9.3.1", "x")};
//   while (std::optional<SnmpRequest> q = w.Next()) w.Answer(agent.Answer(*q));
#ifndef TALLYJET_CONNECTOR_READOUT_READOUT_TEST_SUPPORT_H_
#define TALLYJET_CONNECTOR_READOUT_READOUT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connector/readout/definition.h"
#include "connector/readout/snmp_fetch.h"
#include "connector/snmpcollector/startup.h"
#include "utils/result.h"
#include "utils/snmp/snmp_packet.h"
#include "utils/snmp/snmp_value.h"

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

inline snmp::SnmpPDU Int(const std::string& name, int64_t v) {
  return {name, snmp::Asn1BER::kInteger, v};
}
inline snmp::SnmpPDU Text(const std::string& name, const std::string& v) {
  return {name, snmp::Asn1BER::kOctetString, snmp::Bytes(v.begin(), v.end())};
}

// An agent over a list of objects in numeric order: Get, GetNext and
// GetBulk (non-repeaters first), at most `max_variables` variables per
// answer before tooBig.
struct TableAgent {
  std::vector<snmp::SnmpPDU> objects;  // in agent order
  size_t max_variables = 1000;
  bool v1 = false;
  int failing_bulks = 0;  // GetBulks answered genErr, from the first
  bool no_room = false;   // GetBulks answered with their non-repeaters only
  // An agent that does not advance: asked for the name after this one, it
  // answers this one again.
  std::string stuck_at;
  std::vector<SnmpRequest> asked;

  snmp::SnmpPDU After(const std::string& oid) const {
    for (const snmp::SnmpPDU& o : objects) {
      if (Less(oid, o.Name) || (o.Name == oid && oid == stuck_at)) return o;
    }
    return {oid, snmp::Asn1BER::kEndOfMibView, {}};
  }
  static bool Less(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& s) {
      std::vector<int> out;
      size_t at = 1;
      while (at < s.size()) {
        size_t dot = s.find('.', at);
        if (dot == std::string::npos) dot = s.size();
        out.push_back(std::stoi(s.substr(at, dot - at)));
        at = dot + 1;
      }
      return out;
    };
    return parts(a) < parts(b);
  }
  snmp::SnmpPacket Fail(int64_t status, int64_t index = 0) const {
    snmp::SnmpPacket e;
    e.ErrorStatus = status;
    e.ErrorIndex = index;
    return e;
  }
  snmp::SnmpPacket Answer(const SnmpRequest& q) {
    asked.push_back(q);
    snmp::SnmpPacket p;
    if (q.type == snmp::PduType::kGetRequest) {
      for (size_t i = 0; i < q.oids.size(); ++i) {
        auto o = std::find_if(objects.begin(), objects.end(),
                              [&](const snmp::SnmpPDU& v) { return v.Name == q.oids[i]; });
        if (o != objects.end()) {
          p.Variables.push_back(*o);
        } else if (v1) {
          return Fail(2, static_cast<int64_t>(i + 1));
        } else {
          p.Variables.push_back({q.oids[i], snmp::Asn1BER::kNoSuchObject, {}});
        }
      }
      return p;
    }
    const bool bulk = q.type == snmp::PduType::kGetBulkRequest;
    if (bulk && failing_bulks > 0) {
      --failing_bulks;
      return Fail(5);  // genErr
    }
    const size_t once = bulk ? static_cast<size_t>(q.non_repeaters) : 0;
    for (size_t i = 0; i < once; ++i) p.Variables.push_back(After(q.oids[i]));
    const int reps = bulk ? (no_room && once > 0 ? 0 : q.max_repetitions) : 1;
    std::vector<std::string> cursor(q.oids.begin() + static_cast<std::ptrdiff_t>(once),
                                    q.oids.end());
    for (int r = 0; r < reps; ++r) {
      for (size_t i = 0; i < cursor.size(); ++i) {
        snmp::SnmpPDU v = After(cursor[i]);
        if (v1 && v.Type == snmp::Asn1BER::kEndOfMibView) {
          return Fail(2, static_cast<int64_t>(i + 1));
        }
        cursor[i] = v.Name;
        p.Variables.push_back(v);
      }
    }
    if (p.Variables.size() > max_variables) return Fail(1);
    return p;
  }
};

}  // namespace tallyjet::readout

#endif  // TALLYJET_CONNECTOR_READOUT_READOUT_TEST_SUPPORT_H_
