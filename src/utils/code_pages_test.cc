#include "utils/code_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tallyjet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

ElfW(Phdr) Segment(ElfW(Word) type, ElfW(Word) flags, ElfW(Addr) vaddr,
                   ElfW(Xword) memsz) {
  ElfW(Phdr) header{};
  header.p_type = type;
  header.p_flags = flags;
  header.p_vaddr = vaddr;
  header.p_memsz = memsz;
  return header;
}

// The program headers of a program as ld.lld lays it out: read-only data,
// code, relocated read-only data, writable data.
const std::vector<ElfW(Phdr)> kProgram = {
    Segment(PT_PHDR, PF_R, 0x200040, 0x2a0),
    Segment(PT_LOAD, PF_R, 0x200000, 0x88ed4),
    Segment(PT_LOAD, PF_R | PF_X, 0x289ee0, 0x276be0),
    Segment(PT_LOAD, PF_R | PF_W, 0x501ac0, 0xb730),
    Segment(PT_LOAD, PF_R | PF_W, 0x50e200, 0xad49),
    Segment(PT_GNU_EH_FRAME, PF_R, 0x2429c0, 0x906c),
};

TEST(CodeRanges, TakesTheCodeSegmentWidenedToWholePages) {
  EXPECT_THAT(CodeRanges(0, kProgram, 0x1000),
              ElementsAre(AddressRange{0x289000, 0x501000}));
}

TEST(CodeRanges, AddsTheObjectsLoadAddress) {
  EXPECT_THAT(CodeRanges(0x7f0000000000, kProgram, 0x1000),
              ElementsAre(AddressRange{0x7f0000289000, 0x7f0000501000}));
}

TEST(CodeRanges, LeavesWritableCodeAndEmptySegmentsAlone) {
  // Dropping a writable segment's pages would lose what the process wrote.
  const std::vector<ElfW(Phdr)> headers = {
      Segment(PT_LOAD, PF_R | PF_W | PF_X, 0x1000, 0x2000),
      Segment(PT_LOAD, PF_R | PF_X, 0x4000, 0),
      Segment(PT_GNU_STACK, PF_R | PF_X, 0, 0x1000),
  };
  EXPECT_THAT(CodeRanges(0, headers, 0x1000), IsEmpty());
}

TEST(CodeRanges, KeepsEverySegmentOfCodeInOrder) {
  const std::vector<ElfW(Phdr)> headers = {
      Segment(PT_LOAD, PF_X, 0x1000, 0x1000),
      Segment(PT_LOAD, PF_R | PF_X, 0x5001, 0x1fff),
  };
  EXPECT_THAT(CodeRanges(0, headers, 0x1000),
              ElementsAre(AddressRange{0x1000, 0x2000},
                          AddressRange{0x5000, 0x7000}));
}

// The mapping that holds an address, from /proc/self/smaps: its range and
// resident KiB (rss_kib -1 when no mapping holds the address).
struct Mapping {
  AddressRange range;
  long rss_kib = -1;
};

Mapping MappingOf(uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  Mapping mapping;
  bool holds = false;
  while (std::getline(smaps, line)) {
    // A mapping's line starts with its range, "begin-end" in hex; no line
    // of its fields does.
    uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &begin, &end) == 2) {
      holds = begin <= address && address < end;
      if (holds) mapping.range = {begin, end};
    } else if (holds && line.rfind("Rss:", 0) == 0) {
      mapping.rss_kib = std::stol(line.substr(4));
      return mapping;
    }
  }
  return mapping;
}

TEST(ReleaseCodePages, DropsThePagesOfCodeTheProcessDoesNotRun) {
  const Mapping code = MappingOf(reinterpret_cast<uintptr_t>(&MappingOf));
  ASSERT_GT(code.rss_kib, 0);
  // Every page of this program's code resident, as if all of it had run.
  for (uintptr_t p = code.range.begin; p < code.range.end;
       p += static_cast<uintptr_t>(sysconf(_SC_PAGESIZE))) {
    (void)*reinterpret_cast<const volatile char*>(p);
  }
  const long before = MappingOf(code.range.begin).rss_kib;
  ASSERT_EQ(before, static_cast<long>((code.range.end - code.range.begin) / 1024));

  ASSERT_TRUE(ReleaseCodePages().ok());

  // Only the stretches run since (this test's, the file reading's) came
  // back; without the drop every page would still be resident.
  EXPECT_LT(MappingOf(code.range.begin).rss_kib, before);
}

}  // namespace
}  // namespace tallyjet
