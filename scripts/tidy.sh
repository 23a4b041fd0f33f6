#!/bin/sh
# Usage: scripts/tidy.sh
#
# clang-tidy, with the checks of .clang-tidy, over the service's own sources
# (the Linux build's files of src/, as the compile database of build-tidy
# lists them: a build without tests, configured but never compiled), JOBS of
# them at once; then shellcheck over every shell script. Fails on any
# finding. Needs clang-tidy and shellcheck (scripts/install-deps.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="build-tidy"
jobs=${JOBS:-$(nproc)}

status=0
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TESTS=OFF -DTARNWICK_PCH=OFF >/dev/null
if run-clang-tidy -p "$build" -j "$jobs" -quiet -extra-arg=-fno-color-diagnostics "$root/src/" >"$build/clang-tidy.log" 2>&1; then
  echo "tidy: clang-tidy found nothing"
else
  # The findings with their notes, without the command lines and counts.
  grep -vE '^(clang-tidy|[0-9]+ warnings? generated|Suppressed [0-9]+ warnings|Use -header-filter)' \
    "$build/clang-tidy.log" >&2 || true
  echo "tidy: clang-tidy failed (all of its output: $build/clang-tidy.log)" >&2
  status=1
fi

# Every shell script: the *.sh files and CI's entry point.
scripts=$(find . \( -name node_modules -o -name 'build*' -o -name .git \) -prune -o -name '*.sh' -print | sort)
# shellcheck disable=SC2086 # one word per file; none holds a space
if shellcheck $scripts .ci/run; then
  echo "tidy: shellcheck found nothing"
else
  status=1
fi
exit $status
