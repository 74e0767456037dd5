// The same recordings served by snmpsimd (127.0.0.46) and by our agent
// (127.0.0.47), read with net-snmp's walk tools: the outputs must match.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/recording_agent/recording.h"
#include "testing/recording_agent/recording_agent.h"
#include "testing/snmpsim_agent.h"

namespace tallyjet::testing {
namespace {

constexpr char kSnmpsimIp[] = "127.0.0.46";
constexpr char kOurIp[] = "127.0.0.47";
constexpr char kEndOfView[] = "No more variables left in this MIB View";

// Runs a command and returns its stdout and stderr.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t eol = text.find('\n', start);
    if (eol == std::string::npos) eol = text.size();
    out.push_back(text.substr(start, eol - start));
    start = eol + 1;
  }
  return out;
}

// The lines of a walk, with a run of equal end-of-view lines kept once.
// A GetBulk past the end of the recording is answered by snmpsimd with
// endOfMibView for every repetition asked for, and by our agent (as by
// net-snmp's snmpd) with one round of them, since the walk ends there;
// both are what RFC 3416 allows, and snmpbulkwalk prints each binding.
std::vector<std::string> WalkLines(const std::string& output) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(output)) {
    if (!out.empty() && line == out.back() &&
        line.find(kEndOfView) != std::string::npos) {
      continue;
    }
    out.push_back(line);
  }
  return out;
}

// Numeric names, numeric enumerations and time ticks, every string in hex
// (so that the bytes are compared, not a rendering), no units, no MIBs.
// -LE 3 keeps the tools' informational log lines (on a fresh machine the
// first run says "Created directory: /var/lib/snmp/cert_indexes") out of
// the output compared.
const char* const kFormat = "-On -Oe -Ot -Ox -OU -m '' -LE 3 -t 3 -r 1";

class Equivalence : public ::testing::TestWithParam<std::string> {};

TEST_P(Equivalence, WalksGiveTheSameOutput) {
  const std::string path = std::string(TALLYJET_SOURCE_DIR) +
                           "/testdata/printers/" + GetParam() + ".snmprec";
  Result<Recording> rec = Recording::Load(path, nullptr);
  ASSERT_TRUE(rec.ok()) << rec.error().message();

  auto snmpsim = SnmpsimAgent::Start(kSnmpsimIp, path);
  ASSERT_TRUE(snmpsim.ok()) << snmpsim.error().message();
  auto ours = RecordingAgent::Start({{kOurIp, path}});
  ASSERT_TRUE(ours.ok()) << ours.error().message();
  EXPECT_EQ((*ours)->output(), "") << "no line of the recording is skipped";

  for (const char* tool :
       {"snmpwalk -v2c", "snmpwalk -v1", "snmpbulkwalk -v2c"}) {
    SCOPED_TRACE(tool);
    const auto walk = [&](const char* ip) {
      return WalkLines(
          RunCommand(fmt::format("{} -c public {} {} .1", tool, kFormat, ip)));
    };
    const std::vector<std::string> theirs = walk(kSnmpsimIp);
    const std::vector<std::string> mine = walk(kOurIp);
    EXPECT_EQ(mine, theirs);
    // Every object of the recording came back (a long string takes
    // several hex lines, each continuation without " = ").
    size_t values = 0;
    size_t ends = 0;
    for (const std::string& line : mine) {
      if (line.find(kEndOfView) != std::string::npos) {
        ++ends;
      } else if (line.find(" = ") != std::string::npos) {
        ++values;
      }
    }
    EXPECT_EQ(values, rec->size());
    // v2c walks end on endOfMibView; v1 on noSuchName, which prints nothing.
    EXPECT_EQ(ends, std::string(tool).find("v1") == std::string::npos ? 1u
                                                                       : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Printers, Equivalence,
    ::testing::Values("brother_hl-5370dw", "fujifilm_apeos-c7580",
                      "hp_color-laserjet-pro-m252dw",
                      "hp_laserjet-mfp-m130nw", "samsung_m4080fx",
                      "sharp_mx-m266nv", "utax_p-4532dn",
                      "xerox_altalink-c8045"),
    [](const ::testing::TestParamInfo<std::string>& info) {
      std::string name = info.param;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace tallyjet::testing
