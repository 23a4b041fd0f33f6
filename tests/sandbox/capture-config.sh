#!/bin/sh
# Usage: tests/sandbox/capture-config.sh [OUT_DIR]
#
# Captures the configuration file the real VPN server writes
# (vpn_server.config: a byte order mark, CR LF line ends), twice from one
# server: OUT_DIR/before_password_change.config with the administrator
# password "config-pass-1", then OUT_DIR/after_password_change.config once
# ServerPasswordSet has made it "config-pass-2". The server is stopped for
# each copy, so the file holds the state just set. OUT_DIR defaults to
# tests/fixtures/vpn_server. Runs itself in a fresh sandbox
# (run-in-sandbox.sh); needs root.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)

if [ "${TARNWICK_SANDBOX:-}" != 1 ]; then
  out=${1:-$scripts/../fixtures/vpn_server}
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  exec "$scripts/run-in-sandbox.sh" sh "$0" "$out"
fi

. "$scripts/common.sh"
out=$1

# set_password OLD NEW: the administrator password OLD becomes NEW.
set_password() {
  printf 'ServerPasswordSet %s\n' "$2" |
    timeout -s KILL 10 "$VPNCMD" "$SERVER_ADDRESS" /SERVER "/PASSWORD:$1" /PROGRAMMING >/dev/null ||
    sandbox_die "ServerPasswordSet failed"
}

# keep NAME: the server's configuration file as OUT_DIR/NAME.config.
keep() {
  systemctl stop softether-vpnserver
  cp "$TARNWICK_VPNSERVER_CONFIG" "$out/$1.config"
  systemctl start softether-vpnserver
  echo "captured $out/$1.config" >&2
}

set_password "" config-pass-1
keep before_password_change
set_password config-pass-1 config-pass-2
keep after_password_change
