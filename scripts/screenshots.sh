#!/usr/bin/env bash
# screenshots.sh [BUILD_DIR]: builds the tree (Debug, build/debug unless told otherwise) and runs the
# screenshot tests, which render every window offscreen at 100% and 200% in a light and a dark
# palette into build/screenshots/NAME@1x.png, NAME@2x.png, NAME-dark@1x.png and NAME-dark@2x.png,
# and fail a window whose texts do not fit. The preview panels are shot with colour fonts too
# (ZoomFrameSvgColour, SampleFrameSvgColour, ZoomFrameColrColour, SampleFrameColrColour: fonts that
# fontTools makes, so /usr/bin/python3 needs fontTools).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$here/build/debug}"
bash "$here/scripts/build.sh" "$dir" Debug
export VELMORA_SCREENSHOT_DIR="$here/build/screenshots"
mkdir -p "$VELMORA_SCREENSHOT_DIR"
cd "$dir"
ctest --output-on-failure -L screenshots --parallel 2
echo "Screenshots in $VELMORA_SCREENSHOT_DIR"
