// SmallBlockCache: heap blocks of up to kMaxBlock bytes, freed and kept
// for the next allocation of their size class, in front of malloc.
//
//   SmallBlockCache cache;                      // one per thread
//   const size_t c = SmallBlockCache::ClassOf(n);
//   void* p = c != 0 ? cache.Take(c) : nullptr;
//   if (p == nullptr) p = std::malloc(c != 0 ? SmallBlockCache::BlockSize(c) : n);
//   ...
//   if (c == 0 || !cache.Keep(p, c)) std::free(p);
//
// An exporter's probe allocates a few hundred small blocks (decoded names,
// table cells, label texts) and frees them all when it answers; glibc's own
// per-thread cache keeps seven blocks of a size, so most of them took
// malloc's slower paths both ways. The cache keeps up to kBytesPerClass
// bytes of blocks per class of 16 bytes, so that a probe's blocks serve the
// next one.
//
// A block kept in class c must hold at least BlockSize(c) bytes: blocks are
// allocated at their class's size, and a block whose size is known only
// from malloc_usable_size goes to the largest class it holds.
// Not thread-safe: each thread keeps its own. Constant-initialized, so that
// a thread_local one needs no construction before the first allocation.
#ifndef TALLYJET_UTILS_SMALL_BLOCK_CACHE_H_
#define TALLYJET_UTILS_SMALL_BLOCK_CACHE_H_

#include <cstddef>
#include <cstdint>

namespace tallyjet {

class SmallBlockCache {
 public:
  static constexpr size_t kStep = 16;
  static constexpr size_t kMaxBlock = 512;
  static constexpr size_t kClasses = kMaxBlock / kStep;
  static constexpr size_t kBytesPerClass = 4 * 1024;

  // The class of an allocation of `n` bytes, 1 to kClasses; 0 when it is
  // larger than kMaxBlock. Zero bytes are allocated as one.
  static constexpr size_t ClassOf(size_t n) {
    if (n > kMaxBlock) return 0;
    return n == 0 ? 1 : (n + kStep - 1) / kStep;
  }
  // The class of a block that holds `usable` bytes: the largest whose
  // blocks it can serve; 0 for none.
  static constexpr size_t ClassHolding(size_t usable) {
    const size_t c = usable / kStep;
    return c <= kClasses ? c : 0;
  }
  static constexpr size_t BlockSize(size_t c) { return c * kStep; }
  // The blocks a class keeps at most.
  static constexpr size_t Capacity(size_t c) { return kBytesPerClass / BlockSize(c); }

  constexpr SmallBlockCache() = default;

  // A kept block of class `c` (1 to kClasses), or nullptr.
  void* Take(size_t c) noexcept {
    Free* f = heads_[c];
    if (f == nullptr) return nullptr;
    heads_[c] = f->next;
    --counts_[c];
    // The next Take of the class reads that block's link, and its caller
    // writes the block: fetched while this one is in use.
    if (f->next != nullptr) __builtin_prefetch(f->next, 1);
    return f;
  }
  // Keeps `block` (of at least BlockSize(c) bytes) for class `c`; false
  // when the class holds its capacity already, and the caller frees it.
  bool Keep(void* block, size_t c) noexcept {
    if (counts_[c] >= Capacity(c)) return false;
    Free* f = static_cast<Free*>(block);
    f->next = heads_[c];
    heads_[c] = f;
    ++counts_[c];
    return true;
  }

 private:
  struct Free {
    Free* next;
  };
  Free* heads_[kClasses + 1] = {};
  uint16_t counts_[kClasses + 1] = {};
};

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_SMALL_BLOCK_CACHE_H_
