#!/bin/sh
# The demo's command tool: the real vpncmd, run in the sandbox's network
# namespace ($TARNWICK_SANDBOX_DIR), so that the panel, which serves in the
# machine's network, reaches the sandboxed VPN server on 127.0.0.1:5555.
# Fails (exit 1) when the sandbox is gone.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$scripts/common.sh"
root=${TARNWICK_SANDBOX_DIR:?}

holder=$(sandbox_holder_pid "$root") || sandbox_die "the sandbox in $root is gone"
exec nsenter "--net=/proc/$holder/ns/net" -- "$VPNCMD" "$@"
