# Entry points a person types. Each installs what it needs first.
#   make demo [HOST=printer]   build and run the tool: against the bundled
#                              simulated printer, or against HOST
#   make test                  build and run every test: the suite with g++,
#                              again under ASan+UBSan (clang), the concurrency
#                              tests under TSan (clang), and a short run of
#                              each fuzz target
#   make bench                 the side-by-side benchmarks
#   make fuzz [FUZZ_SECONDS=n] every fuzz target for a longer run

JOBS         ?= $(shell nproc)
CMAKE_FLAGS  := -G Ninja -Wno-dev -DTALLYJET_WERROR=ON
# The g++ suite is built at -O3, where g++ finds the most to warn about.
O3_FLAGS     := -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG"
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 20

.PHONY: deps build test unit-test asan-test tsan-test fuzz-smoke demo bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

test: unit-test asan-test tsan-test fuzz-smoke

unit-test: build
	cd build && ctest --output-on-failure -j $(JOBS)

asan-test: deps
	@CXX=clang++ cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DTALLYJET_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

tsan-test: deps
	@CXX=clang++ cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DTALLYJET_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target tsan-tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L tsan

FUZZ_TARGETS := ber_decode flag_parser dialogue_input expression_parser \
                snmprec_parse agent_respond definitions_file exposition \
                probe_query exporter_config

fuzz-smoke: deps
	@for t in $(FUZZ_TARGETS); do JOBS=$(JOBS) bash fuzz/run.sh $$t $(SMOKE_SECONDS) || exit 1; done

demo:
	@HOST="$(HOST)" JOBS="$(JOBS)" bash scripts/demo.sh

bench: deps
	@JOBS=$(JOBS) bash bench/run.sh

fuzz: deps
	@for t in $(FUZZ_TARGETS); do JOBS=$(JOBS) bash fuzz/run.sh $$t $(FUZZ_SECONDS) || exit 1; done

clean:
	rm -rf build build-*
