#!/bin/sh
# Cross-builds the tree for 64-bit Windows into DIR (default build-windows):
# stages the Boost and nlohmann-json headers into DIR/sysroot, cross-builds
# GoogleTest there once, then configures and builds DIR/tree (or
# TARNWICK_WINDOWS_TREE; BUILD_TYPE, default Debug). Extra
# arguments go to the build (e.g. --target tarnwick-admin).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNWICK_WINDOWS_BUILD:-$root/build-windows}
type=${BUILD_TYPE:-Debug}
jobs=${JOBS:-$(nproc)}
sysroot=$build/sysroot
toolchain=$root/cmake/mingw-w64-x86_64.cmake

mkdir -p "$sysroot/include" "$sysroot/share/cmake"
# Only these two libraries' headers: never the host's /usr/include itself.
ln -sfn /usr/include/boost "$sysroot/include/boost"
ln -sfn /usr/include/nlohmann "$sysroot/include/nlohmann"
rm -rf "$sysroot/share/cmake/nlohmann_json"
cp -r /usr/share/cmake/nlohmann_json "$sysroot/share/cmake/nlohmann_json"

if [ ! -f "$sysroot/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DTARNWICK_WINDOWS_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sysroot" -Dgtest_force_shared_crt=ON >/dev/null
  cmake --build "$build/googletest" -j"$jobs"
  cmake --install "$build/googletest" >/dev/null
fi

tree=${TARNWICK_WINDOWS_TREE:-$build/tree}
cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTARNWICK_WINDOWS_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh" >/dev/null
cmake --build "$tree" -j"$jobs" "$@"
