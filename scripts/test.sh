#!/usr/bin/env bash
# Installs what is missing, builds the Debug tree and runs every test. Extra arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build/debug" Debug
cd "$here/build/debug"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
