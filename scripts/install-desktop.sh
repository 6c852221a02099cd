#!/usr/bin/env bash
# install-desktop.sh [BUILD_DIR [ROOT]]: puts Typara into the desktop's application menu, the way a
# program's shortcuts are installed: its desktop entry (applications/velmora-typara.desktop) and
# its icon (icons/hicolor/scalable/apps/velmora-typara.svg) under the XDG data folder, that is
# VELMORA_ROOT's home stand-in (VELMORA_ROOT/home/.local/share) when VELMORA_ROOT is set, else
# $XDG_DATA_HOME (default ~/.local/share). The entry starts Typara from BUILD_DIR (default
# build/release) through scripts/launch.sh, on ROOT (default: VELMORA_ROOT when set) as its root.
# scripts/run.sh runs it; a second run replaces both files.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build/release}" && pwd)"
root="${2:-${VELMORA_ROOT:-}}"
if [ -n "${VELMORA_ROOT:-}" ]; then
  data="$VELMORA_ROOT/home/.local/share"
else
  data="${XDG_DATA_HOME:-$HOME/.local/share}"
fi

# One argument of an Exec line: quoted when it holds anything but plain characters, with the
# characters the quoting reserves escaped; the file format escapes each backslash once more.
exec_arg() {
  local a="$1"
  if [[ "$a" =~ ^[A-Za-z0-9_./=:@%+,-]+$ ]] && [[ "$a" != *%* ]]; then
    printf '%s' "$a"
  else
    a="${a//\\/\\\\}"; a="${a//\"/\\\"}"; a="${a//\`/\\\`}"; a="${a//\$/\\\$}"; a="${a//%/%%}"
    a="${a//\\/\\\\}"
    printf '"%s"' "$a"
  fi
}

launch="$here/scripts/launch.sh"
exec_line=""
if [ -n "$root" ]; then exec_line="env $(exec_arg "VELMORA_ROOT=$root") "; fi
exec_line+="$(exec_arg "$launch") --build $(exec_arg "$build")"

mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
entry="$data/applications/velmora-typara.desktop"
sed -e "s|@EXEC@|$(printf '%s' "$exec_line" | sed 's/[|&\\]/\\&/g')|" \
    -e "s|@TRYEXEC@|$(printf '%s' "$launch" | sed 's/[|&\\]/\\&/g')|" \
    "$here/app/desktop/velmora-typara.desktop.in" > "$entry.tmp"
mv "$entry.tmp" "$entry"
chmod 0644 "$entry"
install -m 0644 "$here/app/desktop/velmora-typara.svg" "$data/icons/hicolor/scalable/apps/velmora-typara.svg"
# The menus read the folder again (where the desktop's tools are installed; nothing is lost without them).
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
echo "Desktop entry: $entry"
