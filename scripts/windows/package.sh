#!/bin/sh
# make package-windows: a release cross-build, then
# build-windows/tarnwick-admin-windows.zip holding tarnwick-admin.exe,
# public/ and README-windows.txt.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNWICK_WINDOWS_BUILD:-$root/build-windows}
release=$build/release
TARNWICK_WINDOWS_TREE="$release" BUILD_TYPE=Release sh "$root/scripts/windows/build.sh" \
  --target tarnwick-admin
x86_64-w64-mingw32-strip "$release/tarnwick-admin.exe"
stage=$build/package/tarnwick-admin
rm -rf "$build/package" "$build/tarnwick-admin-windows.zip"
mkdir -p "$stage"
cp "$release/tarnwick-admin.exe" "$stage/"
cp -r "$release/public" "$stage/public"
# Windows' Notepad reads either line end; CR LF suits every other reader too.
sed 's/$/\r/' "$root/packaging/README-windows.txt" > "$stage/README-windows.txt"
(cd "$build/package" && zip -qr "$build/tarnwick-admin-windows.zip" tarnwick-admin)
echo "$build/tarnwick-admin-windows.zip"
