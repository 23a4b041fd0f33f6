#!/bin/sh
# Builds every fuzz target with clang, libFuzzer, ASan and UBSan in build-fuzz
# and runs each for SECONDS seconds, JOBS of them at once. A target's working
# corpus grows in build-fuzz/fuzz-work/<target> between runs; crashes land in
# build-fuzz/fuzz-artifacts/<target>/. Exits 1 when any target failed: copy
# the input named in its log to fuzz/regressions/<target>/ and fix the fault.
# Usage: fuzz/run.sh SECONDS
set -eu
cd "$(dirname "$0")/.."
build="build-fuzz"
# The credential target saves a file for every input: keep that off the disk.
[ -d /dev/shm ] && export TMPDIR=/dev/shm

# fuzz/run.sh --one TARGET SECONDS: one target's run, for the loop below.
if [ "${1:-}" = --one ]; then
  t=$2
  dict=""
  [ -f "fuzz/dict/$t.dict" ] && dict="-dict=fuzz/dict/$t.dict"
  seeds=""
  [ -d "fuzz/corpus/$t" ] && seeds="fuzz/corpus/$t"
  [ -d "fuzz/regressions/$t" ] && seeds="$seeds fuzz/regressions/$t"
  # New inputs go to the first corpus, the working one.
  # shellcheck disable=SC2086
  $build/fuzzers/fuzz_$t -max_total_time="$3" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=$build/fuzz-artifacts/$t/ $dict $build/fuzz-work/$t $seeds >$build/fuzz-logs/$t.log 2>&1 || true
  exit 0
fi

seconds=${1:-60}
jobs=${JOBS:-$(nproc)}

missing=""
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -q
  # shellcheck disable=SC2086 # package names, one word each
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

cmake -S . -B $build -DCMAKE_CXX_COMPILER=clang++-14 -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build $build -j"$jobs" --target fuzzers

mkdir -p $build/fuzz-work $build/fuzz-artifacts $build/fuzz-logs
# The targets' names are words of letters and underscores.
targets=$(find "$build/fuzzers" -maxdepth 1 -type f -name 'fuzz_*' -printf '%f\n' | sed 's/^fuzz_//' | sort)
for t in $targets; do
  mkdir -p "$build/fuzz-work/$t" "$build/fuzz-artifacts/$t"
  rm -f "$build/fuzz-artifacts/$t"/*
done

echo "$targets" | xargs -P "$jobs" -I{} sh fuzz/run.sh --one {} "$seconds"

status=0
for t in $targets; do
  log="$build/fuzz-logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null)
  cov=$(grep -o 'cov: [0-9]*' "$log" 2>/dev/null | tail -n 1)
  crashes=$(find "$build/fuzz-artifacts/$t" -type f | sort | tr '\n' ' ')
  if [ -n "$crashes" ] || [ -z "$runs" ]; then
    echo "FAIL $t: see $log; inputs: $crashes"
    status=1
  else
    echo "ok   $t: $runs runs in ${seconds}s, $cov"
  fi
done
exit $status
