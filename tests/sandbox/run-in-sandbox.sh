#!/bin/sh
# Usage: tests/sandbox/run-in-sandbox.sh CMD [ARGS...]
#
# Runs CMD beside a real, freshly started SoftEther VPN Server, inside new
# network, mount and pid namespaces: the network holds nothing but loopback,
# and fresh temporary directories stand over /var/lib/softether,
# /run/softether and /var/log/softether (and an empty one over
# /usr/local/vpnserver when that exists), so that the machine's own server,
# files and network are never touched. The server answers on 127.0.0.1:5555
# with an empty administrator password. CMD gets the environment it was
# given, with $TARNWICK_SANDBOX_BIN put first on PATH, plus:
#
#   TARNWICK_SANDBOX=1
#   TARNWICK_SANDBOX_DIR        the sandbox's temporary directory
#   TARNWICK_SANDBOX_BIN        its systemctl stops and starts the sandboxed
#                               server ("systemctl stop|start|restart
#                               softether-vpnserver"; anything else fails),
#                               and its fresh-vpnserver restarts it on an
#                               empty state
#   TARNWICK_SYSTEMCTL_LOG      the stand-in's calls, one line of arguments each
#   TARNWICK_VPNSERVER          the server's control script (start|stop)
#   TARNWICK_VPNCMD             the real command tool
#   TARNWICK_VPNSERVER_CONFIG   the server's configuration file
#
# Afterwards the server is stopped and everything is removed, also on Ctrl-C
# or SIGTERM. Exits with CMD's status (1 when the sandbox itself fails).
# Needs root.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$scripts/common.sh"

if [ $# -lt 1 ]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi
[ "$(id -u)" = 0 ] || sandbox_die "needs root for namespaces and mounts"
if [ ! -x "$VPNSERVER" ] || [ ! -x "$VPNCMD" ]; then
  sandbox_die "the VPN server packages are not installed"
fi

root=$(mktemp -d /tmp/tarnwick-sandbox.XXXXXX)
netns_of >"$root/host-netns"
mntns_of >"$root/host-mntns"

# shellcheck disable=SC2317 # run by the traps
cleanup() {
  trap - EXIT INT TERM
  # The pid namespace ends with its first process; this only catches what a
  # failed start may have left.
  [ -s "$root/netns" ] && kill_netns_processes "$(cat "$root/netns")"
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
unshare --net --mount --pid --fork --kill-child --mount-proc --propagation private \
  sh "$scripts/inside.sh" run "$root" "$@" || status=$?
# The namespaces ended with unshare, and the kernel may already have given
# their numbers to another sandbox's, which a sweep by number would end.
rm -f "$root/netns"
exit $status
