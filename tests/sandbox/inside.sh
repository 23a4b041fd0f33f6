#!/bin/sh
# The part of the sandbox that runs inside its fresh network, mount and pid
# namespaces, as the first process of the pid namespace: when it ends, the
# kernel ends every process left in there, the VPN server's included.
# Started only by run-in-sandbox.sh and demo.sh through unshare.
#
#   inside.sh run SANDBOX_DIR CMD [ARGS...]   serve, run CMD, exit with its status
#   inside.sh hold SANDBOX_DIR                serve until SIGTERM
#
# Sets up loopback and the server's state directories, starts the VPN server,
# waits until it answers and stops it again on every way out.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$scripts/common.sh"

mode=$1
root=$2
shift 2

# unshare must have given us namespaces of our own: never serve in the
# machine's network.
[ "$(netns_of)" != "$(cat "$root/host-netns")" ] || sandbox_die "not in a network namespace of its own"
[ "$(mntns_of)" != "$(cat "$root/host-mntns")" ] || sandbox_die "not in a mount namespace of its own"
[ $$ = 1 ] || sandbox_die "not the first process of a pid namespace of its own"
if ip -o link show | grep -qv ': lo:'; then
  sandbox_die "the new network namespace holds more than loopback"
fi
ip link set lo up

# Nothing mounted here may reach the machine's mount table.
mount --make-rprivate /

# A fresh directory over each state place. A place that does not exist (its
# service manager creates it at service start) is made inside a throwaway
# overlay of its parent, which the machine never sees.
for place in $SERVER_STATE_DIRS; do
  name=$(echo "${place#/}" | tr / -)
  mkdir -p "$root/state/$name"
  if [ ! -d "$place" ]; then
    parent=$(dirname "$place")
    pname=$(echo "${parent#/}" | tr / -)
    if ! grep -qs "^$parent\$" "$root/overlaid"; then
      mkdir -p "$root/overlay/$pname/upper" "$root/overlay/$pname/work"
      mount -t overlay "sandbox-$pname" \
        -o "lowerdir=$parent,upperdir=$root/overlay/$pname/upper,workdir=$root/overlay/$pname/work" "$parent"
      echo "$parent" >>"$root/overlaid"
    fi
    mkdir "$place"
  fi
  mount --bind "$root/state/$name" "$place"
done
for place in $OTHER_SERVER_DIRS; do
  [ -d "$place" ] || continue
  mkdir -p "$root/hidden"
  mount --bind "$root/hidden" "$place"
done

# What the systemctl stand-in and the other helpers check before they act.
netns_of >"$root/netns"
mntns_of >"$root/mntns"
echo $$ >"$root/holder-pid"

mkdir -p "$root/bin"
for tool in systemctl fresh-vpnserver; do
  printf '#!/bin/sh\nTARNWICK_SANDBOX_DIR=%s exec sh %s/%s.sh "$@"\n' "$root" "$scripts" "$tool" >"$root/bin/$tool"
  chmod 755 "$root/bin/$tool"
done
: >"$root/systemctl.log"

stopped=""
finish() {
  [ -n "$stopped" ] && return 0
  stopped=1
  server_stop "$root" || true
}
trap 'finish' EXIT
trap 'finish; exit 130' INT
trap 'finish; exit 143' TERM

server_start "$root"

export TARNWICK_SANDBOX=1
export TARNWICK_SANDBOX_DIR="$root"
export TARNWICK_SANDBOX_BIN="$root/bin"
export TARNWICK_SYSTEMCTL_LOG="$root/systemctl.log"
export TARNWICK_VPNSERVER="$VPNSERVER"
export TARNWICK_VPNCMD="$VPNCMD"
export TARNWICK_VPNSERVER_CONFIG=/var/lib/softether/vpn_server.config
# First on PATH, so that nothing run in here can reach the machine's own
# service manager (which would act on the machine's server) by mistake.
export PATH="$root/bin:$PATH"

case $mode in
run)
  status=0
  "$@" || status=$?
  finish
  exit $status
  ;;
hold)
  : >"$root/ready"
  # Sleep in short pieces so that SIGTERM is acted on at once.
  while :; do
    sleep 1 &
    wait $! || true
  done
  ;;
*) sandbox_die "unknown mode $mode" ;;
esac
