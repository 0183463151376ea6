# Orvalis: the two commands a newcomer needs are `make run` and `make test`.

JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench clean format

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

# Starts a simulated keyboard beside the program, so everything can be tried
# without hardware. Headless machines get a virtual display.
run: build
	@scripts/run-with-simulator build/dev

test: build
	@ctest --preset dev -j $(JOBS)

# Prints each figure against its baseline, measured in the same run.
bench: build
	@build/dev/bench_exchange

clean:
	rm -rf build

format:
	@find src tests tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i
