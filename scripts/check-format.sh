#!/bin/sh
# Usage: scripts/check-format.sh
#
# Fails when a file is not in the project's format: the C++ of src/, tests/,
# fuzz/ and bench/ against .clang-format, the front-end (web/js, web/css) and
# the Node tests against .prettierrc.json. Changes nothing; to reformat, run
# clang-format -i or prettier --write over the files it names. Prettier is
# the version pinned in tests/browser (tests/browser/install.sh brings it).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

status=0

find src tests fuzz bench -name node_modules -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run -Werror || status=1

prettier=tests/browser/node_modules/.bin/prettier
if ! [ -x "$prettier" ]; then
  echo "check-format: prettier is missing (run tests/browser/install.sh)" >&2
  exit 1
fi
"$prettier" --check --log-level warn web/js web/css tests/web tests/browser/panel.test.mjs || status=1

exit $status
