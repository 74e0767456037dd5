// Runs one codec case N times, for instruction counts under callgrind:
//
//   codec_count CASE N     CASE: ours_decode, ours_decode_fresh,
//                          netsnmp_decode, ours_encode, ours_encode_fresh,
//                          netsnmp_encode (see codec_cases.h)
//
// bench/callgrind.sh runs it at two counts and divides the difference, so
// that loading and checking the bytes drops out.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "codec_cases.h"

int main(int argc, char** argv) {
  using tallyjet::bench::CaseByName;
  using tallyjet::bench::CodecCases;
  const std::optional<tallyjet::bench::CodecCase> c =
      argc == 3 ? CaseByName(argv[1]) : std::nullopt;
  char* end = nullptr;
  const long n = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
  if (!c || n < 0 || *end != '\0') {
    std::fprintf(stderr, "usage: codec_count CASE N\nCASE:");
    for (tallyjet::bench::CodecCase known : tallyjet::bench::kCodecCases) {
      const std::string_view name = tallyjet::bench::CaseName(known);
      std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
    }
    std::fprintf(stderr, "\n");
    return 2;
  }
  CodecCases cases;
  size_t sum = 0;
  for (long i = 0; i < n; ++i) sum += cases.Run(*c);
  std::printf("%zu\n", sum);
  return 0;
}
