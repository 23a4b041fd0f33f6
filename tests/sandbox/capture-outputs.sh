#!/bin/sh
# Usage: tests/sandbox/capture-outputs.sh [OUT_DIR]
#
# Captures what the real vpncmd prints for every command the panel sends,
# run the way the panel runs it: "vpncmd 127.0.0.1:5555 /SERVER
# /PASSWORD:{password}" with the command script on standard input (its lines
# joined by line feeds plus one final line feed). Each capture NAME gives
# OUT_DIR/NAME.stdin (the script as sent), NAME.stdout, NAME.stderr and
# NAME.code (the exit code; -1 when the run outlived the time limit and was
# killed, as the panel's runner reports it). The list of captures in
# OUT_DIR/README.md, between its capture markers, is written anew.
# OUT_DIR defaults to tests/fixtures/vpncmd. Runs itself in a fresh sandbox
# (run-in-sandbox.sh); needs root.
set -eu

scripts=$(cd "$(dirname "$0")" && pwd)

if [ "${TARNWICK_SANDBOX:-}" != 1 ]; then
  out=${1:-$scripts/../fixtures/vpncmd}
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  exec "$scripts/run-in-sandbox.sh" sh "$0" "$out"
fi

# shellcheck source=common.sh
. "$scripts/common.sh"
out=$1
# Runs that would wait for ever (a refused password, a prompt at the end of
# input) are killed after this many seconds.
TIME_LIMIT=5
ADMIN_PASSWORD=adminpw1
index=$(mktemp)
trap 'rm -f "$index"' EXIT

# capture NAME PASSWORD LINE... : one run of the tool against $address with
# the script LINE...; an empty LINE stands for an empty script line.
address=$SERVER_ADDRESS
capture() {
  name=$1
  password=$2
  shift 2
  printf '%s\n' "$@" >"$out/$name.stdin"
  start=$(date +%s%N)
  code=0
  timeout $TIME_LIMIT "$VPNCMD" "$address" /SERVER "/PASSWORD:$password" \
    <"$out/$name.stdin" >"$out/$name.stdout" 2>"$out/$name.stderr" || code=$?
  [ $code != 124 ] || code=-1
  echo "$code" >"$out/$name.code"
  ms=$((($(date +%s%N) - start) / 1000000))
  script=$(sed 's/$/⏎/' "$out/$name.stdin" | tr -d '\n' | sed 's/|/\\|/g')
  # shellcheck disable=SC2016 # Markdown code spans
  printf '| `%s` | `%s` | `%s` | `%s` | %s | %s |\n' "$name" "$address" "/PASSWORD:$password" "$script" "$code" "$ms" >>"$index"
  printf '%-40s code %3s  %5s ms\n' "$name" "$code" "$ms" >&2
}

# run PASSWORD LINE... : a preparing run whose output is not kept.
run() {
  password=$1
  shift
  printf '%s\n' "$@" | timeout -s KILL $TIME_LIMIT "$VPNCMD" "$SERVER_ADDRESS" /SERVER "/PASSWORD:$password" >/dev/null 2>&1
}

# Waits, bounded, until the output of the script LINE... contains TEXT.
wait_for() {
  text=$1
  shift
  i=0
  until printf '%s\n' "$@" | timeout -s KILL $TIME_LIMIT "$VPNCMD" "$SERVER_ADDRESS" /SERVER \
    "/PASSWORD:$ADMIN_PASSWORD" 2>&1 | grep -q "$text"; do
    i=$((i + 1))
    [ $i -lt 60 ] || sandbox_die "gave up waiting for \"$text\""
    sleep 0.5
  done
}

P=$ADMIN_PASSWORD

# Sign-in and the administrator password, from a fresh server.
capture server_info_get_fresh "" "ServerInfoGet"
capture server_password_set "" "ServerPasswordSet $P"
capture server_info_get "$P" "ServerInfoGet"
capture server_info_get_wrong_password wrongpw "ServerInfoGet"
capture server_info_get_empty_password_while_set "" "ServerInfoGet"
capture server_password_set_wrong_password wrongpw "ServerPasswordSet otherpw"
capture server_status_get "$P" "ServerStatusGet"
capture unknown_command "$P" "NoSuchCommand"
address=127.0.0.1:5556
capture connection_refused "$P" "ServerInfoGet"
address=$SERVER_ADDRESS

