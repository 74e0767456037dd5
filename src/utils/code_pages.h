// ReleaseCodePages: gives up this process's resident pages of machine code
// (the program's own and its shared libraries'), for a long-running service
// to call once it has started.
//
//   server.Listen(address);
//   ReleaseCodePages();  // start-up is over
//   io.run();
//
// The kernel maps a file's pages around every page of it a process faults
// in (64 KiB at a time here), and the code that runs only at start-up
// (option and config parsing, static constructors, the definitions'
// compilation) lies among the code that runs for every request. Once the
// service has started, that code only takes resident memory. Dropping the
// code pages (madvise MADV_DONTNEED) keeps them in the page cache, so the
// next run of each is a minor fault, and leaves resident only the
// stretches that run from then on.
//
// Only segments that are executable and not writable are dropped: their
// pages are the file's, never the process's own changes.
#ifndef TALLYJET_UTILS_CODE_PAGES_H_
#define TALLYJET_UTILS_CODE_PAGES_H_

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/result.h"

namespace tallyjet {

// A range of addresses, [begin, end).
struct AddressRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;

  friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

// The code of one loaded object: the executable, non-writable PT_LOAD
// segments of `headers` (its program headers, loaded `base` bytes from
// their addresses), widened to whole pages of `page_size` bytes, in the
// headers' order. Empty segments are left out.
std::vector<AddressRange> CodeRanges(uintptr_t base,
                                     std::span<const ElfW(Phdr)> headers,
                                     size_t page_size);

// Drops the resident pages of every loaded object's code (CodeRanges of
// each, the program and its shared libraries). Error: "madvise: <reason>"
// for the first range the kernel refuses; the ranges after it are still
// dropped.
Result<void> ReleaseCodePages();

}  // namespace tallyjet

#endif  // TALLYJET_UTILS_CODE_PAGES_H_
