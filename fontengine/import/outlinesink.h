#pragma once
// Receives the outlines the CFF and CFF2 interpreters draw into one layer's outline: each contour
// becomes a cubic path, each accented-character component a composite member whose glyph is
// connected once every glyph is read.
#include <span>

#include "fontengine/container/outlinebase.h"
#include "fontengine/tables/cffdatatypes.h"

namespace vm::fe {

class TOutlineSink final : public ICFFOutlineSink {
 public:
  explicit TOutlineSink(TOutlineBase& aOutline) : fOutline(aOutline) {}
  void AddContour(std::span<const TCFFPoint> aPoints) override {
    if (aPoints.empty()) return;
    TContour& c = fOutline.Elements().AddPath(bcCubicCFF).Contour();
    for (const TCFFPoint& p : aPoints) c.AddNewCoordinatePoint({p.X, p.Y}, p.OnCurve);
  }
  void AddComponent(int32_t aGlyphIndex, int32_t aOffsetX, int32_t aOffsetY) override {
    TCompositeMember& m = fOutline.Elements().AddComponent().Component();
    m.GlyphIndexOrg = static_cast<uint16_t>(aGlyphIndex);
    m.offsetX = aOffsetX;
    m.offsetY = aOffsetY;
  }

 private:
  TOutlineBase& fOutline;
};

}  // namespace vm::fe
