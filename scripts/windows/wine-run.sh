#!/bin/sh
# Runs one Windows program under wine64 with its own wine prefix: takes the
# first of the prefixes DIR/prefix-N (N < TARNWICK_WINE_PREFIXES) that no
# other run holds, so that parallel test jobs do not queue on one
# wineserver. DIR is TARNWICK_WINE_DIR (default: build-windows/wine).
set -eu
dir=${TARNWICK_WINE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/build-windows/wine}
count=${TARNWICK_WINE_PREFIXES:-8}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" 
mkdir -p "$dir"
while :; do
  i=0
  while [ "$i" -lt "$count" ]; do
    lock="$dir/prefix-$i.lock"
    exec 9>"$lock"
    if flock -n 9; then
      export WINEPREFIX="$dir/prefix-$i"
      if [ ! -d "$WINEPREFIX/drive_c" ]; then
        if [ -d "$dir/template/drive_c" ]; then
          cp -a "$dir/template" "$WINEPREFIX"
        else
          /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
        fi
      fi
      # The lock stays with the program (descriptor 9) until it ends.
      exec /usr/lib/wine/wine64 "$@"
    fi
    exec 9>&-
    i=$((i + 1))
  done
  sleep 0.2
done
