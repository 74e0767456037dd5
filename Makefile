# Entry points a person types. Each installs what it needs first.
#   make demo [HOST=printer]   build and run the tool: against the bundled
#                              simulated printer, or against HOST
#   make test                  build and run every test: the suite with g++,
#                              the check under a real monitoring engine, the
#                              exporter under a real Prometheus, the
#                              suite again under ASan+UBSan (clang), the
#                              concurrency tests under TSan (clang), a short
#                              run of each fuzz target, and the Debian
#                              package built, installed, run and purged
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
#                              two (sharded) exporters, 20 simulated printers
#   make bench-fleet [FLEET_MINUTES=5]
#                              the exporter beside prometheus-snmp-exporter
#                              on 1,000 simulated printers, then under
#                              Prometheus on 10,000 (root)

JOBS         ?= $(shell nproc)
CMAKE_FLAGS  := -G Ninja -Wno-dev -DTALLYJET_WERROR=ON
# The g++ suite is built at -O3, where g++ finds the most to warn about.
O3_FLAGS     := -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG"
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 20

.PHONY: deps build test unit-test asan-test tsan-test fuzz-smoke demo bench fuzz clean \
        install uninstall deb package-test monitoring-test prometheus-test \
        bench-fleet

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

test: unit-test monitoring-test prometheus-test asan-test tsan-test fuzz-smoke \
      package-test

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

package-test: deps
	@JOBS=$(JOBS) bash tests/package/run.sh

monitoring-test: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target tallyjet recording-agent
	BUILD_DIR=build bash tests/monitoring/run.sh

prometheus-test: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(O3_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target tallyjet recording-agent
	BUILD_DIR=build JOBS=$(JOBS) bash tests/prometheus/run.sh

FLEET_MINUTES ?= 5
bench-fleet: deps
	@JOBS=$(JOBS) FLEET_MINUTES=$(FLEET_MINUTES) bash bench/fleet/run.sh

clean:
	rm -rf build build-*