# Hubs: DEFAULT is there from the start.
capture hub_create_with_password "$P" "HubCreate HUB2 /PASSWORD:hubpw2" ""
capture hub_create_empty_password "$P" "HubCreate HUB3 /PASSWORD:" ""
capture hub_create_without_password "$P" "HubCreate HUB4" ""
capture hub_create_existing "$P" "HubCreate HUB2 /PASSWORD:hubpw2" ""
capture hub_offline "$P" "Hub HUB3" "Offline"
capture hub_offline_already_offline "$P" "Hub HUB3" "Offline"
capture hub_list "$P" "HubList"
capture hub_online "$P" "Hub HUB3" "Online"
capture hub_select_missing "$P" "Hub NOHUB" "Online"
capture failure_then_success "$P" "HubDelete NOHUB" "HubList"
capture set_hub_password "$P" "Hub HUB2" "SetHubPassword hubpw2b"
capture hub_delete "$P" "HubDelete HUB3"
capture hub_delete_missing "$P" "HubDelete HUB3"
run "$P" "HubDelete HUB4" || true

# Users of HUB2, the cascade's destination.
capture user_create "$P" "Hub HUB2" "UserCreate user1 /GROUP:none /REALNAME:none /NOTE:none"
capture user_password_set "$P" "Hub HUB2" "UserPasswordSet user1 /PASSWORD:userpw1"
run "$P" "Hub HUB2" "UserCreate user2 /GROUP:none /REALNAME:none /NOTE:none"
run "$P" "Hub HUB2" "UserPasswordSet user2 /PASSWORD:userpw2"
capture user_create_existing "$P" "Hub HUB2" "UserCreate user1 /GROUP:none /REALNAME:none /NOTE:none"
capture user_password_set_missing "$P" "Hub HUB2" "UserPasswordSet nouser /PASSWORD:x"
capture user_list "$P" "Hub HUB2" "UserList"
capture user_list_empty "$P" "Hub DEFAULT" "UserList"
capture session_list_empty "$P" "Hub HUB2" "SessionList"

# A cascade from DEFAULT to HUB2 of this same server, port 443.
capture cascade_list_empty "$P" "Hub DEFAULT" "CascadeList"
capture cascade_create "$P" "Hub DEFAULT" "CascadeCreate link1 /SERVER:127.0.0.1:443 /HUB:HUB2 /USERNAME:user1" ""
capture cascade_create_existing "$P" "Hub DEFAULT" "CascadeCreate link1 /SERVER:127.0.0.1:443 /HUB:HUB2 /USERNAME:user1" ""
capture cascade_password_set "$P" "Hub DEFAULT" "CascadePasswordSet link1 /PASSWORD:userpw1 /TYPE:standard" ""
capture cascade_list_offline "$P" "Hub DEFAULT" "CascadeList"
capture cascade_get_offline "$P" "Hub DEFAULT" "CascadeGet link1"
capture cascade_online "$P" "Hub DEFAULT" "CascadeOnline link1"
wait_for "Online (Established)" "Hub DEFAULT" "CascadeList"
capture cascade_list_online "$P" "Hub DEFAULT" "CascadeList"
capture cascade_get_online "$P" "Hub DEFAULT" "CascadeGet link1"
capture session_list "$P" "Hub HUB2" "SessionList"
capture session_list_cascade_side "$P" "Hub DEFAULT" "SessionList"
capture hub_list_with_sessions "$P" "HubList"
capture server_status_get_with_sessions "$P" "ServerStatusGet"
capture cascade_offline "$P" "Hub DEFAULT" "CascadeOffline link1"
capture cascade_edit "$P" "Hub DEFAULT" "CascadeSet link1 /SERVER:127.0.0.1:992 /HUB:HUB2" \
  "CascadeUsernameSet link1 /USERNAME:user2" "CascadePasswordSet link1 /PASSWORD:userpw2 /TYPE:standard" ""
capture cascade_get_edited "$P" "Hub DEFAULT" "CascadeGet link1"
# A cascade whose password the destination refuses keeps retrying.
run "$P" "Hub DEFAULT" "CascadeCreate link2 /SERVER:127.0.0.1:443 /HUB:HUB2 /USERNAME:user1" ""
run "$P" "Hub DEFAULT" "CascadePasswordSet link2 /PASSWORD:wrongpw /TYPE:standard" ""
run "$P" "Hub DEFAULT" "CascadeOnline link2"
# And one whose destination does not answer.
run "$P" "Hub DEFAULT" "CascadeCreate link3 /SERVER:127.0.0.1:5556 /HUB:HUB2 /USERNAME:user1" ""
run "$P" "Hub DEFAULT" "CascadePasswordSet link3 /PASSWORD:userpw1 /TYPE:standard" ""
capture cascade_online_then_list "$P" "Hub DEFAULT" "CascadeOnline link3" "CascadeList"
sleep 3
capture cascade_list_failing "$P" "Hub DEFAULT" "CascadeList"
capture cascade_get_failing "$P" "Hub DEFAULT" "CascadeGet link2"
run "$P" "Hub DEFAULT" "CascadeDelete link2"
run "$P" "Hub DEFAULT" "CascadeDelete link3"
capture cascade_get_missing "$P" "Hub DEFAULT" "CascadeGet nolink"
capture cascade_online_missing "$P" "Hub DEFAULT" "CascadeOnline nolink"
capture cascade_offline_missing "$P" "Hub DEFAULT" "CascadeOffline nolink"
capture cascade_delete "$P" "Hub DEFAULT" "CascadeDelete link1"
capture cascade_delete_missing "$P" "Hub DEFAULT" "CascadeDelete link1"

