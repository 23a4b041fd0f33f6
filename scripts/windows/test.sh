#!/bin/sh
# make test-windows: cross-builds (scripts/windows/build.sh), then runs the
# unit and HTTP tests under wine64, one wine prefix per parallel job, each
# with a wineserver of its own that is stopped on the way out. Tests labelled
# windows-real hold only on a real Windows machine (ctest -L windows-real
# there); they are left out here.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNWICK_WINDOWS_BUILD:-$root/build-windows}
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export TARNWICK_WINE_DIR="$build/wine" TARNWICK_WINE_PREFIXES="$jobs"

prefixes() {
  i=0
  while [ "$i" -lt "$jobs" ]; do
    echo "$TARNWICK_WINE_DIR/prefix-$i"
    i=$((i + 1))
  done
}
stop_wineservers() {
  for prefix in "$TARNWICK_WINE_DIR/template" $(prefixes); do
    if [ -d "$prefix" ]; then
      WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    fi
  done
}
trap stop_wineservers EXIT INT TERM

mkdir -p "$TARNWICK_WINE_DIR"
if [ ! -d "$TARNWICK_WINE_DIR/template/drive_c" ]; then
  # Wine's own messages are kept for the case it cannot make the prefix.
  if ! WINEPREFIX="$TARNWICK_WINE_DIR/template" /usr/lib/wine/wine64 wineboot --init \
    >"$TARNWICK_WINE_DIR/wineboot.log" 2>&1 ||
    ! WINEPREFIX="$TARNWICK_WINE_DIR/template" "$wineserver" -w; then
    cat "$TARNWICK_WINE_DIR/wineboot.log" >&2
    echo "test-windows: wine could not make its prefix in $TARNWICK_WINE_DIR/template" >&2
    exit 1
  fi
fi
for prefix in $(prefixes); do
  [ -d "$prefix/drive_c" ] || cp -a "$TARNWICK_WINE_DIR/template" "$prefix"
  # Kept running for the whole run, with the prefix's own services started
  # once here, so that no test pays for starting them.
  WINEPREFIX="$prefix" "$wineserver" -p
  WINEPREFIX="$prefix" /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 &
done
wait

JOBS=$jobs sh "$root/scripts/windows/build.sh"
cd "$build/tree"
ctest --output-on-failure -j"$jobs" -LE windows-real --timeout 120
