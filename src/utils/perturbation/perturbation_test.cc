/*
 * Checks that a seed repeats its sequence, that draws keep to their half-open ranges and that
 * threads can share the one generator, whose state carries over from test to test.
 */
#include "utils/perturbation/perturbation.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tallyjet::perturbation {
namespace {

TEST(Perturbation, SameSeedSameSequence) {
  Seed(42);
  const double a = Float64();
  const int64_t b = Intn(2000);
  Seed(42);
  // Drawn in the same order as above, since both functions advance one generator.
  EXPECT_EQ(Float64(), a);
  EXPECT_EQ(Intn(2000), b);
}

TEST(Perturbation, DrawsStayInRange) {
  Seed(7);
  for (int i = 0; i < 10000; ++i) {
    const double r = Float64();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    const int64_t n = Intn(3);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 3);
  }
}

TEST(Perturbation, ConcurrentDrawsAreSerialized) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        ASSERT_LT(Float64(), 1.0);
      }
    });
  }
  // A std::thread destroyed while still joinable would terminate the program.
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace tallyjet::perturbation
