// Our SNMP codec beside net-snmp's library on the same bytes: decoding a
// captured five-variable GetResponse and encoding the five-object
// GetRequest. bench/callgrind.sh counts instructions for the same cases.

#include <benchmark/benchmark.h>

#include "codec_cases.h"

namespace tallyjet::bench {
namespace {

void BM_Codec(benchmark::State& state, CodecCase c) {
  static CodecCases cases;
  for (auto _ : state) benchmark::DoNotOptimize(cases.Run(c));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_Codec, ours_decode, CodecCase::kOurDecode);
BENCHMARK_CAPTURE(BM_Codec, netsnmp_decode, CodecCase::kNetSnmpDecode);
BENCHMARK_CAPTURE(BM_Codec, ours_encode, CodecCase::kOurEncode);
BENCHMARK_CAPTURE(BM_Codec, netsnmp_encode, CodecCase::kNetSnmpEncode);

}  // namespace
}  // namespace tallyjet::bench

BENCHMARK_MAIN();