capture user_delete "$P" "Hub HUB2" "UserDelete user2"
capture user_delete_missing "$P" "Hub HUB2" "UserDelete user2"

# A group member turned off and on again: no policy of its own, the one that
# turning it off gives it, and that one removed. Then the failures a missing
# group or log file meets.
run "$P" "Hub HUB2" "GroupCreate staff /REALNAME:none /NOTE:none" \
  "GroupPolicySet staff /NAME:MaxConnection /VALUE:2" \
  "UserCreate user3 /GROUP:staff /REALNAME:none /NOTE:none"
capture user_get_in_group "$P" "Hub HUB2" "UserGet user3"
capture user_policy_set_access_no "$P" "Hub HUB2" "UserPolicySet user3 /NAME:Access /VALUE:no"
capture user_get_turned_off "$P" "Hub HUB2" "UserGet user3"
capture user_policy_remove "$P" "Hub HUB2" "UserPolicyRemove user3"
capture group_join_missing_group "$P" "Hub HUB2" "GroupJoin nogroup /USERNAME:user3"
capture log_file_get_missing "$P" "LogFileGet server_log/vpn_20000101.log /SAVEPATH:download.log"

# VPN Azure and dynamic DNS; the sandbox has no way out, so nothing is reached.
capture vpn_azure_get_status "$P" "VpnAzureGetStatus"
capture vpn_azure_set_enable_yes "$P" "VpnAzureSetEnable yes"
capture vpn_azure_get_status_enabled "$P" "VpnAzureGetStatus"
capture vpn_azure_set_enable_no "$P" "VpnAzureSetEnable no"
capture dynamic_dns_get_status "$P" "DynamicDnsGetStatus"
capture dynamic_dns_set_hostname "$P" "DynamicDnsSetHostname tarnwicktest"
capture dynamic_dns_set_hostname_empty "$P" "DynamicDnsSetHostname "

# Local bridges, on a veth pair that lives only in the sandbox.
ip link add veth-tw0 type veth peer name veth-tw1
ip link set veth-tw0 up
ip link set veth-tw1 up
capture bridge_list_empty "$P" "BridgeList"
capture bridge_device_list "$P" "BridgeDeviceList"
capture bridge_create "$P" 'BridgeCreate HUB2 /DEVICE:"veth-tw0" /TAP:no'
capture bridge_list "$P" "BridgeList"
capture bridge_delete "$P" 'BridgeDelete HUB2 /DEVICE:"veth-tw0"'
capture bridge_delete_missing "$P" 'BridgeDelete HUB2 /DEVICE:"veth-tw0"'
ip link del veth-tw0

# Names and texts that look like a table's own parts: a header's words, rules.
run "$P" "HubCreate Items /PASSWORD:" ""
run "$P" "HubCreate Item /PASSWORD:" ""
run "$P" "HubCreate a---b /PASSWORD:" ""
capture hub_list_awkward_names "$P" "HubList"
run "$P" "Hub Items" "UserCreate alice /GROUP:none /REALNAME:Alice /NOTE:none"
run "$P" "Hub Items" "UserCreate Item /GROUP:none /REALNAME:none /NOTE:Item"
run "$P" "Hub Items" 'UserCreate Itembot /GROUP:none /REALNAME:"Item --- Bot" /NOTE:"--- | Item|Value"'
run "$P" "Hub Items" 'UserCreate a---b /GROUP:none /REALNAME:"---" /NOTE:"-----+-----"'
capture user_list_awkward_names "$P" "Hub Items" "UserList"
capture user_get_awkward_names "$P" "Hub Items" "UserGet Itembot"
run "$P" "HubDelete Items"
run "$P" "HubDelete Item"
run "$P" "HubDelete a---b"

# The README's list of captures, between its markers.
readme=$out/README.md
if [ -f "$readme" ] && grep -q '^<!-- captures:begin -->$' "$readme"; then
  {
    sed '/^<!-- captures:begin -->$/q' "$readme"
    echo "| capture | address | password argument | script on standard input (⏎ = line feed) | exit code | ms |"
    echo "|---|---|---|---|---|---|"
    cat "$index"
    sed -n '/^<!-- captures:end -->$/,$p' "$readme"
  } >"$readme.new"
  mv "$readme.new" "$readme"
fi
