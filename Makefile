# Entry points a person types. Each installs what it needs first.
#   make demo [HOST=printer]   build and run the tool: against the bundled
#                              simulated printer, or against HOST
#   make check                 the quick loop: the g++ suite, end-to-end
#                              runs of the programs included; no
#                              sanitizers, no package
#   make test                  build and run every test: what check runs,
#                              the check under a real monitoring engine, the
#                              exporter under a real Prometheus, the
#                              suite again under ASan+UBSan (clang), the
#                              concurrency tests under TSan (clang), a short
#                              run of each fuzz target, and the Debian
#                              package built, installed, run and purged;
#                              then a table of each stage's time
#   make bench                 the side-by-side benchmarks
#   make fuzz [FUZZ_SECONDS=n] every fuzz target for a longer run
#   make install [PREFIX=/usr/local] [DESTDIR=]
#                              the Release build, tests off, installed: the
#                              programs, man pages, bash completion, the
#                              exporter's example config and systemd unit
#   make uninstall [DESTDIR=]  removes what the last `make install` put in place
#   make deb                   the Debian package, in build-deb/, with lintian
#   make package-test          builds the package, installs it, runs it
#                              against a recorded printer, purges it (root)
#   make monitoring-test       tallyjet check run by nagios4 against recorded
#                              printers, compared with runs by hand (root)
#   make prometheus-test       the exporter under a real Prometheus, one and
#                              two (sharded) exporters, 20 simulated printers;
#                              then over HTTPS, with and without a client
#                              certificate required
#   make bench-fleet [FLEET_MINUTES=5]
#                              the exporter beside prometheus-snmp-exporter
#                              on 1,000 simulated printers, then under
#                              Prometheus on 10,000 (root)

JOBS         ?= $(shell nproc)
# Most cases wait on sockets and timers, not on a core (a whole suite uses
# a core for a fraction of its time), so ctest runs three per core.
CTEST_JOBS   ?= $(shell echo $$(( $(JOBS) * 3 )))
CMAKE_FLAGS  := -G Ninja -Wno-dev -DTALLYJET_WERROR=ON
# The g++ suite is built at -O3, where g++ finds the most to warn about,
# the test programs' own files at -O1 (they are half the compile time);
# without debug information (half its compile time; a failing case names
# its file and line); and in unity batches, several files compiled as one,
# so that the heavy headers are parsed once per batch instead of once per
# file. The ASan
# tree is built in batches too; the TSan tree compiles its files (the
# libraries and the concurrency tests) one by one, so one of those that
# builds only beside another's includes still fails the test command there.
O3_FLAGS     := -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" \
                -DTALLYJET_TEST_COMPILE_OPTIONS=-O1 -DCMAKE_UNITY_BUILD=ON
# The sanitizer builds: clang, unoptimised, with line tables only, enough
# for the file and line of every frame of a report.
SAN_FLAGS    := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
# The ASan+UBSan tree builds the fuzz targets too, so that the libraries are
# compiled once for both; `make fuzz` has an optimised tree of its own.
ASAN_CONFIGURE := CXX=clang++ cmake -S . -B build-asan $(CMAKE_FLAGS) $(SAN_FLAGS) \
                  -DTALLYJET_SANITIZE=address -DTALLYJET_BUILD_FUZZ=ON \
                  -DCMAKE_UNITY_BUILD=ON >/dev/null
FUZZ_SECONDS ?= 300
# The smoke run replays each target's committed corpus, then fuzzes a few
# seconds more; the long runs are `make fuzz`.
SMOKE_SECONDS ?= 5

.PHONY: deps build check test unit-test asan-build asan-test tsan-build tsan-test fuzz-smoke \
        demo bench fuzz clean \
        install uninstall deb package-test monitoring-test prometheus-test \
        bench-fleet

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

check: deps
	@bash scripts/run-stages.sh build unit-test

# The sanitizer trees compile beside the runs of the stage before, which
# mostly wait on sockets and timers. (Beside a compile, a compile only
# shares the cores: measured, the whole took longer.) The package test
# reuses the g++ suite's tree for the recording agent, the man pages and
# the install rules; the package itself is built apart, as Debian builds
# it.
test: deps
	@bash scripts/run-stages.sh build \
	  --beside asan-build unit-test monitoring-test prometheus-test --join \
	  --beside tsan-build asan-test --join \
	  tsan-test fuzz-smoke "package-test PACKAGE_BUILD_DIR=build"

unit-test: build
	cd build && ctest --output-on-failure -j $(CTEST_JOBS)

asan-build: deps
	@$(ASAN_CONFIGURE)
	@cmake --build build-asan -j $(JOBS)

asan-test: asan-build
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(CTEST_JOBS)

tsan-build: deps
	@CXX=clang++ cmake -S . -B build-tsan $(CMAKE_FLAGS) $(SAN_FLAGS) \
	  -DTALLYJET_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target tsan-tests

tsan-test: tsan-build
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -j $(CTEST_JOBS) -L tsan

FUZZ_TARGETS := ber_decode v3_decode usm_unwrap flag_parser dialogue_input expression_parser \
                snmprec_parse agent_respond definitions_file exposition \
                probe_query exporter_config web_config

# The targets are built first, together; then as many run at once as there
# are cores (each fuzzes on one).
fuzz-smoke: deps
	@$(ASAN_CONFIGURE)
	@cmake --build build-asan -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzzer)
	@printf '%s\n' $(FUZZ_TARGETS) | FUZZ_BUILD=build-asan FUZZ_PREBUILT=1 \
	  xargs -P $(JOBS) -I{} bash fuzz/run.sh {} $(SMOKE_SECONDS)

demo:
	@HOST="$(HOST)" JOBS="$(JOBS)" bash scripts/demo.sh

bench: deps
	@JOBS=$(JOBS) bash bench/run.sh

fuzz: deps
	@for t in $(FUZZ_TARGETS); do JOBS=$(JOBS) bash fuzz/run.sh $$t $(FUZZ_SECONDS) || exit 1; done

PREFIX      ?= /usr/local
RELEASE_DIR := build-release

install: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
	  -DTALLYJET_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target programs
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR)

uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(RELEASE_DIR) --target uninstall

deb: deps
	@JOBS=$(JOBS) bash packaging/build-deb.sh

PACKAGE_BUILD_DIR ?= build-pkg
package-test: deps
	@JOBS=$(JOBS) BUILD_DIR=$(PACKAGE_BUILD_DIR) bash tests/package/run.sh

monitoring-test: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target tallyjet recording-agent
	BUILD_DIR=build bash tests/monitoring/run.sh

prometheus-test: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target tallyjet recording-agent
	BUILD_DIR=build JOBS=$(JOBS) bash tests/prometheus/run.sh
	BUILD_DIR=build JOBS=$(JOBS) bash tests/prometheus/tls.sh

FLEET_MINUTES ?= 5
bench-fleet: deps
	@JOBS=$(JOBS) FLEET_MINUTES=$(FLEET_MINUTES) bash bench/fleet/run.sh

clean:
	rm -rf build build-*
