#!/bin/sh
# Fails when a library includes a header of a library above it. The layers,
# lowest first: core <- bridge <- access <- manage <- host (main.cc on top).
set -eu
src="${1:-$(dirname "$0")/../src}"
layers="core bridge access manage host"
rank() {
  i=0
  for layer in $layers; do
    [ "$layer" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
status=0
for layer in $layers; do
  own=$(rank "$layer")
  for file in "$src/$layer"/*.h "$src/$layer"/*.cc; do
    [ -e "$file" ] || continue
    used_layers=$(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$file" | sort -u)
    for used in $used_layers; do
      other=$(rank "$used")
      if [ "$other" -gt "$own" ]; then
        echo "$file includes $used/, a layer above $layer" >&2
        status=1
      fi
    done
  done
done
[ $status -eq 0 ] && echo "layering: no include from a lower layer to a higher one"
exit $status
