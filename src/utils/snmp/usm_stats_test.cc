#include "utils/snmp/usm_stats.h"

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A namespace of its own: the test binary compiles its files as one.
namespace tallyjet::snmp::usm_stats_test {
namespace {

// A report names its stat by the object's instance, and the recording agent
// numbers its counters by the same stat: the object of stat n is
// usmStats.n.0, read back as stat n, for each of the six.
TEST(UsmStats, EachStatIsItsObjectAndBack) {
  std::set<std::string_view> names;
  for (int n = 1; n <= 6; ++n) {
    const UsmStat stat = static_cast<UsmStat>(n);
    SCOPED_TRACE(NameOf(stat));
    EXPECT_EQ(OidOf(stat), ".1.3.6.1.6.3.15.1.1." + std::to_string(n) + ".0");
    EXPECT_EQ(UsmStatOf(OidOf(stat)), stat);
    EXPECT_TRUE(NameOf(stat).starts_with("usmStats"));
    names.insert(NameOf(stat));
  }
  EXPECT_EQ(names.size(), 6u);
}

// Objects beside and beyond the six, and the six's objects written other
// than as a report's variable names them, are no stat.
TEST(UsmStats, OtherObjectsAreNoStat) {
  for (std::string_view oid : {
           ".1.3.6.1.6.3.12.1.1.5.0",    // unknown context: not the USM's
           ".1.3.6.1.6.3.15.1.1.0.0",    // below the first
           ".1.3.6.1.6.3.15.1.1.7.0",    // past the last
           ".1.3.6.1.6.3.15.1.1.40.0",   // the text of stat 4 and more
           ".1.3.6.1.6.3.15.1.1.4",      // the object, not its instance
           ".1.3.6.1.6.3.15.1.1.4.0.0",  // below the instance
           "1.3.6.1.6.3.15.1.1.4.0",     // no leading dot
       }) {
    SCOPED_TRACE(oid);
    EXPECT_EQ(UsmStatOf(oid), std::nullopt);
  }
}

}  // namespace
}  // namespace tallyjet::snmp::usm_stats_test
