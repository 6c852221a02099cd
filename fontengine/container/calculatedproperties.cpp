// Font-wide values derived from the glyphs: the maxima and minima of the outlines and metrics, and
// the font box, all measured on the glyphs' points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The glyph's own layer at aLayer, else an instance interpolated there (kept in aInstance): the
// layer TLayerInstance gives, with the master looked up once for the whole font (aMaster, null
// when aLayer is not an enabled master).
TGlyphLayerNew& LayerAt(TGlyphLayers& aLayers, const TBaseLayer& aLayer, const TFontMaster* aMaster,
                        std::unique_ptr<TLayerInstance>& aInstance) {
  if (aMaster)
    if (TGlyphLayerMaster* own = aLayers.FindByMaster(aMaster)) return *own;
  aInstance = aLayers.InstanceNeededEx(aLayer);
  return aInstance->Layer();
}

const TFontMaster* MasterOf(const TBaseLayer& aLayer) {
  return aLayer.Enabled() && aLayer.IsMaster() ? &const_cast<TBaseLayer&>(aLayer).AsMaster() : nullptr;
}

// A glyph's box joins the font box (the first one sets it); each side keeps the glyph giving it.
void JoinBox(const TDoubleRect& aBox, int32_t aGlyph, TBoundingBoxInfo& aInfo) {
  TDoubleRect& b = aInfo.BoundingBox;
  if (aInfo.xMinIndex < 0) {
    b = aBox;
    aInfo.xMinIndex = aInfo.xMaxIndex = aInfo.yMinIndex = aInfo.yMaxIndex = aGlyph;
    return;
  }
  if (aBox.Left < b.Left) b.Left = aBox.Left, aInfo.xMinIndex = aGlyph;
  if (aBox.Right > b.Right) b.Right = aBox.Right, aInfo.xMaxIndex = aGlyph;
  if (aBox.Top < b.Top) b.Top = aBox.Top, aInfo.yMinIndex = aGlyph;
  if (aBox.Bottom > b.Bottom) b.Bottom = aBox.Bottom, aInfo.yMaxIndex = aGlyph;
}

// The composite counts of outlines, with the decomposition of each component glyph's main outline
// worked out once per pass: what TOutlineBase's component walks give as long as no walk reaches a
// limit. Where one could (a cycle, nesting near the depth limit, too many visits) the counts are
// marked inexact and the caller walks that outline as before.
class TCompositeCounts {
 public:
  struct TCounts {
    int64_t Points = 0, Contours = 0;  // of the components, through their glyphs
    int32_t Visits = 0, Depth = 0;
    bool HasOutlines = false;  // the outline's own paths included
    bool Exact = true;
  };
  explicit TCompositeCounts(const TFontContainer& aFont) : fFont(aFont) {}

  TCounts Of(const TOutlineBase& aOutline) { return Of(aOutline, 0); }

 private:
  enum TState : uint8_t { sNone, sBusy, sDone };
  struct TEntry {
    TCounts Counts;
    TState State = sNone;
  };

  TCounts Of(const TOutlineBase& aOutline, int32_t aNesting) {
    TCounts c;
    c.HasOutlines = aOutline.NumberOfContours() > 0;
    for (const TCompositeMember* m : aOutline.Elements().OutlineComponents()) {
      if (!m->Glyph()) {
        c.Depth = std::max(c.Depth, 1);
        continue;
      }
      const TCounts g = OfGlyph(*m, aNesting + 1);  // its own points and contours included
      c.Points += g.Points;
      c.Contours += g.Contours;
      c.Visits += 1 + g.Visits;
      c.Depth = std::max(c.Depth, 1 + g.Depth);
      c.HasOutlines = c.HasOutlines || g.HasOutlines;
      if (!g.Exact || c.Visits > kMaxComponentVisits || c.Depth >= kMaxComponentDepth) {
        c.Exact = false;
        break;
      }
    }
    return c;
  }

