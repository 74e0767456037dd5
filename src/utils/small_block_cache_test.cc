#include "utils/small_block_cache.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

namespace tallyjet {
namespace {

using Cache = SmallBlockCache;

TEST(SmallBlockCache, ClassesHoldWhatTheyServe) {
  struct Case {
    size_t n, klass;
  } cases[] = {{0, 1}, {1, 1}, {16, 1}, {17, 2}, {48, 3}, {511, 32}, {512, 32}, {513, 0}};
  for (const Case& c : cases) EXPECT_EQ(Cache::ClassOf(c.n), c.klass) << c.n;
  for (size_t n = 0; n <= 2 * Cache::kMaxBlock; ++n) {
    if (const size_t c = Cache::ClassOf(n); c != 0) {
      EXPECT_GE(Cache::BlockSize(c), n);
    }
    // A block of n usable bytes serves no class larger than it holds.
    if (const size_t c = Cache::ClassHolding(n); c != 0) {
      EXPECT_LE(Cache::BlockSize(c), n);
    }
  }
  // A block malloc gives for a class goes back to that class when only its
  // usable size is known (an unsized delete).
  for (size_t c = 1; c <= Cache::kClasses; ++c) {
    void* p = std::malloc(Cache::BlockSize(c));
    EXPECT_EQ(Cache::ClassHolding(malloc_usable_size(p)), c);
    std::free(p);
  }
}

TEST(SmallBlockCache, KeepsUpToItsCapacityAndGivesTheLastKeptFirst) {
  for (size_t c : {size_t{1}, size_t{3}, Cache::kClasses}) {
    SCOPED_TRACE(c);
    Cache cache;
    EXPECT_EQ(cache.Take(c), nullptr);
    std::vector<void*> blocks(Cache::Capacity(c) + 1);
    for (void*& b : blocks) b = std::malloc(Cache::BlockSize(c));
    for (size_t i = 0; i < Cache::Capacity(c); ++i) EXPECT_TRUE(cache.Keep(blocks[i], c));
    EXPECT_FALSE(cache.Keep(blocks.back(), c));
    EXPECT_EQ(cache.Take(c + 1 <= Cache::kClasses ? c + 1 : 1), nullptr);
    EXPECT_EQ(cache.Take(c), blocks[Cache::Capacity(c) - 1]);
    EXPECT_TRUE(cache.Keep(blocks.back(), c));
    for (size_t i = Cache::Capacity(c); i-- > 0;) {
      EXPECT_EQ(cache.Take(c), i == Cache::Capacity(c) - 1 ? blocks.back() : blocks[i]);
    }
    EXPECT_EQ(cache.Take(c), nullptr);
    for (void* b : blocks) std::free(b);
  }
}

}  // namespace
}  // namespace tallyjet
