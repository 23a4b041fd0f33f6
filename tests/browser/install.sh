#!/bin/sh
# Usage: tests/browser/install.sh [--chromium]
#
# Installs the pinned npm packages of this folder (playwright-core, which
# drives the installed Chromium and never downloads a browser; prettier, for
# the front-end's formatting check; axe-core, the accessibility checks run in
# the page) and, with --chromium, Debian's Chromium for the browser tests.
# Does nothing when all are there. Run as root for the apt step.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --chromium ] && ! command -v chromium >/dev/null 2>&1 && [ -z "${CHROMIUM_PATH:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "browser tests: chromium is missing (run as root: apt-get install chromium)" >&2
    exit 1
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends chromium fonts-dejavu-core
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "browser tests: npm is missing (apt-get install npm)" >&2
  exit 1
fi
cd "$here"
stale=""
for package in playwright-core prettier axe-core; do
  if ! [ -f "node_modules/$package/package.json" ] ||
    [ "$(node -p "require('./node_modules/$package/package.json').version")" != \
      "$(node -p "require('./package.json').devDependencies['$package']")" ]; then
    stale=1
  fi
done
if [ -n "$stale" ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
