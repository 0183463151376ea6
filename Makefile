# SPDX-License-Identifier: MIT
# Orvalis: the two commands a newcomer needs are `make run` and `make test`.

JOBS ?= $(shell nproc)
# Most tests spend their time waiting for a keyboard's time-outs or a
# program's start, so twice as many run at once as there are processors.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))

FUZZ_SECONDS ?= 30

.PHONY: all deps build run test test-dev test-asan test-tsan test-package fuzz-smoke fuzz bench package screenshots clean format check-format windows test-windows windows-installer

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

# The whole suite: every fuzz target for a bounded time, the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (leaks checked), again under
# ThreadSanitizer, the package installed and started, and the normal build.
# Any failure or sanitizer report fails the run.
test: check-format fuzz-smoke test-asan test-tsan test-package test-dev

test-dev: build
	@ctest --preset dev -j $(TEST_JOBS)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(TEST_JOBS)

# The whole suite again under ThreadSanitizer: the connection worker, the
# tracker's posting and Qt Network's thread, and closing while either is
# under way.
test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(TEST_JOBS)

fuzz-smoke: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzz_all
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(JOBS)

# A longer fuzzing session: make fuzz FUZZ_SECONDS=3600
fuzz: FUZZ_SECONDS = 600
fuzz: fuzz-smoke

# A Debian package of the installed layout, in build/dev.
package: build
	@cd build/dev && cpack -G DEB

# Has lintian check the package (any error or warning fails), installs it,
# starts the installed program on a virtual display, sees the consent dialog,
# and removes the package again.
test-package: package
	@tests/package/test_package.sh build/dev

# The README's pictures, taken on a virtual display with the simulator attached.
screenshots: build
	@scripts/make-screenshots build/dev docs/screenshots

# Prints each figure against its baseline, measured in the same run, and
# writes them to docs/PERFORMANCE.md with the machine they were taken on.
bench: build
	@build/dev/bench_suite --report docs/PERFORMANCE.md

# Windows, cross-built here: scripts/windows-toolchain makes the tool chain
# once per machine (Qt from Debian's source, about an hour on two cores).
windows: deps
	@scripts/windows-toolchain
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# The Windows build under Wine: its unit tests, orvalisctl.exe and orvalis.exe
# against the Linux simulator through a mapped COM port.
test-windows: windows build
	@tests/windows/run build/windows build/dev

# Orvalis-1.0.0-setup.exe, a per-user installer made with NSIS, tried under
# Wine: installed silently over a long user PATH, started, uninstalled,
# nothing left behind and the PATH as it was.
windows-installer: windows
	@scripts/windows-deploy build/windows build/windows/deploy
	@makensis -V2 -DDEPLOY=$(CURDIR)/build/windows/deploy -DUSER_PATH=$(CURDIR)/build/windows/user-path.exe \
	  -DOUTFILE=$(CURDIR)/build/windows/Orvalis-1.0.0-setup.exe \
	  -DVERSION=1.0.0 packaging/windows/orvalis.nsi
	@tests/windows/installer build/windows/Orvalis-1.0.0-setup.exe

clean:
	rm -rf build

FORMAT_FILES = find src tests tools bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0

format:
	@$(FORMAT_FILES) | xargs -0 clang-format -i

# Fails on any source file that differs from the layout in .clang-format, or
# that does not name its licence on its first line.
check-format: deps
	@missing=$$($(FORMAT_FILES) | xargs -0 grep -L -m1 '^// SPDX-License-Identifier: MIT$$'); \
	  if [ -n "$$missing" ]; then echo "$$missing" | sed 's/^/  no SPDX licence line: /'; \
	    echo "Add '// SPDX-License-Identifier: MIT' as the first line."; exit 1; fi
	@$(FORMAT_FILES) | xargs -0 clang-format --dry-run --Werror 2>/tmp/orvalis-format.$$$$ \
	  || { grep 'error:' /tmp/orvalis-format.$$$$ | cut -d: -f1 | sort -u | sed 's/^/  not formatted: /'; \
	       rm -f /tmp/orvalis-format.$$$$; echo "Run 'make format' to fix the layout."; exit 1; }; rm -f /tmp/orvalis-format.$$$$
