#!/usr/bin/env bash
# Installs what is missing, builds the Release tree, installs the service and runs it in the
# foreground (Ctrl-C stops it). Without root rights everything lives under a root in the user's own
# folders: VELMORA_ROOT (default $HOME/.local/share/velmora-root).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build/release" Release -DVELMORA_BUILD_TESTS=OFF
if [ "$(id -u)" -ne 0 ] && [ -z "${VELMORA_ROOT:-}" ]; then
  export VELMORA_ROOT="$HOME/.local/share/velmora-root"
fi
if [ -n "${VELMORA_ROOT:-}" ]; then mkdir -p "$VELMORA_ROOT"; echo "Velmora root: $VELMORA_ROOT"; fi
kerndale="$here/build/release/service/kerndale"
"$kerndale" /install /silent
echo "Starting the font management service in the foreground (Ctrl-C stops it)."
exec "$kerndale" /foreground
