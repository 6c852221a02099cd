#pragma once
// The metrics of one glyph layer: where the advance box stands (horizontal and vertical offset)
// and how far it reaches (advance width and height), and the side bearings measured from the
// outline's boxes. InitHmtxMetrics records the difference between the 'hmtx' left side bearing
// and the outline's point box as a pending horizontal move that the glyph applies later.
#include <array>
#include <cstdint>
#include <string>

#include "common/streams/stream.h"
#include "fontengine/core/fontdatatypes.h"
#include "fontengine/core/fontenums.h"

namespace vm::fe {

class TOutlineMetrics {
 public:
  double HorizontalOffset = 0, VerticalOffset = 0, AdvanceWidth = 0, AdvanceHeight = 0;
  // The layer's own expression and the target of each side (which expression governs it: the
  // glyph's, the layer's, none), in the order LSB, RSB, AW, TSB, BSB, AH.
  std::array<std::u16string, 6> Expressions;
  std::array<TExpressionTarget, 6> Targets{etValue, etValue, etValue, etValue, etValue, etValue};

  // The project record (little-endian): the horizontal offset, advance width, vertical offset and
  // advance height as Singles, then the six expressions (Int32 count, UTF-16LE) and six target
  // bytes. The loader hands the horizontal offset back for the layer to move its outline to, and
  // reads the expressions only after version 5; a target above etReset raises FontException.
  void SaveToStreamQS14(TStream& aStream) const;
  double LoadFromStreamQS14(TStream& aStream, uint32_t aVersion);
  // hmtx left side bearing minus the point box's left edge, pending until applied.
  double HorDiff = 0;
  // The left side bearing an older project stored beside its advance width.
  double LegacyQS13LSB = 0;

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
  int32_t IntValueAH() const { return Round32(AdvanceHeight); }
  // The vertical box spans VerticalOffset - AdvanceHeight .. VerticalOffset (y up; a box's Bottom is
  // its largest y).
  int32_t IntValueHmxtTSB(const TDoubleRect& aPointBox) const { return Round32(VerticalOffset - aPointBox.Bottom); }
  int32_t IntValueHmxtBSB(const TDoubleRect& aPointBox) const {
    return Round32(aPointBox.Top - (VerticalOffset - AdvanceHeight));
  }

 private:
  static int32_t Round32(double v) { return static_cast<int32_t>(RoundValue(v)); }
};

}  // namespace vm::fe
