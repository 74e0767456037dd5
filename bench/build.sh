# The bench's build: Release, tests off, benchmarks on, in build-bench.
# Sourced by the bench scripts.
#
#   bench_build TARGET...   configures build-bench on first use and builds
#                           TARGETs (everything when none is named); JOBS,
#                           default 2, is the parallelism
bench_build() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local dir=$root/build-bench
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
      -DTALLYJET_BUILD_TESTS=OFF -DTALLYJET_BUILD_BENCH=ON >/dev/null
  fi
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" "${targets[@]}" -j "${JOBS:-2}" >/dev/null
}
