# shellcheck shell=sh disable=SC2034 # the settings are read by the scripts that source this
# Shared by the sandbox scripts (sourced, POSIX sh). The VPN server tries to
# reach the internet, so it only ever runs in a network namespace of its own
# that holds nothing but loopback, and it keeps its state in fresh temporary
# directories bound over its own places inside a private mount namespace.

VPNSERVER=/usr/libexec/softether/vpnserver/vpnserver
VPNCMD=/usr/libexec/softether/vpncmd/vpncmd
SERVER_ADDRESS=127.0.0.1:5555
# Where the packaged server keeps its configuration, run files and logs.
SERVER_STATE_DIRS="/var/lib/softether /run/softether /var/log/softether"
# Where a server installed by hand keeps its configuration, which the panel's
# factory reset also deletes: hidden behind an empty directory in the
# sandbox when it exists.
OTHER_SERVER_DIRS="/usr/local/vpnserver"

# Bounds of the waits for the server to answer after its start and for its
# processes to end after its stop.
READY_WAIT_SECONDS=30
STOP_WAIT_TENTHS=100

sandbox_log() { echo "sandbox: $*" >&2; }
sandbox_die() {
  sandbox_log "$*"
  exit 1
}

# The network namespace of process $1 (default: this shell), as "net:[inode]".
netns_of() { readlink "/proc/${1:-self}/ns/net" 2>/dev/null; }

# The mount namespace of process $1 (default: this shell), as "mnt:[inode]".
mntns_of() { readlink "/proc/${1:-self}/ns/mnt" 2>/dev/null; }

# The pid namespace of process $1 (default: this shell), as "pid:[inode]".
pidns_of() { readlink "/proc/${1:-self}/ns/pid" 2>/dev/null; }

# True when process $1 (default: this shell) is in the network and mount
# namespaces recorded in the sandbox directory $2.
in_sandbox_namespaces() {
  [ -s "$2/netns" ] && [ -s "$2/mntns" ] &&
    [ "$(netns_of "$1")" = "$(cat "$2/netns")" ] && [ "$(mntns_of "$1")" = "$(cat "$2/mntns")" ]
}

# Fails unless this process is in the sandbox's namespaces (sandbox
# directory $1); every start, stop and wipe of the server checks this first.
require_sandbox_namespaces() {
  in_sandbox_namespaces self "$1" || sandbox_die "refusing to act outside the sandbox namespaces"
}

# A pid, valid in this process's view of /proc, of the process that holds the
# sandbox's namespaces: 1 inside its pid namespace, the pid that demo.sh
# recorded outside it. Fails when neither leads into the sandbox.
sandbox_holder_pid() {
  for f in holder-pid holder-host-pid; do
    [ -s "$1/$f" ] || continue
    p=$(cat "$1/$f")
    if in_sandbox_namespaces "$p" "$1"; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# Re-runs the calling script inside the sandbox's namespaces (sandbox
# directory $1, then the script and its arguments) unless it runs there
# already, in which case it returns.
enter_sandbox() {
  root=$1
  shift
  in_sandbox_namespaces self "$root" && return 0
  holder=$(sandbox_holder_pid "$root") || sandbox_die "the sandbox in $root is gone"
  exec nsenter "--target=$holder" --net --mount --pid -- sh "$@"
}

# Pids of the processes in network namespace $1 ("net:[inode]").
pids_in_netns() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$1" ] && echo "${p#/proc/}"
  done
  return 0
}

# Ends every process left in network namespace $1: TERM, then KILL after a
# bounded wait. Refuses this shell's own namespace, so that a mistake can
# never reach the machine's processes.
kill_netns_processes() {
  ns=$1
  [ -n "$ns" ] || return 0
  if [ "$ns" = "$(netns_of)" ]; then
    sandbox_log "not sweeping this shell's own network namespace"
    return 1
  fi
  pids=$(pids_in_netns "$ns")
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  i=0
  while [ -n "$(pids_in_netns "$ns")" ] && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  pids=$(pids_in_netns "$ns")
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  return 0
}

# Pids of running VPN server processes in this network namespace (zombies,
# which hold no socket, excluded).
server_pids() {
  ns=$(netns_of)
  for p in $(pids_in_netns "$ns"); do
    [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$VPNSERVER" ] || continue
    case $(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$p/status" 2>/dev/null) in
    Z | X | "") ;;
    *) echo "$p" ;;
    esac
  done
  return 0
}

# True when the admin port answers: the server accepts the empty password,
# or it refuses it (a password was set earlier), upon which the tool prompts
# "Password: " and, at the end of its input, spins for ever; the time-out
# ends that.
server_answers() {
  rc=0
  out=$(timeout 2 "$VPNCMD" "$SERVER_ADDRESS" /SERVER /PASSWORD: /CMD ServerInfoGet </dev/null 2>&1) || rc=$?
  [ $rc = 0 ] && return 0
  case $out in
  *"Password: "*) return 0 ;;
  *) return 1 ;;
  esac
}

# Starts the server in this network namespace (which must be the sandbox's,
# $1 being the sandbox directory) and waits, bounded, until it answers.
server_start() {
  require_sandbox_namespaces "$1"
  if [ -n "$(server_pids)" ]; then
    sandbox_log "the VPN server is already running"
  else
    timeout 30 "$VPNSERVER" start >/dev/null || {
      sandbox_log "vpnserver start failed"
      return 1
    }
  fi
  deadline=$(($(date +%s) + READY_WAIT_SECONDS))
  until server_answers; do
    if [ "$(date +%s)" -ge $deadline ]; then
      sandbox_log "the VPN server did not answer on $SERVER_ADDRESS within $READY_WAIT_SECONDS s"
      return 1
    fi
    sleep 0.1
  done
}

# Stops the server of this network namespace and waits, bounded, until its
# processes are gone; kills them when they outstay the bound.
server_stop() {
  require_sandbox_namespaces "$1"
  [ -n "$(server_pids)" ] || return 0
  timeout 30 "$VPNSERVER" stop >/dev/null 2>&1 || true
  i=0
  while [ -n "$(server_pids)" ] && [ $i -lt $STOP_WAIT_TENTHS ]; do
    sleep 0.1
    i=$((i + 1))
  done
  pids=$(server_pids)
  if [ -n "$pids" ]; then
    sandbox_log "the VPN server outstayed its stop; killing it"
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
  fi
  return 0
}
