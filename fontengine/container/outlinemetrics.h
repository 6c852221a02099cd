#pragma once
// The metrics of one glyph layer: where the advance box stands (horizontal and vertical offset)
// and how far it reaches (advance width and height), and the side bearings measured from the
// outline's boxes. InitHmtxMetrics records the difference between the 'hmtx' left side bearing
// and the outline's point box as a pending horizontal move that the glyph applies later.
#include <cstdint>

#include "fontengine/core/fontdatatypes.h"

namespace vm::fe {

class TOutlineMetrics {
 public:
  double HorizontalOffset = 0, VerticalOffset = 0, AdvanceWidth = 0, AdvanceHeight = 0;
  // hmtx left side bearing minus the point box's left edge, pending until applied.
  double HorDiff = 0;

  void InitAW(double aAdvanceWidth) { AdvanceWidth = aAdvanceWidth; }
  // Both side bearings measured from the ink box: the advance box moves and grows to give them.
  void InitSB(double aLSB, double aRSB, const TDoubleRect& aInkBox) {
    HorizontalOffset = aInkBox.Left - aLSB;
    AdvanceWidth = aInkBox.Right + aRSB - HorizontalOffset;
  }
  void InitHmtxMetrics(double aLSB, double aAW, const TDoubleRect& aPointBox) {
    HorDiff = aLSB - aPointBox.Left;
    InitAW(aAW);
  }
  // Side bearings from the ink box, and the 'hmtx' forms from the point box.
  double ValueLSB(const TDoubleRect& aInkBox) const { return aInkBox.Left - HorizontalOffset; }
  double ValueRSB(const TDoubleRect& aInkBox) const { return HorizontalOffset + AdvanceWidth - aInkBox.Right; }
  int32_t IntValueHmxtLSB(const TDoubleRect& aPointBox) const { return Round32(aPointBox.Left - HorizontalOffset); }
  int32_t IntValueHmxtRSB(const TDoubleRect& aPointBox) const {
    return Round32(HorizontalOffset + AdvanceWidth - aPointBox.Right);
  }
  int32_t IntValueAW() const { return Round32(AdvanceWidth); }

 private:
  static int32_t Round32(double v) { return static_cast<int32_t>(RoundValue(v)); }
};

}  // namespace vm::fe
