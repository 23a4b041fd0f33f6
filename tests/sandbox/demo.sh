#!/bin/sh
# Usage: sh tests/sandbox/demo.sh BUILD_DIR      (make demo)
#
# Serves the panel BUILD_DIR/tarnwick-admin on http://127.0.0.1:8080/ (on
# loopback only: its first page sets the password) against a real, fresh
# SoftEther VPN Server, until Ctrl-C or SIGTERM; then stops both and removes
# everything. A demo started in the background ignores SIGINT (the shell
# sets that before it starts), so there only SIGTERM stops it. Inside the
# sandbox a veth pair (tw-demo0, tw-demo1) gives the local bridges a device.
# Needs root.
#
# The server runs in the sandbox's own namespaces (see run-in-sandbox.sh).
# The panel runs from a copy in a temporary base directory (with a copy of
# BUILD_DIR/public when present), in the machine's network namespace, so
# that a browser reaches it, but in the sandbox's mount and pid namespaces,
# so that every file it touches outside its base directory, the server
# configuration that a factory reset deletes among them, is the sandbox's.
# In that base directory the tool "vpncmd" runs the real tool inside the
# sandbox's network, and on the panel's PATH "systemctl stop|start
# softether-vpnserver" stops and starts the sandboxed server.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$scripts/common.sh"

if [ $# -ne 1 ]; then
  echo "usage: sh $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
[ -x "$build/tarnwick-admin" ] || sandbox_die "no panel at $build/tarnwick-admin; build it first"
[ "$(id -u)" = 0 ] || sandbox_die "needs root for namespaces and mounts"
if [ ! -x "$VPNSERVER" ] || [ ! -x "$VPNCMD" ]; then
  sandbox_die "the VPN server packages are not installed"
fi
if [ -n "$(ss -Hltn 'sport = :8080')" ]; then
  sandbox_die "port 8080 is already taken on this machine"
fi

root=$(mktemp -d /tmp/tarnwick-demo.XXXXXX)
netns_of >"$root/host-netns"
mntns_of >"$root/host-mntns"
unshare_pid=""
holder=""
nsenter_pid=""
panel_pid=""
tail_pid=""

# Ends process $1 with SIGTERM, with SIGKILL after $2 tenths of a second.
# shellcheck disable=SC2317 # run by the traps
end_process() {
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null || return 0
  kill -TERM "$1" 2>/dev/null || true
  i=0
  while kill -0 "$1" 2>/dev/null && [ "$i" -lt "$2" ]; do
    sleep 0.1
    i=$((i + 1))
  done
  kill -KILL "$1" 2>/dev/null || true
}

# shellcheck disable=SC2317 # run by the traps
cleanup() {
  trap - EXIT INT TERM
  echo "demo: stopping" >&2
  end_process "$panel_pid" 50
  end_process "$tail_pid" 10
  end_process "$nsenter_pid" 10
  # The holder stops the server on SIGTERM; when it ends, so does every
  # process left in its pid namespace.
  end_process "$holder" 200
  end_process "$unshare_pid" 50
  [ -s "$root/netns" ] && kill_netns_processes "$(cat "$root/netns")"
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

unshare --net --mount --pid --fork --kill-child --mount-proc --propagation private \
  sh "$scripts/inside.sh" hold "$root" &
unshare_pid=$!

# Bounded wait for the server to answer inside the sandbox.
deadline=$(($(date +%s) + READY_WAIT_SECONDS + 30))
until [ -e "$root/ready" ]; do
  kill -0 "$unshare_pid" 2>/dev/null || sandbox_die "the sandbox failed to start"
  [ "$(date +%s)" -lt $deadline ] || sandbox_die "the sandbox did not come up in time"
  sleep 0.1
done
holder=$(ps -o pid= --ppid "$unshare_pid" | tr -d ' ')
echo "$holder" >"$root/holder-host-pid"
in_sandbox_namespaces "$holder" "$root" || sandbox_die "cannot find the sandbox's first process"

# A device for the local bridges, in the server's network only.
nsenter "--target=$holder" --net -- ip link add tw-demo0 type veth peer name tw-demo1
nsenter "--target=$holder" --net -- ip link set tw-demo0 up
nsenter "--target=$holder" --net -- ip link set tw-demo1 up

base="$root/panel"
mkdir "$base"
cp "$build/tarnwick-admin" "$base/"
[ ! -d "$build/public" ] || cp -R "$build/public" "$base/"
printf '#!/bin/sh\nTARNWICK_SANDBOX_DIR=%s exec sh %s/vpncmd.sh "$@"\n' "$root" "$scripts" >"$base/vpncmd"
chmod 755 "$base/vpncmd"

PATH="$root/bin:$PATH" TARNWICK_SANDBOX_DIR="$root" LISTEN_ADDRESS=127.0.0.1 PORT=8080 \
  nsenter "--target=$holder" --mount --pid "--wd=$base" -- "$base/tarnwick-admin" 2>"$root/panel.log" &
nsenter_pid=$!

# Bounded wait for the panel to listen; nsenter forks it into the pid
# namespace, so its pid is that of nsenter's child.
deadline=$(($(date +%s) + 30))
until [ -n "$(ss -Hltn 'sport = :8080')" ]; do
  if ! kill -0 "$nsenter_pid" 2>/dev/null; then
    cat "$root/panel.log" >&2
    sandbox_die "the panel ended at start; see its messages above"
  fi
  [ "$(date +%s)" -lt $deadline ] || sandbox_die "the panel did not listen on port 8080 in time"
  sleep 0.1
done
panel_pid=$(ps -o pid= --ppid "$nsenter_pid" | tr -d ' ')

# The panel writes its setup code to its log at start; from another machine
# the first setup asks for it.
setup_code=$(sed -n 's/.*setup code[^:]*: //p' "$root/panel.log" | tail -n 1)
tail -n +1 -f "$root/panel.log" >&2 &
tail_pid=$!
echo "demo: Tarnwick Server Admin on http://127.0.0.1:8080/ (a fresh VPN server: choose its first password there)"
echo "demo: setup code for a first setup from another machine: ${setup_code:-(none in the panel log)}"
echo "demo: to stop the panel and the server: Ctrl-C, or kill -TERM $$ (started in the background, the demo ignores Ctrl-C)"
while kill -0 "$nsenter_pid" 2>/dev/null && kill -0 "$unshare_pid" 2>/dev/null; do
  sleep 1 &
  wait $! || true
done
sandbox_die "the panel or the sandbox ended on its own"
