#!/usr/bin/env bash
# launch.sh [--build BUILD_DIR] [TYPARA ARGUMENTS...]: installs the font management service where
# it is missing, starts it unless it runs, starts the session proxy Ferrywick, then
# runs Typara from BUILD_DIR (default build/release); the proxy and the service stop
# when Typara ends. Without a display (no DISPLAY or WAYLAND_DISPLAY, and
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
ferrywick="$build/bin/ferrywick"
"$kerndale" /install /silent
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [[ "${QT_QPA_PLATFORM:-}" != offscreen* ]]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set, nor QT_QPA_PLATFORM=offscreen): Typara is not started."
  echo "Starting the font management service in the foreground (Ctrl-C stops it)."
  exec "$kerndale" /foreground
fi
"$kerndale" /status >/dev/null 2>&1 || "$kerndale" /start
# The session proxy keeps a client of this session connected to the service; it runs beside
# Typara and ends with it.
"$ferrywick" </dev/null >/dev/null 2>&1 &
proxy=$!
stop() {
  kill -TERM "$proxy" 2>/dev/null && wait "$proxy" 2>/dev/null || true
  "$kerndale" /stop >/dev/null 2>&1 || true
}
trap stop EXIT
echo "Starting Typara (closing it stops the proxy and the service)."
"$typara" "$@"
