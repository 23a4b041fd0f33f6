# shellcheck shell=sh disable=SC2154 # `who` is set by the caller
# Sourced by the install scripts. missing_packages NAME...: sets `missing` to
# the named Debian packages that are not installed (empty when all are), and
# exits 1 saying which when some are missing and this is not root; the
# caller's name for the message is in `who`.
missing_packages() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ] && [ "$(id -u)" != 0 ]; then
    echo "$who: missing packages:$missing (run as root)" >&2
    exit 1
  fi
}
