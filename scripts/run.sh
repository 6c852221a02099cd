#!/usr/bin/env bash
# Installs what is missing, builds the Release tree, puts Typara into the desktop's application menu
# (scripts/install-desktop.sh), then installs and starts the service and opens Typara
# (scripts/launch.sh); the service stops when Typara ends. Without a display (and without
# QT_QPA_PLATFORM=offscreen) it says so and runs the service in the foreground (Ctrl-C stops it).
# Without root rights everything lives under a root in the user's own folders: VELMORA_ROOT
# (default $HOME/.local/share/velmora-root).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build/release" Release -DVELMORA_BUILD_TESTS=OFF
# The menu entry goes where the desktop looks (VELMORA_ROOT's home stand-in when the caller set a
# root of its own) and starts Typara on the same root as this run.
root="${VELMORA_ROOT:-}"
if [ "$(id -u)" -ne 0 ] && [ -z "$root" ]; then root="$HOME/.local/share/velmora-root"; fi
bash "$here/scripts/install-desktop.sh" "$here/build/release" "$root"
exec bash "$here/scripts/launch.sh" --build "$here/build/release" "$@"
