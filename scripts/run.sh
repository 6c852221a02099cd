#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and runs the system.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build/release" Release
echo
echo "Velmora is built in $here/build/release."
echo "The service does not exist yet: so far the run-time foundation and the platform layer are built"
echo "and tested (scripts/test.sh). The service will be installed and started here once it exists."
