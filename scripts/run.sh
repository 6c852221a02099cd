#!/usr/bin/env bash
# Installs what is missing, builds the Release tree, installs and starts the service, then opens
# Typara; the service stops when Typara ends. Without a display (and without
# QT_QPA_PLATFORM=offscreen) it says so and runs the service in the foreground (Ctrl-C stops it).
# Without root rights everything lives under a root in the user's own folders: VELMORA_ROOT
# (default $HOME/.local/share/velmora-root).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build/release" Release -DVELMORA_BUILD_TESTS=OFF
if [ "$(id -u)" -ne 0 ] && [ -z "${VELMORA_ROOT:-}" ]; then
  export VELMORA_ROOT="$HOME/.local/share/velmora-root"
fi
if [ -n "${VELMORA_ROOT:-}" ]; then mkdir -p "$VELMORA_ROOT"; echo "Velmora root: $VELMORA_ROOT"; fi
kerndale="$here/build/release/service/kerndale"
typara="$here/build/release/bin/typara"
"$kerndale" /install /silent
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [[ "${QT_QPA_PLATFORM:-}" != offscreen* ]]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set, nor QT_QPA_PLATFORM=offscreen): Typara is not started."
  echo "Starting the font management service in the foreground (Ctrl-C stops it)."
  exec "$kerndale" /foreground
fi
"$kerndale" /status >/dev/null 2>&1 || "$kerndale" /start
trap '"$kerndale" /stop >/dev/null 2>&1 || true' EXIT
echo "Starting Typara (closing it stops the service)."
"$typara" "$@"
