// Font-wide values derived from the glyphs: the maxima and minima of the outlines and metrics, and
// the font box, all measured on the glyphs' points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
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

// The font's glyphs by index.
using TGlyphList = std::span<const std::unique_ptr<TGlyphContainer>>;

// The index of a member's glyph: the one the member stores, which names it but in fonts past 65536
// glyphs, else the glyph's own; -1 when neither is the glyph's place in aGlyphs.
int32_t MemberGlyphIndex(const TCompositeMember& aMember, TGlyphList aGlyphs) {
  const TGlyphContainer* glyph = aMember.Glyph();
  const auto holds = [&](int32_t aIndex) {
    return aIndex >= 0 && static_cast<size_t>(aIndex) < aGlyphs.size() && aGlyphs[static_cast<size_t>(aIndex)].get() == glyph;
  };
  int32_t index = aMember.GlyphIndexOrg;
  if (!holds(index)) index = glyph->Index();
  return holds(index) ? index : -1;
}

// Entries kept by glyph index over a pass, made for the glyphs met as components only: a glyph's
// slot names its entry (0 for none), so that a pass over a font with composites clears four
// bytes a glyph, not a whole entry.
template <class TEntry>
class TEntriesByGlyph {
 public:
  // The glyph's entry, made when it is first asked for (aMade tells). The reference holds until
  // the next call.
  TEntry& At(int32_t aIndex, int32_t aGlyphCount, bool& aMade) {
    if (fSlots.empty()) fSlots.resize(static_cast<size_t>(aGlyphCount));
    int32_t& slot = fSlots[static_cast<size_t>(aIndex)];
    aMade = slot == 0;
    if (aMade) {
      fEntries.emplace_back();
      slot = static_cast<int32_t>(fEntries.size());
    }
    return fEntries[static_cast<size_t>(slot) - 1];
  }

 private:
  std::vector<int32_t> fSlots;  // by glyph index, made when the first component is met
  std::vector<TEntry> fEntries;
};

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
  explicit TCompositeCounts(TGlyphList aGlyphs) : fGlyphList(aGlyphs) {}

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
    const int32_t index = MemberGlyphIndex(aMember, fGlyphList);
    if (aNesting >= kMaxComponentDepth || index < 0) return inexact;
    const int32_t count = static_cast<int32_t>(fGlyphList.size());
    bool made = false;
    TEntry& e = fGlyphs.At(index, count, made);
    if (e.State == sBusy) return inexact;  // a cycle
    if (e.State == sNone) {
      e.State = sBusy;
      const TOutlineBase& main = glyph.MainOutline();
      TCounts c = Of(main, aNesting);  // may make entries: e is looked up again
      c.Points += main.OwnPointBox().Points;
      c.Contours += main.NumberOfContours();
      fGlyphs.At(index, count, made) = {c, sDone};
    }
    return fGlyphs.At(index, count, made).Counts;
  }

  TGlyphList fGlyphList;
  TEntriesByGlyph<TEntry> fGlyphs;
};

// The point boxes of composites (TOutlineBase::BoxOfPoints) over a pass: a member glyph is
// measured once per pass (kept by glyph index) and its box moved by the member's matrix, where
// that gives the box of the moved points exactly:
// - a glyph without components of its own has the box of its points, moved by any matrix that
//   neither rotates nor slants;
// - a composite glyph whose members are measured so in turn, each moved by whole units only and
//   with whole-unit boxes (the sums are then exact in any order), has the union of those boxes,
//   itself moved by whole units only.
// Any other composite, and one whose walk could reach a limit, is measured by BoxOfPoints.
class TCompositeBoxes {
 public:
  explicit TCompositeBoxes(TGlyphList aGlyphs) : fGlyphs(aGlyphs) { IdentityMatrix(fIdentity); }

  TDoubleRect Of(const TOutlineBase& aOutline) {
    TSum sum;
    return Sum(aOutline, 0, false, sum) ? sum.Box : aOutline.BoxOfPoints();
  }

