#!/bin/sh
# make bench: builds a release build (no sanitizers) in build-bench, runs the
# reader scaling benchmarks, then the panel against the bare tool and against
# nginx in the sandbox beside the real VPN server, and writes the figures with
# the date, the core count and the commands to bench/RESULTS.md. Never part of
# make test; fails only when a measurement cannot be made.
set -eu
cd "$(dirname "$0")/.."
build="build-bench"

missing=""
for p in libbenchmark-dev wrk nginx; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  # nginx only ever runs inside the sandbox, started by the benchmark itself:
  # forbid the package from starting its service.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    guard=1
  fi
  apt-get update -q
  # shellcheck disable=SC2086 # package names, one word each
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
  [ -n "$guard" ] && rm -f /usr/sbin/policy-rc.d
fi

cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON -DTARNWICK_TESTS=OFF >/dev/null
cmake --build $build -j"$(nproc)" --target tarnwick-admin readers_bench panel_bench

$build/bench/readers_bench --benchmark_min_time=0.2 | tee $build/readers.txt
tests/sandbox/run-in-sandbox.sh $build/bench/panel_bench "$PWD/$build/tarnwick-admin" | tee $build/panel.md

{
  echo "# Benchmark results"
  echo
  echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1),"
  echo "commit $(git rev-parse --short HEAD). Reproduce with \`make bench\`, which runs:"
  echo
  echo '```'
  echo "cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON -DTARNWICK_TESTS=OFF"
  echo "cmake --build $build --target tarnwick-admin readers_bench panel_bench"
  echo "$build/bench/readers_bench --benchmark_min_time=0.2"
  echo "tests/sandbox/run-in-sandbox.sh $build/bench/panel_bench \$PWD/$build/tarnwick-admin"
  echo '```'
  echo
  echo "Every ratio compares the two sides measured alternately in the same run; figures are medians."
  echo
  echo "## The panel against the bare tool and nginx (in the sandbox, real VPN server)"
  echo
  cat $build/panel.md
  echo
  echo "## Readers on long outputs (time per line; flat means linear)"
  echo
  sed -n '/^| Reader/,$p' $build/readers.txt
  echo
  echo '```'
  sed '/^| Reader/,$d' $build/readers.txt
  echo '```'
} >bench/RESULTS.md.new
if [ -f bench/FINDINGS.md ]; then
  { echo; cat bench/FINDINGS.md; } >>bench/RESULTS.md.new
fi
mv bench/RESULTS.md.new bench/RESULTS.md
echo "bench: figures written to bench/RESULTS.md"
