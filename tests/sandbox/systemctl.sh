#!/bin/sh
# Stand-in for systemctl, found first on PATH as $TARNWICK_SANDBOX_BIN/systemctl:
# "stop", "start" and "restart" of softether-vpnserver act on the sandboxed
# VPN server; anything else fails. Every call is appended, one line of
# arguments, to $TARNWICK_SANDBOX_DIR/systemctl.log.
#
# Called from outside the sandbox's namespaces (the demo's panel runs in the
# machine's network), it enters them first: the server never starts in the
# machine's network.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$scripts/common.sh"
root=${TARNWICK_SANDBOX_DIR:?}

enter_sandbox "$root" "$0" "$@"
require_sandbox_namespaces "$root"

echo "$*" >>"$root/systemctl.log"

unit=${2:-}
case $unit in
softether-vpnserver | softether-vpnserver.service) ;;
*)
  echo "systemctl (sandbox stand-in): unsupported: $*" >&2
  exit 1
  ;;
esac
case $1 in
stop) server_stop "$root" ;;
start) server_start "$root" ;;
restart) server_stop "$root" && server_start "$root" ;;
*)
  echo "systemctl (sandbox stand-in): unsupported: $*" >&2
  exit 1
  ;;
esac
