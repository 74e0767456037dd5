// The program's operator new and delete (cached_new.cc), linked into this
// test as into the program.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CachedNew, AFreedSmallBlockServesTheNextOfItsClass) {
  // Sized and unsized deletes alike; 33 to 48 bytes are one class.
  void* a = ::operator new(40);
  ::operator delete(a, 40);
  void* b = ::operator new(33);
  EXPECT_EQ(b, a);
  ::operator delete(b);
  void* c = ::operator new(48);
  EXPECT_EQ(c, a);
  // Another class, and a block too large to keep, come from elsewhere.
  void* d = ::operator new(64);
  EXPECT_NE(d, a);
  ::operator delete(c, 48);
  void* big = ::operator new(4096);
  ::operator delete(big, 4096);
  ::operator delete(d, 64);
  void* e = new (std::nothrow) char[20];
  ASSERT_NE(e, nullptr);
  delete[] static_cast<char*>(e);
}

// Threads allocate texts of every size up to past the largest class, hand
// some to others to free, and check every text they read back: a block
// given to two owners, or one too small for its size, shows as a changed
// text.
TEST(CachedNew, BlocksStayWholeAcrossSizesAndThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::mutex handed_mutex;
  std::deque<std::string> handed;  // texts made on one thread, freed on another
  const auto text_of = [](size_t size, unsigned seed) {
    std::string t(size, '\0');
    for (size_t i = 0; i < size; ++i) t[i] = static_cast<char>('a' + (seed + i) % 26);
    return t;
  };
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) + 1);
      std::vector<std::pair<unsigned, std::string>> mine;
      std::map<unsigned, std::vector<char>> nodes;
      for (int round = 0; round < kRounds; ++round) {
        const unsigned seed = random();
        const size_t size = seed % 700;
        mine.emplace_back(seed, text_of(size, seed));
        nodes[seed % 64].assign(seed % 300, static_cast<char>(seed));
        if (seed % 3 == 0) {
          std::lock_guard<std::mutex> lock(handed_mutex);
          handed.push_back(text_of(size, 7));
          if (handed.size() > 16) {
            if (handed.front() != text_of(handed.front().size(), 7)) ++faults[t];
            handed.pop_front();
          }
        }
        if (mine.size() > 64 || seed % 5 == 0) {
          const size_t at = seed % mine.size();
          const auto& [s, text] = mine[at];
          if (text != text_of(s % 700, s)) ++faults[t];
          mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      for (const auto& [s, text] : mine) {
        if (text != text_of(s % 700, s)) ++faults[t];
      }
      for (const auto& [k, v] : nodes) {
        for (char ch : v) {
          if (ch != v.front()) ++faults[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
