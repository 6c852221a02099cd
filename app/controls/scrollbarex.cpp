/*
 * Maps a range of units with a visible page onto Qt's scroll bar, whose maximum is the last
 * position and not the last unit. SetScrollParams stores the units and the page as dynamic
 * properties on the bar, and ClampPosition reads them back, so it gives useful results only after
 * that call.
 */
#include "app/controls/scrollbarex.h"

#include <algorithm>

namespace vm::app {

namespace {
constexpr const char* kUnitsMax = "vmUnitsMax";
constexpr const char* kPage = "vmPage";
constexpr const char* kLargeChange = "vmLargeChange";
}  // namespace

int ClampScrollPos(int aMin, int aMax, int aPage, int aPos) {
  if (aPos < aMin) return aMin;
  // Units 0..99 with a page of 10 end at position 90, where units 90 to 99 are visible.
  const int last = aMax - aPage + 1;
  return aPos <= last ? aPos : last;
}

void SetScrollParams(QScrollBar& aBar, int aMin, int aMax, int aPage, int aSmallChange, int aLargeChange) {
  aMax = std::max(aMax, aMin);
  aPage = std::min(aPage, aMax);
  const int large = std::max(aLargeChange, aSmallChange);
  aBar.setProperty(kUnitsMax, aMax);
  aBar.setProperty(kPage, aPage);
  aBar.setProperty(kLargeChange, large);
  aBar.setSingleStep(aSmallChange);
  if (aMin == 0 && aMax == 1) {
    // Nothing to scroll.
    aBar.setRange(0, 0);
    aBar.setPageStep(0);
    aBar.setValue(0);
    aBar.setEnabled(false);
    return;
  }
  // Worked out before setRange, which may itself move the bar's value.
  const int position = ClampScrollPos(aMin, aMax, aPage, aBar.value());
  aBar.setEnabled(true);
  // A page of 0 still leaves a page step of 1.
  aBar.setPageStep(std::max(aPage, 1));
  aBar.setRange(aMin, std::max(aMin, aMax - aPage + 1));
  if (aBar.value() != position) aBar.setValue(position);
  aBar.update();
}

int ScrollUnitsMax(const QScrollBar& aBar) { return aBar.property(kUnitsMax).toInt(); }
int ScrollPage(const QScrollBar& aBar) { return aBar.property(kPage).toInt(); }
int ScrollLargeChange(const QScrollBar& aBar) { return aBar.property(kLargeChange).toInt(); }

int ClampPosition(const QScrollBar& aBar, int aPos) {
  return ClampScrollPos(aBar.minimum(), ScrollUnitsMax(aBar), ScrollPage(aBar), aPos);
}

void SetTrackRange(QSlider& aBar, int aMin, int aMax) { aBar.setRange(aMin, std::max(aMin, aMax)); }

}  // namespace vm::app
