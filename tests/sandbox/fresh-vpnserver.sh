#!/bin/sh
# $TARNWICK_SANDBOX_BIN/fresh-vpnserver: stops the sandboxed VPN server, empties
# its state directories and starts it again, so that it comes up as on first
# start (no hubs but DEFAULT, empty administrator password). For tests that
# each need a fresh server; not recorded in the systemctl log.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$scripts/common.sh"
root=${TARNWICK_SANDBOX_DIR:?}

enter_sandbox "$root" "$0" "$@"
require_sandbox_namespaces "$root"

server_stop "$root"
# The sandbox's own directories, by their paths in the sandbox directory, so
# that nothing outside it can be reached.
for dir in "$root"/state/*; do
  find "$dir" -mindepth 1 -delete
done
server_start "$root"
