#!/usr/bin/env bash
# Installs what is missing, builds the Debug tree and runs every test. Extra arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build/debug" Debug
cd "$here/build/debug"
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@" || status=$?
# The end of the output is what a long run's reader sees first: why each failed test failed.
[ "$status" -eq 0 ] || python3 "$here/scripts/failedtails.py" .
exit "$status"
