#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 zlib1g-dev libpcre2-dev unzip
  fonts-dejavu fonts-dejavu-core fonts-liberation fonts-liberation2 fonts-noto-core fonts-urw-base35 fonts-noto-cjk fonts-noto-color-emoji
  fontconfig python3-fonttools python3-shapely fonts-inter-variable libharfbuzz-bin libharfbuzz-dev unicode-data libfreetype-dev
  qt6-base-dev libcurl4-openssl-dev libexpat1-dev libxml2-utils openssl libsystemd-dev dbus-daemon libssl-dev libfontconfig-dev
  # Unicode case folding of searched texts.
  libicu-dev
  # The RTF writer's checks read its documents back as text.
  unrtf
  # The libFuzzer build (scripts/fuzz.sh): clang, and its runtime with libFuzzer and the sanitizers.
  clang libclang-rt-14-dev
  # Printed pages checked by the tests: pdfinfo, pdftotext, pdffonts, pdftoppm; images read with PIL.
  poppler-utils python3-pil
  # The exports' and the launcher's checks: HTML validation and desktop associations.
  xdg-utils shared-mime-info
  # Typara's desktop entry in the application menu, checked by the install test.
  desktop-file-utils
  # SVG glyph documents drawn by the engine's Qt canvas.
  qt6-svg-dev
  # Typing a character into another program on an X desktop (its headers; the libraries are
  # loaded at run time), and the X server of the tests that do so.
  libx11-dev libxtst-dev xvfb
  # A window manager on the tests' X server, so that windows are framed, placed and restored
  # as on a desktop.
  openbox
  # Raising and clicking another program's window as a user does, in the tests of Dalewright
  # beside Typara's error report.
  xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
