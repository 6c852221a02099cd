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
  // The glyph's points lie side by side in one block of room the first contour takes for all of
  // them, each next contour taking over what is left (as the 'glyf' reader lays them out).
  void AddContours(std::span<const TCFFPoint> aPoints, std::span<const uint32_t> aEnds) override {
    TOutlineElements& elements = fOutline.Elements();
    elements.Reserve(static_cast<int32_t>(aEnds.size()));
    TContour* previous = nullptr;
    size_t first = 0;
    for (const uint32_t end : aEnds) {
      if (end <= first) continue;
      TContour& c = elements.AddPath(bcCubicCFF).Contour();
      if (previous) c.TakePointRoom(*previous);
      else c.ReservePointRoom(static_cast<int32_t>(aPoints.size() - first));
      previous = &c;
      TTrueTypePoint* points = c.AddNewPoints(static_cast<int32_t>(end - first));
      for (size_t i = first; i < end; ++i, ++points) {
        points->Coordinate = {aPoints[i].X, aPoints[i].Y};
        points->OnCurve = aPoints[i].OnCurve;
      }
      first = end;
    }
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
