# Entry points a person types. Each installs what it needs first.
#   make demo [HOST=printer]   build and run the tool (a bundled simulated
#                              printer when HOST is not given)
#   make test                  build and run every test
#   make bench                 the side-by-side benchmarks
#   make fuzz                  the fuzz targets, for longer runs

BUILD      ?= build
GENERATOR  := -G Ninja
JOBS       ?= $(shell nproc)

.PHONY: deps build test demo bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-*
