// Our SNMP codec beside net-snmp's library on the same bytes: decoding a
// captured five-variable GetResponse and encoding the five-object
// GetRequest; ours both into a reused packet or buffer (what the client
// does) and into a fresh one (see codec_cases.h). bench/callgrind.sh counts
// instructions for the same cases.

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
BENCHMARK_CAPTURE(BM_Codec, ours_decode_fresh, CodecCase::kOurDecodeFresh);
BENCHMARK_CAPTURE(BM_Codec, netsnmp_decode, CodecCase::kNetSnmpDecode);
BENCHMARK_CAPTURE(BM_Codec, ours_encode, CodecCase::kOurEncode);
BENCHMARK_CAPTURE(BM_Codec, ours_encode_fresh, CodecCase::kOurEncodeFresh);
BENCHMARK_CAPTURE(BM_Codec, netsnmp_encode, CodecCase::kNetSnmpEncode);

}  // namespace
}  // namespace tallyjet::bench

BENCHMARK_MAIN();
