#!/bin/sh
# Usage: scripts/check-format.sh [--fix]
#
# Fails when a file is not in the project's format: the C++ of src/, tests/,
# fuzz/ and bench/ against .clang-format, the front-end (web/js, web/css) and
# the Node tests against .prettierrc.json. Changes nothing; with --fix it
# reformats those files in place instead (make format). Prettier is the
# version pinned in tests/browser (tests/browser/install.sh brings it).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = --fix ]; then
  clang_format="-i"
  prettier_mode="--write"
else
  clang_format="--dry-run -Werror"
  prettier_mode="--check"
fi

status=0

# shellcheck disable=SC2086 # the mode is one or two options
find src tests fuzz bench -name node_modules -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print0 |
  xargs -0 clang-format $clang_format || status=1

prettier=tests/browser/node_modules/.bin/prettier
if ! [ -x "$prettier" ]; then
  echo "check-format: prettier is missing (run tests/browser/install.sh)" >&2
  exit 1
fi
"$prettier" "$prettier_mode" --log-level warn web/js web/css tests/web tests/browser/panel.test.mjs || status=1

exit $status