  // The member's glyph's main outline, its own points and contours included.
  TCounts OfGlyph(const TCompositeMember& aMember, int32_t aNesting) {
    TCounts inexact;
    inexact.Exact = false;
    TGlyphContainer& glyph = *aMember.Glyph();
    // The index the member stores names its glyph but in fonts past 65536 glyphs.
    const auto holds = [&](int32_t aIndex) {
      return aIndex >= 0 && aIndex < fFont.GlyphCount() && &fFont.Glyph(aIndex) == &glyph;
    };
    int32_t index = aMember.GlyphIndexOrg;
    if (!holds(index)) index = glyph.Index();
    if (aNesting >= kMaxComponentDepth || !holds(index)) return inexact;
    if (fGlyphs.empty()) fGlyphs.resize(static_cast<size_t>(fFont.GlyphCount()));
    if (fGlyphs[static_cast<size_t>(index)].State == sBusy) return inexact;  // a cycle
    if (fGlyphs[static_cast<size_t>(index)].State == sNone) {
      fGlyphs[static_cast<size_t>(index)].State = sBusy;
      const TOutlineBase& main = glyph.MainOutline();
      TCounts c = Of(main, aNesting);
      c.Points += main.NumberOfPoints();
      c.Contours += main.NumberOfContours();
      fGlyphs[static_cast<size_t>(index)] = {c, sDone};
    }
    return fGlyphs[static_cast<size_t>(index)].Counts;
  }

  const TFontContainer& fFont;
  std::vector<TEntry> fGlyphs;  // by glyph index, made when the first component is met
};

// The point boxes of composites (TOutlineBase::BoxOfPoints) over a pass: a member whose glyph
// has no components of its own is measured once per pass (the box of its points, kept by glyph
// index) and moved by the member's matrix when that neither rotates nor slants (the moved box is
// then the box of the moved points). Any other composite, and one whose walk could reach a limit,
// is measured by BoxOfPoints.
class TCompositeBoxes {
 public:
  explicit TCompositeBoxes(const TFontContainer& aFont) : fFont(aFont) { IdentityMatrix(fIdentity); }

  TDoubleRect Of(const TOutlineBase& aOutline) {
    const TOutlineBase::TOwnPointBox& own = aOutline.OwnPointBox();
    TDoubleRect box = own.Box;
    bool any = own.Any;
    int64_t points = own.Points, visits = 0;
    const TBaseLayer* at = aOutline.Layer() ? aOutline.Layer()->BaseLayer() : nullptr;
    for (const TCompositeMember* m : aOutline.Elements().OutlineComponents()) {
      if (!m->Glyph()) continue;
      const TEntry* e = Member(*m, aOutline.Elements(), at);
      if (!e || ++visits > kMaxComponentVisits || (points += e->Points) > kMaxDecomposedPoints)
        return aOutline.BoxOfPoints();
      if (!e->Any) continue;
      const TCM matrix = MultiplyMatrix(fIdentity, m->Matrix());
      TDoubleRect r = e->Box;
      if (!IsIdentityMatrix(matrix)) {
        if (matrix[1] != 0 || matrix[3] != 0) return aOutline.BoxOfPoints();
        const TCoordinatePoint a = TransformPoint(matrix, {r.Left, r.Top}), b = TransformPoint(matrix, {r.Right, r.Bottom});
        r = {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
      }
      box = any ? UnionRect(box, r) : r;
      any = true;
    }
    return box;
  }

 private:
  enum TState : uint8_t { sNone, sSimple, sOther };
  struct TEntry {
    TDoubleRect Box{};
    int64_t Points = 0;
    const TBaseLayer* At = nullptr;  // the place in the design space it was measured at
    TState State = sNone;
    bool Any = false;
  };

  // The member's glyph measured at aAt (where aElements take it from), null when it has components
  // or is interpolated for the walk.
  const TEntry* Member(const TCompositeMember& aMember, const TOutlineElements& aElements, const TBaseLayer* aAt) {
    const TGlyphContainer& glyph = *aMember.Glyph();
    int32_t index = aMember.GlyphIndexOrg;
    const auto holds = [&](int32_t i) { return i >= 0 && i < fFont.GlyphCount() && &fFont.Glyph(i) == &glyph; };
    if (!holds(index)) index = glyph.Index();
    if (!holds(index)) return nullptr;
    if (fEntries.empty()) fEntries.resize(static_cast<size_t>(fFont.GlyphCount()));
    TEntry& e = fEntries[static_cast<size_t>(index)];
    if (e.State == sNone) {
      std::unique_ptr<TLayerInstance> instance;
      const TOutlineElements& source = aElements.MemberElements(glyph, instance);
      e.At = aAt;
      e.State = instance || !source.Parent() || !source.OutlineComponents().empty() ? sOther : sSimple;
      if (e.State == sSimple) {
        const TOutlineBase::TOwnPointBox& own = source.Parent()->OwnPointBox();
        e.Box = own.Box;
        e.Points = own.Points;
        e.Any = own.Any;
      }
    }
    return e.State == sSimple && e.At == aAt ? &e : nullptr;
  }

  const TFontContainer& fFont;
  TCM fIdentity;
  std::vector<TEntry> fEntries;  // by glyph index, made when the first component is met
};

}  // namespace