 private:
  enum TState : uint8_t { sNone, sBusy, sSimple, sComposite, sOther };
  struct TEntry {
    TDoubleRect Box{};
    int64_t Points = 0;  // decomposed, its own included
    int64_t Visits = 0;  // the component visits of its decomposition
    int32_t Depth = 0;   // the nesting below it
    const TBaseLayer* At = nullptr;  // the place in the design space it was measured at
    TState State = sNone;
    bool Any = false;
  };
  // What a walk over an outline's decomposition takes, and the box it gives.
  struct TSum {
    TDoubleRect Box{};
    int64_t Points = 0, Visits = 0;
    int32_t Depth = 0;
    bool Any = false;
    bool Whole = true;  // every box joined and every move in whole units (when asked for)
  };

  // Below 2^50 in magnitude the conversion to a 64-bit integer is exact for whole values.
  static bool IsWhole(double aValue) {
    return std::fabs(aValue) < 0x1p50 && static_cast<double>(static_cast<int64_t>(aValue)) == aValue;
  }
  static bool IsWhole(const TDoubleRect& aBox) {
    return IsWhole(aBox.Left) && IsWhole(aBox.Top) && IsWhole(aBox.Right) && IsWhole(aBox.Bottom);
  }

  // TransformPoint and UnionRect, in line.
  static TCoordinatePoint Moved(const TCM& aMatrix, double aX, double aY) {
    return {aMatrix[0] * aX + aMatrix[1] * aY + aMatrix[2], aMatrix[3] * aX + aMatrix[4] * aY + aMatrix[5]};
  }
  static TDoubleRect Union(const TDoubleRect& a, const TDoubleRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
  }

  // The outline's box through its members (at aNesting below the outline measured), false where
  // the members' boxes do not give it exactly or the walk could reach a limit; aSum.Whole is worked
  // out with aWhole only (a member's box needs it, the outline measured does not).
  bool Sum(const TOutlineBase& aOutline, int32_t aNesting, bool aWhole, TSum& aSum) {
    const TOutlineBase::TOwnPointBox& own = aOutline.OwnPointBox();
    aSum.Box = own.Box;
    aSum.Any = own.Any;
    aSum.Points = own.Points;
    aSum.Whole = !aWhole || !own.Any || IsWhole(own.Box);
    const TBaseLayer* at = aOutline.Layer() ? aOutline.Layer()->BaseLayer() : nullptr;
    for (const TCompositeMember* m : aOutline.Elements().OutlineComponents()) {
      if (!m->Glyph()) continue;
      const TEntry* e = Member(*m, aOutline.Elements(), at, aNesting + 1);
      if (!e) return false;
      aSum.Visits += 1 + e->Visits;
      aSum.Points += e->Points;
      aSum.Depth = std::max(aSum.Depth, 1 + e->Depth);
      if (aSum.Visits > kMaxComponentVisits || aSum.Points > kMaxDecomposedPoints || aSum.Depth >= kMaxComponentDepth)
        return false;
      if (!e->Any) continue;
      const TCM matrix = Composed(*m);
      TDoubleRect r = e->Box;
      const bool moveOnly = matrix[0] == 1 && matrix[1] == 0 && matrix[3] == 0 && matrix[4] == 1;
      if (e->State == sComposite && !(moveOnly && IsWhole(matrix[2]) && IsWhole(matrix[5]))) return false;
      if (!(moveOnly && matrix[2] == 0 && matrix[5] == 0)) {
        if (matrix[1] != 0 || matrix[3] != 0) return false;
        const TCoordinatePoint a = Moved(matrix, r.Left, r.Top), b = Moved(matrix, r.Right, r.Bottom);
        r = {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
      }
      if (aWhole) aSum.Whole = aSum.Whole && moveOnly && IsWhole(matrix[2]) && IsWhole(matrix[5]) && IsWhole(r);
      aSum.Box = aSum.Any ? Union(aSum.Box, r) : r;
      aSum.Any = true;
    }
    return true;
  }

  // The member's matrix composed onto the identity, as the component walks take it: for finite
  // values that is each value plus 0, which turns -0 into 0.
  TCM Composed(const TCompositeMember& aMember) const {
    const double v[6] = {aMember.xScale, aMember.scale10, aMember.offsetX, aMember.scale01, aMember.yScale, aMember.offsetY};
    for (const double x : v)
      if (!std::isfinite(x)) return MultiplyMatrix(fIdentity, aMember.Matrix());
    return {v[0] + 0.0, v[1] + 0.0, v[2] + 0.0, v[3] + 0.0, v[4] + 0.0, v[5] + 0.0, 0, 0, 1};
  }

  // The member's glyph measured at aAt (where aElements take it from), null when it is
  // interpolated for the walk, its own members do not give its box (see Sum) or it is met again
  // inside its own decomposition.
  const TEntry* Member(const TCompositeMember& aMember, const TOutlineElements& aElements, const TBaseLayer* aAt,
                       int32_t aNesting) {
    const TGlyphContainer& glyph = *aMember.Glyph();
    const int32_t index = MemberGlyphIndex(aMember, fGlyphs);
    if (index < 0) return nullptr;
    const int32_t count = static_cast<int32_t>(fGlyphs.size());
    bool made = false;
    TEntry* e = &fEntries.At(index, count, made);
    if (made) {
      std::unique_ptr<TLayerInstance> instance;
      const TOutlineElements& source = aElements.MemberElements(glyph, instance);
      e->At = aAt;
      if (instance || !source.Parent() || aNesting >= kMaxComponentDepth) {
        e->State = sOther;
      } else if (source.OutlineComponents().empty()) {
        const TOutlineBase::TOwnPointBox& own = source.Parent()->OwnPointBox();
        e->State = sSimple;
        e->Box = own.Box;
        e->Points = own.Points;
        e->Any = own.Any;
      } else {
        e->State = sBusy;
        TSum sum;
        const bool exact = Sum(*source.Parent(), aNesting, true, sum) && sum.Whole;
        e = &fEntries.At(index, count, made);  // the walk may have made entries
        e->State = exact ? sComposite : sOther;
        e->Box = sum.Box;
        e->Points = sum.Points;
        e->Visits = sum.Visits;
        e->Depth = sum.Depth;
        e->Any = sum.Any;
      }
    }
    return (e->State == sSimple || e->State == sComposite) && e->At == aAt ? e : nullptr;
  }

  TGlyphList fGlyphs;
  TCM fIdentity;
  TEntriesByGlyph<TEntry> fEntries;
};

}  // namespace

