#!/usr/bin/env bash
# launch.sh [--build BUILD_DIR] [TYPARA ARGUMENTS...]: installs the font management service where
# it is missing, starts it unless it runs, then runs Typara from BUILD_DIR (default build/release);
# the service stops when Typara ends. Without a display (no DISPLAY or WAYLAND_DISPLAY, and
# QT_QPA_PLATFORM not offscreen) it says so and runs the service in the foreground instead (Ctrl-C
# stops it). scripts/run.sh builds the tree and then runs this; the desktop entry runs it too.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/release"
if [ "${1:-}" = "--build" ]; then build="$2"; shift 2; fi
if [ "$(id -u)" -ne 0 ] && [ -z "${VELMORA_ROOT:-}" ]; then
  export VELMORA_ROOT="$HOME/.local/share/velmora-root"
fi
if [ -n "${VELMORA_ROOT:-}" ]; then mkdir -p "$VELMORA_ROOT"; echo "Velmora root: $VELMORA_ROOT"; fi
kerndale="$build/service/kerndale"
typara="$build/bin/typara"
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
