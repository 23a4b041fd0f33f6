#!/bin/sh
# Installs the Debian packages the Windows cross-build and its tests under
# wine need; does nothing when all are present. Run as root (make
# test-windows and make package-windows call it).
set -eu

PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 wine zip
  cmake make libboost1.81-dev nlohmann-json3-dev googletest"

who=install-windows-deps
# shellcheck source=missing-packages.sh
. "$(dirname "$0")/missing-packages.sh"
# shellcheck disable=SC2086 # package names, one word each
missing_packages $PACKAGES
[ -z "$missing" ] && exit 0
apt-get update -q
# shellcheck disable=SC2086 # package names, one word each
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
