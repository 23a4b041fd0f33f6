#!/bin/sh
# Usage: tests/browser/run.sh PANEL_EXECUTABLE ARTIFACT_DIR
#
# Runs the browser tests: the panel (with the public/ beside it) and Debian's
# Chromium both inside the VPN server's sandbox (tests/sandbox), the panel on
# 127.0.0.1:8080 of the sandbox's loopback-only network. Screenshots and the
# panel's output go to ARTIFACT_DIR. Needs root, and tests/browser/install.sh
# run once.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -ne 2 ]; then
  echo "usage: $0 PANEL_EXECUTABLE ARTIFACT_DIR" >&2
  exit 2
fi
panel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
artifacts=$(cd "$2" && pwd)

if [ "${TARNWICK_SANDBOX:-}" != 1 ]; then
  [ -f "$here/node_modules/playwright-core/package.json" ] ||
    { echo "browser tests: run tests/browser/install.sh first" >&2; exit 1; }
  exec "$here/../sandbox/run-in-sandbox.sh" sh "$here/run.sh" "$panel" "$artifacts"
fi

# From here on inside the sandbox: its own network, mounts and processes.
base="$TARNWICK_SANDBOX_DIR/browser-panel"
mkdir -p "$base"
cp "$panel" "$base/"
[ -d "$(dirname "$panel")/public" ] || { echo "browser tests: no public/ beside $panel" >&2; exit 1; }
cp -R "$(dirname "$panel")/public" "$base/"

# A network adapter for the local bridge test, in the sandbox's network only.
# Without IPv6 on it and once both ends are up, nothing about it changes while
# pages load: Chromium drops requests in flight (ERR_NETWORK_CHANGED) when an
# address or link of its network appears late.
ip link add tw-bridge0 type veth peer name tw-bridge1
for end in tw-bridge0 tw-bridge1; do
  echo 1 >"/proc/sys/net/ipv6/conf/$end/disable_ipv6" 2>/dev/null || true
  ip link set "$end" up
done
i=0
until [ "$(ip -o link show up | grep -c 'tw-bridge[01]@.*state UP')" -eq 2 ]; do
  i=$((i + 1))
  [ $i -lt 50 ] || break
  sleep 0.1
done

PATH="$TARNWICK_SANDBOX_BIN:$PATH" "$base/$(basename "$panel")" >"$artifacts/panel.log" 2>&1 &
panel_pid=$!
trap 'kill "$panel_pid" 2>/dev/null || true' EXIT

# Bounded wait until the panel listens.
i=0
until ss -Hltn 'sport = :8080' | grep -q .; do
  kill -0 "$panel_pid" 2>/dev/null || { echo "browser tests: the panel ended at start" >&2; cat "$artifacts/panel.log" >&2; exit 1; }
  i=$((i + 1))
  [ $i -lt 300 ] || { echo "browser tests: the panel did not listen on 8080" >&2; exit 1; }
  sleep 0.1
done

status=0
PANEL_URL=http://127.0.0.1:8080 PANEL_DIR="$base" ARTIFACT_DIR="$artifacts" \
  node --test --test-concurrency=1 --test-timeout=900000 "$here/panel.test.mjs" || status=$?
exit $status
