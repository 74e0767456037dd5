/*
 * Collects the code ranges of every object the dynamic linker reports, then passes them one by one
 * to madvise. The list is complete before the first madvise call, so the linker's walk does
 * nothing but copy ranges.
 */
#include "utils/code_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tallyjet {

std::vector<AddressRange> CodeRanges(uintptr_t base,
                                     std::span<const ElfW(Phdr)> headers,
                                     size_t page_size) {
  std::vector<AddressRange> ranges;
  for (const ElfW(Phdr)& header : headers) {
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X) ||
        (header.p_flags & PF_W) || header.p_memsz == 0) {
      continue;
    }
    const uintptr_t begin = base + header.p_vaddr;
    const uintptr_t end = begin + header.p_memsz;
    // Rounds the start down and the end up, as madvise needs a page-aligned start: with
    // 0x1000-byte pages, 0x289ee0 plus 0x276be0 bytes ends at 0x500ac0 and gives [0x289000,
    // 0x501000).
    ranges.push_back({begin / page_size * page_size,
                      (end + page_size - 1) / page_size * page_size});
  }
  return ranges;
}

namespace {

int CollectObjectCode(dl_phdr_info* info, size_t, void* data) {
  auto* ranges = static_cast<std::vector<AddressRange>*>(data);
  const std::vector<AddressRange> own =
      CodeRanges(info->dlpi_addr, {info->dlpi_phdr, info->dlpi_phnum},
                 static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  ranges->insert(ranges->end(), own.begin(), own.end());
  // Zero continues the walk; any other value would end it at this object.
  return 0;
}

}  // namespace

Result<void> ReleaseCodePages() {
  std::vector<AddressRange> ranges;
  dl_iterate_phdr(CollectObjectCode, &ranges);
  std::string failure;
  for (const AddressRange& range : ranges) {
    if (madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin,
                MADV_DONTNEED) != 0 &&
        failure.empty()) {
      // Read at once, since a later madvise may overwrite errno.
      failure = std::strerror(errno);
    }
  }
  if (!failure.empty()) return Error("madvise: " + failure);
  return {};
}

}  // namespace tallyjet
