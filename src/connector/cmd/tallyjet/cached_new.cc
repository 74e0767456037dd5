// The program's operator new and delete: small blocks go through a
// per-thread SmallBlockCache (small_block_cache.h says why), the rest
// straight to malloc and free.
//
// Linked into the tallyjet program only, and never into sanitizer builds,
// whose own operators must see every allocation and free to find misuse.
// A thread's kept blocks are not given back when it ends: the exporter's
// threads live as long as the process.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "utils/small_block_cache.h"

namespace {

constinit thread_local tallyjet::SmallBlockCache cache;

void* Allocate(size_t n) {
  const size_t c = tallyjet::SmallBlockCache::ClassOf(n);
  if (c != 0) {
    if (void* p = cache.Take(c)) return p;
    n = tallyjet::SmallBlockCache::BlockSize(c);
  }
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(size_t n) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Release(void* p, size_t c) noexcept {
  if (c == 0 || !cache.Keep(p, c)) std::free(p);
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  Release(p, tallyjet::SmallBlockCache::ClassHolding(malloc_usable_size(p)));
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, size_t n) noexcept {
  if (p != nullptr) Release(p, tallyjet::SmallBlockCache::ClassOf(n));
}
void operator delete[](void* p, size_t n) noexcept {
  if (p != nullptr) Release(p, tallyjet::SmallBlockCache::ClassOf(n));
}