TCalculatedProperties TFontContainer::CalcCalculatedProperties(const TBaseLayer& aLayer) {
  TCalculatedProperties p;
  p.Init();
  p.BoundingBoxInfo.Init();
  const TFontMaster* master = MasterOf(aLayer);
  TCompositeCounts composites(fGlyphs);
  TCompositeBoxes compositeBoxes(fGlyphs);
  int64_t widthSum = 0, widthCount = 0;
  // Block by block, one step of the way from a glyph to its points after the other for every
  // glyph of the block (its object, its layer, the lists of contours and components, the contours
  // and components), so that the memory reads of neighbouring glyphs overlap instead of waiting
  // one after the other; the first steps are taken ahead, for the glyphs one and two blocks on.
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
    // While this block is read: the glyph objects two blocks on, and the layers of those of the
    // next block (brought in by the last block), as they are: a pending glyph is read only when
    // its turn comes.
    const size_t next = static_cast<size_t>(start) + count;
    for (size_t k = next + kBlock; k < std::min(fGlyphs.size(), next + 2 * kBlock); ++k) fGlyphs[k]->PrefetchLayerList();
    for (size_t k = next; k < std::min(fGlyphs.size(), next + kBlock); ++k)
      if (TGlyphContainer& g = *fGlyphs[k]; !g.IsPending()) g.LayersAsRead().PrefetchLayers();
    if (start == 0)  // the first block's own steps
      for (size_t k = 0; k < std::min(fGlyphs.size(), next + kBlock); ++k) fGlyphs[k]->PrefetchLayerList();
    for (size_t k = 0; k < count; ++k) glyphs[k] = fGlyphs[static_cast<size_t>(start) + k].get();
    if (start == 0)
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
        __builtin_prefetch(&m->offsetY);  // the matrix, past the member's first line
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
