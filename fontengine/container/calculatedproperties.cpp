// Font-wide values derived from the glyphs: the maxima and minima of the outlines and metrics, and
// the font box.
#include <cmath>

#include "fontengine/container/fontcontainer.h"

namespace vm::fe {
namespace {

int32_t RoundToInt(double v) { return static_cast<int32_t>(RoundValue(v)); }

// A strictly greater value replaces the maximum and its glyph.
void Maximum(int32_t aValue, int32_t aGlyph, int32_t& aMax, int32_t& aIndex) {
  if (aValue > aMax) aMax = aValue, aIndex = aGlyph;
}

// The first value, or a strictly smaller (aSmaller) or greater one, replaces the extreme.
void Extreme(int32_t aValue, int32_t aGlyph, bool aSmaller, int32_t& aExtreme, int32_t& aIndex) {
  if (aIndex < 0 || (aSmaller ? aValue < aExtreme : aValue > aExtreme)) aExtreme = aValue, aIndex = aGlyph;
}

}  // namespace

TCalculatedProperties TFontContainer::CalcCalculatedProperties(const TBaseLayer& aLayer) {
  TCalculatedProperties p;
  p.Init();
  int64_t widthSum = 0, widthCount = 0;
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    std::unique_ptr<TLayerInstance> instance = Glyph(i).Layers().InstanceNeededEx(aLayer);
    TGlyphLayerNew& layer = instance->Layer();
    TOutlineBase& o = layer.Outline();
    const TOutlineMetrics& m = layer.Metrics();
    const int32_t points = o.NumberOfPoints();
    p.TotalPoints += points;
    Maximum(points, i, p.MaxPoints, p.MaxPointsIndex);
    Maximum(o.NumberOfContours(), i, p.MaxContours, p.MaxContoursIndex);
    Maximum(o.NumberOfCompositePoints(), i, p.MaxCompositePoints, p.MaxCompositePointsIndex);
    Maximum(o.NumberOfCompositeContours(), i, p.MaxCompositeContours, p.MaxCompositeContoursIndex);
    Maximum(o.NumberOfComponentsElements(), i, p.MaxComponentElements, p.MaxComponentElementsIndex);
    Maximum(o.NumberOfComponentDepth(), i, p.MaxComponentDepth, p.MaxComponentDepthIndex);
    Maximum(o.SizeOfInstructions(), i, p.MaxSizeOfInstructions, p.MaxSizeOfInstructionsIndex);

    const int32_t width = m.IntValueAW();
    if (width > 0) widthSum += width, ++widthCount;
    Maximum(width, i, p.AdvanceWidthMax, p.AdvanceWidthMaxIndex);
    const TDoubleRect& box = o.BoundingBox();
    if (o.HasOutlines()) {
      const int32_t lsb = m.IntValueHmxtLSB(box);
      Extreme(lsb, i, true, p.MinLeftSideBearing, p.MinLeftSideBearingIndex);
      Extreme(m.IntValueHmxtRSB(box), i, true, p.MinRightSideBearing, p.MinRightSideBearingIndex);
      Extreme(lsb + RoundToInt(box.Right - box.Left), i, false, p.MaxXExtent, p.MaxXExtentIndex);
    }
    Maximum(m.IntValueAH(), i, p.AdvanceHeightMax, p.AdvanceHeightMaxIndex);
    const int32_t tsb = m.IntValueHmxtTSB(box);
    Extreme(tsb, i, true, p.MinTopSideBearing, p.MinTopSideBearingIndex);
    Extreme(m.IntValueHmxtBSB(box), i, true, p.MinBottomSideBearing, p.MinBottomSideBearingIndex);
    Extreme(tsb + RoundToInt(box.Bottom - box.Top), i, false, p.MaxYExtent, p.MaxYExtentIndex);
  }
  GetMinMaxIndexValues(p.FirstCharacter, p.LastCharacter, p.FirstCharacterIndex, p.LastCharacterIndex);
  p.BreakChar = fIsSymbol ? 0xF020 : 0x20;
  if (GlyphIndexByCodepoint(p.BreakChar) < 0) p.BreakChar = 0;
  p.AvgCharWidth = widthCount > 0 ? static_cast<int32_t>(widthSum / widthCount) : 0;
  // A monospaced font (PANOSE proportion 9) whose "a" is narrower than 0.7 of the average takes
  // the width of "a".
  TGlyphContainer* a = nullptr;
  if (const TVarInstance* instance = GetDefaultVarInstance();
      instance && instance->Panose.Proportion == 9 && GlyphByCodepoint(0x61, a)) {
    const int32_t width = a->Metrics().IntValueAW();
    if (p.AvgCharWidth * 0.7 > width) p.AvgCharWidth = width;
  }
  p.BoundingBoxInfo = CalculateFontBoundingBox(aLayer);
  return p;
}

TBoundingBoxInfo TFontContainer::CalculateFontBoundingBox(const TBaseLayer& aLayer) {
  TBoundingBoxInfo info;
  info.Init();
  bool first = true;
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    std::unique_ptr<TLayerInstance> instance = Glyph(i).Layers().InstanceNeededEx(aLayer);
    TOutlineBase& o = instance->Layer().Outline();
    if (!o.HasOutlines()) continue;
    const TDoubleRect box = o.BoundingBox();
    TDoubleRect& b = info.BoundingBox;
    if (first) {
      b = box;
      info.xMinIndex = info.xMaxIndex = info.yMinIndex = info.yMaxIndex = i;
      first = false;
      continue;
    }
    if (box.Left < b.Left) b.Left = box.Left, info.xMinIndex = i;
    if (box.Right > b.Right) b.Right = box.Right, info.xMaxIndex = i;
    if (box.Top < b.Top) b.Top = box.Top, info.yMinIndex = i;
    if (box.Bottom > b.Bottom) b.Bottom = box.Bottom, info.yMaxIndex = i;
  }
  return info;
}

}  // namespace vm::fe
