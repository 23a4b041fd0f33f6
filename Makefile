# Entry points for people and CI. Each target installs what it needs.
JOBS ?= $(shell nproc)

.PHONY: all deps build test check format tidy tsan demo bench fuzz fuzz-ci install clean windows-deps \
  test-windows package-windows

# Every test with these labels runs in make check: no sandbox, no VPN server.
CHECK_LABELS = ^(unit|http|fuzz|check)$$

all: build

deps:
	sh scripts/install-deps.sh

# Release build: build/tarnwick-admin with build/public beside it; no tests.
build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF
	cmake --build build -j$(JOBS)

# The test builds carry line tables only (-g1): the sanitizers' reports still
# name file and line, and the builds take a fifth less time.
ASAN_CONFIG = -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer: the
# unit, HTTP, end-to-end and browser tests, the fuzz replays and the checks.
test: deps
	cmake -S . -B build-asan $(ASAN_CONFIG)
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

# The fast tiers of make test in the same build: unit and HTTP tests, fuzz
# replays, layering and format checks; nothing that needs the sandbox or the
# VPN server.
check: deps
	cmake -S . -B build-asan $(ASAN_CONFIG)
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS) -L '$(CHECK_LABELS)'

# Reformats the C++ (clang-format) and the front-end (prettier) in place.
format: deps
	sh tests/browser/install.sh
	sh scripts/check-format.sh --fix

# clang-tidy (.clang-tidy) over the service's sources, and shellcheck over
# every shell script. Fails on any finding.
tidy: deps
	JOBS=$(JOBS) sh scripts/tidy.sh

# The concurrency tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON
	cmake --build build-tsan -j$(JOBS)
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -L concurrency

# A real VPN server in its sandbox and the panel on http://127.0.0.1:8080/.
# Only the panel and its front-end: the tests and fuzz targets are not needed.
demo: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF
	cmake --build build -j$(JOBS) --target tarnwick-admin
	sh tests/sandbox/demo.sh build

# tarnwick-admin and public/ under the prefix (default /opt/tarnwick-admin;
# elsewhere: cmake --install build --prefix DIR).
install: build
	cmake --install build

# The panel against the bare tool and nginx in the sandbox, and the readers on
# long outputs: prints figures and writes them to bench/RESULTS.md.
bench: deps
	sh bench/run.sh

# Every fuzz target for 60 s (fuzz-ci: 20 s), built with clang, libFuzzer,
# ASan and UBSan in build-fuzz. Fails when a target finds a crash.
fuzz: deps
	sh fuzz/run.sh 60

fuzz-ci: deps
	sh fuzz/run.sh 20

windows-deps:
	sh scripts/install-windows-deps.sh

# The Windows build (MinGW-w64 cross-compiler, in build-windows) and its unit
# and HTTP tests under wine; tests labelled windows-real are left out.
test-windows: windows-deps
	JOBS=$(JOBS) sh scripts/windows/test.sh

# build-windows/tarnwick-admin-windows.zip: the executable, public/ and
# README-windows.txt (release build in build-windows/release).
package-windows: windows-deps
	JOBS=$(JOBS) sh scripts/windows/package.sh

# Every build directory that a target or script makes.
clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench build-tidy build-windows
