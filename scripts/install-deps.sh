#!/bin/sh
# Installs the Debian packages the project needs; does nothing when all are
# present. Run as root (make test and make demo call it).
set -eu

PACKAGES="cmake g++ make pkg-config libboost1.81-dev nlohmann-json3-dev libssl-dev libgtest-dev libgmock-dev
  softether-vpnserver softether-vpncmd iproute2 util-linux clang-format clang-tidy shellcheck
  libqrencode-dev libzip-dev openvpn iputils-ping"
# Node.js and npm, for the front-end's checks and the browser tests, unless a
# machine has them already (perhaps from packages of other names).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES="$PACKAGES nodejs npm"
fi

who=install-deps
# shellcheck source=missing-packages.sh
. "$(dirname "$0")/missing-packages.sh"
# shellcheck disable=SC2086 # package names, one word each
missing_packages $PACKAGES
[ -z "$missing" ] && exit 0

# The VPN server package would start the service in the machine's own
# network; it only ever runs inside the test sandbox, so forbid service starts.
guard=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  guard=1
fi
apt-get update -q
# shellcheck disable=SC2086 # package names, one word each
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
[ -n "$guard" ] && rm -f /usr/sbin/policy-rc.d
# Should the package have started a server anyway, stop it.
if pgrep -x vpnserver >/dev/null 2>&1; then
  /usr/libexec/softether/vpnserver/vpnserver stop >/dev/null 2>&1 || true
  systemctl disable --now softether-vpnserver >/dev/null 2>&1 || true
fi
exit 0
