#pragma once
// Scroll and track bar helpers. A scroll bar is set as a range of units aMin..aMax of which aPage
// are visible at a time, so positions run from aMin to aMax - aPage + 1; aMin 0 with aMax 1 means
// there is nothing to scroll, and the bar shows disabled with range and position 0.
#include <QScrollBar>
#include <QSlider>

namespace vm::app {

// aMin when aPos is below it, else aPos up to aMax - aPage + 1.
int ClampScrollPos(int aMin, int aMax, int aPage, int aPos);

// Sets range, page and steps in one step (the large step at least the small one) and moves the
// position into the new range.
void SetScrollParams(QScrollBar& aBar, int aMin, int aMax, int aPage, int aSmallChange, int aLargeChange);
// The units' maximum and the page as last set (the bar itself holds positions).
int ScrollUnitsMax(const QScrollBar& aBar);
int ScrollPage(const QScrollBar& aBar);
int ScrollLargeChange(const QScrollBar& aBar);
// ClampScrollPos with the bar's own range and page.
int ClampPosition(const QScrollBar& aBar, int aPos);

// aMax becomes aMin when smaller.
void SetTrackRange(QSlider& aBar, int aMin, int aMax);

}  // namespace vm::app
