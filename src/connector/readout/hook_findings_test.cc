/*
 * Feeds made-up hook log lines to HookFindings and compares the findings as flat text. Lines wraps
 * plain messages as held log lines and Texts flattens each finding to "what: error", so one
 * expectation pins the grouping, the wording, the supply count and the order of the findings
 * together.
 */
#include "connector/readout/hook_findings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyjet::readout {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fills in both the bare message and the finished line with its "ERROR: " prefix and line feed,
// which a held line keeps as separate members.
std::vector<tjlog::HeldLine> Lines(const std::vector<std::string>& messages) {
  std::vector<tjlog::HeldLine> out;
  for (const std::string& m : messages) {
    out.push_back({nullptr, tjlog::Level::kError, m, "ERROR: " + m + "\n"});
  }
  return out;
}

std::vector<std::string> Texts(const std::vector<ReadError>& errors) {
  std::vector<std::string> out;
  for (const ReadError& e : errors) out.push_back(e.what + ": " + e.error);
  return out;
}

// Three supplies whose details the printer does not have: one finding,
// not nine lines; each detail named once; the OID gone from the reason.
TEST(HookFindings, TheSameFailureOfManySuppliesIsOneFinding) {
  std::vector<std::string> messages;
  for (int i = 1; i <= 3; ++i) {
    // The identifier differs from supply to supply, so the three lines of one detail can merge
    // only when the object is dropped from the reason.
    const std::string oid = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.3." + std::to_string(i) + ".0";
    messages.push_back("Fail to get the serial number: unexpected PDU type 128: OID=" + oid);
    messages.push_back("Fail to get the manufacturer name: unexpected PDU type 128: OID=" + oid);
    messages.push_back("Fail to get the install date: unexpected PDU type 128: OID=" + oid);
    messages.push_back("Unexpected install date format: parsing install date \"\": not eight digits");
  }
  EXPECT_THAT(Texts(HookFindings("HP", Lines(messages))),
              ElementsAre("supplies: HP supply details not provided (serial number, "
                          "manufacturer, install date): noSuchObject, 3 supplies"));
}

TEST(HookFindings, DistinctFailuresAreDistinctFindings) {
  // The two type 129 lines merge although a type 2 line for the same detail stands between them,
  // and each finding keeps the place of its first line. No install date lookup failed here, so the
  // format lines are findings of their own, counted as 2.
  const std::vector<std::string> messages = {
      "Fail to get the serial number: unexpected PDU type 129: OID=.1.2.1.0",
      "Fail to get the pages remaining: Request timeout (after 3 retries)",
      "Fail to get the serial number: unexpected PDU type 2: OID=.1.2.2.0",
      "Fail to get the serial number: unexpected PDU type 129: OID=.1.2.3.0",
      "Unexpected install date format: \"2019-13\"",
      "Unexpected install date format: \"2019-13\"",
  };
  EXPECT_THAT(
      Texts(HookFindings("HP", Lines(messages))),
      ElementsAre(
          "supplies: HP supply details not provided (serial number): noSuchInstance, 2 supplies",
          "supplies: HP supply details not provided (pages remaining): Request timeout "
          "(after 3 retries), 1 supply",
          "supplies: HP supply details not provided (serial number): unexpected type 2, 1 supply",
          "supplies: HP supply hook: Unexpected install date format: \"2019-13\", 2 supplies"));
  // No lines give no findings, rather than one that counts 0 supplies.
  EXPECT_THAT(HookFindings("HP", {}), IsEmpty());
}

}  // namespace
}  // namespace tallyjet::readout
