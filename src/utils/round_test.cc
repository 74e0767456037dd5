/*
 * Holds RoundHalfAway against std::round, in value and in sign, on zeros, halves, their close
 * neighbours and magnitudes around 2^52.
 */
#include "utils/round.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tallyjet {
namespace {

TEST(RoundHalfAway, AgreesWithTheLibraryRound) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x :
       {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 2.4999,
        0.49999999999999994, -0.49999999999999994, 4503599627370495.5,
        -4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1e300,
        -1e300, 9.2233720368547758e18, inf, -inf, 123456.5, -7.0}) {
    const double want = std::round(x);
    const double got = RoundHalfAway(x);
    EXPECT_EQ(got, want) << x;
    // -0.0 == 0.0, so the sign bit has to show that -0.3 gives -0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << x;
  }
  // NaN compares unequal even to itself, so it cannot go through the loop.
  EXPECT_TRUE(std::isnan(RoundHalfAway(std::nan(""))));
}

}  // namespace
}  // namespace tallyjet