TCalculatedProperties TFontContainer::CalcCalculatedProperties(const TBaseLayer& aLayer) {
  TCalculatedProperties p;
  p.Init();
  p.BoundingBoxInfo.Init();
  const TFontMaster* master = MasterOf(aLayer);
  TCompositeCounts composites(*this);
  TCompositeBoxes compositeBoxes(*this);
  int64_t widthSum = 0, widthCount = 0;
  // Block by block, one step of the way from a glyph to its points after the other for every
  // glyph of the block (its object, its layer, the lists of contours and components, the contours
  // and components), so that the memory reads of neighbouring glyphs overlap instead of waiting
  // one after the other.
  constexpr int32_t kBlock = 32;
  std::array<TGlyphContainer*, kBlock> glyphs{};
  std::array<TGlyphLayerNew*, kBlock> layers{};
  std::array<int32_t, kBlock> blockPoints{};
  std::array<TDoubleRect, kBlock> boxes{};
  std::array<std::unique_ptr<TLayerInstance>, kBlock> instances;  // the layers interpolated for the block
  // A glyph without layers gets one when a composite before it asks for its main outline: such a
  // glyph starts a block, so that its layer is looked up after the glyphs before it, as one by one.
  size_t count = 0;
  for (int32_t start = 0; start < GlyphCount(); start += static_cast<int32_t>(count)) {
    count = static_cast<size_t>(std::min(kBlock, GlyphCount() - start));
    // The next block's glyph objects, while this block is read.
    for (size_t k = start + count; k < std::min(fGlyphs.size(), start + 2 * count); ++k) fGlyphs[k]->PrefetchLayerList();
    for (size_t k = 0; k < count; ++k) {
      glyphs[k] = fGlyphs[static_cast<size_t>(start) + k].get();
      __builtin_prefetch(&glyphs[k]->Layers());
    }
    for (size_t k = 0; k < count; ++k) glyphs[k]->Layers().PrefetchLayers();
    for (size_t k = 0; k < count; ++k) {
      TGlyphLayers& glyphLayers = glyphs[k]->Layers();
      if (k > 0 && glyphLayers.Empty()) {
        count = k;
        break;
      }
      instances[k].reset();
      layers[k] = &LayerAt(glyphLayers, aLayer, master, instances[k]);
      layers[k]->Outline().Elements().PrefetchViews();
      if (const TBaseGlyphLayer* own = layers[k]->Outline().Layer()) __builtin_prefetch(own);  // its kind, for a composite
    }
    for (size_t k = 0; k < count; ++k) {
      for (const TCompositeMember* m : layers[k]->Outline().Elements().OutlineComponents()) {
        __builtin_prefetch(m);
        __builtin_prefetch(&m->GlyphIndexOrg);
      }
    }
    // The points and the box of the own paths are kept with the outline (measured on its first
    // pass), the contours are read only then.
    for (size_t k = 0; k < count; ++k) {
      const TOutlineBase& outline = layers[k]->Outline();
      const TOutlineBase::TOwnPointBox& own = outline.OwnPointBox();
      blockPoints[k] = static_cast<int32_t>(own.Points);
      boxes[k] = outline.Elements().OutlineComponents().empty() ? own.Box : compositeBoxes.Of(outline);
    }
    for (size_t k = 0; k < count; ++k) {
      const int32_t i = start + static_cast<int32_t>(k);
      TGlyphLayerNew& layer = *layers[k];
      TOutlineBase& o = layer.Outline();
      const TOutlineMetrics& m = layer.Metrics();
      const int32_t points = blockPoints[k];
      p.TotalPoints += points;
      Maximum(points, i, p.MaxPoints, p.MaxPointsIndex);
      Maximum(o.NumberOfContours(), i, p.MaxContours, p.MaxContoursIndex);
      // Without components every composite count is 0, which never replaces a maximum.
      bool hasOutlines = o.NumberOfContours() > 0;
      if (!o.Elements().OutlineComponents().empty()) {
        const TCompositeCounts::TCounts c = composites.Of(o);
        const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
        Maximum(c.Exact ? clamp(c.Points) : o.NumberOfCompositePoints(), i, p.MaxCompositePoints,
                p.MaxCompositePointsIndex);
        Maximum(c.Exact ? clamp(c.Contours) : o.NumberOfCompositeContours(), i, p.MaxCompositeContours,
                p.MaxCompositeContoursIndex);
        Maximum(o.NumberOfComponentsElements(), i, p.MaxComponentElements, p.MaxComponentElementsIndex);
        Maximum(c.Exact ? c.Depth : o.NumberOfComponentDepth(), i, p.MaxComponentDepth, p.MaxComponentDepthIndex);
        hasOutlines = c.Exact ? c.HasOutlines : o.HasOutlines();
      }
      Maximum(o.SizeOfInstructions(), i, p.MaxSizeOfInstructions, p.MaxSizeOfInstructionsIndex);

      const int32_t width = m.IntValueAW();
      if (width > 0) widthSum += width, ++widthCount;
      Maximum(width, i, p.AdvanceWidthMax, p.AdvanceWidthMaxIndex);
      // The side bearings of the points' box (TOutlineMetrics' IntValueHmxt.. over that box).
      const TDoubleRect& box = boxes[k];
      const double h = m.HorizontalOffset(), v = m.VerticalOffset();
      if (hasOutlines) {
        const int32_t lsb = RoundToInt(box.Left - h);
        Extreme(lsb, i, true, p.MinLeftSideBearing, p.MinLeftSideBearingIndex);
        Extreme(RoundToInt(h + m.ValueAW() - box.Right), i, true, p.MinRightSideBearing, p.MinRightSideBearingIndex);
        Extreme(lsb + RoundToInt(box.Right - box.Left), i, false, p.MaxXExtent, p.MaxXExtentIndex);
        JoinBox(box, i, p.BoundingBoxInfo);
      }
      Maximum(m.IntValueAH(), i, p.AdvanceHeightMax, p.AdvanceHeightMaxIndex);
      const int32_t tsb = RoundToInt(v - box.Bottom);
      Extreme(tsb, i, true, p.MinTopSideBearing, p.MinTopSideBearingIndex);
      Extreme(RoundToInt(m.ValueAH() - v + box.Top), i, true, p.MinBottomSideBearing, p.MinBottomSideBearingIndex);
      Extreme(tsb + RoundToInt(box.Bottom - box.Top), i, false, p.MaxYExtent, p.MaxYExtentIndex);
    }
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
  return p;
}

TBoundingBoxInfo TFontContainer::CalculateFontBoundingBox(const TBaseLayer& aLayer) {
  TBoundingBoxInfo info;
  info.Init();
  const TFontMaster* master = MasterOf(aLayer);
  for (int32_t i = 0; i < GlyphCount(); ++i) {
    std::unique_ptr<TLayerInstance> instance;
    TOutlineBase& o = LayerAt(Glyph(i).Layers(), aLayer, master, instance).Outline();
    if (o.HasOutlines()) JoinBox(o.BoxOfPoints(), i, info);
  }
  return info;
}

}  // namespace vm::fe
