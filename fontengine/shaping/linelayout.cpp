// Line layout: the shaped segments of a run placed in pixels from their advances and adjustments,
// broken into lines at word starts when wider than the target rectangle, lines aligned left or
// right by the paragraph's direction (the first segment's), and glyphs stacked for vertical text.
// Segments keep their text order; a right-to-left segment places its glyphs from right to left.
#include <algorithm>
#include <cmath>

#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/scriptsegment.h"

namespace vm::fe {

namespace {

double RoundPx(double v) { return static_cast<double>(RoundValue(v)); }

}  // namespace

TLeftRight TScriptSegment::Alignment() const {
  for (const auto& g : fGlyphs) {
    const TBidiClass b = g->BidiClass();
    if (b == bcLeftToRight) return taLeftJustify;
    if (b == bcRightToLeft || b == bcArabicLetter) return taRightJustify;
  }
  return LTR() ? taLeftJustify : taRightJustify;
}

void TScriptSegment::Adjust(double aDX) {
  for (auto& g : fGlyphs) g->fLeft += aDX;
}

void TScriptSegment::Scroll(double aX, double aY) {
  for (auto& g : fGlyphs) g->Scroll(aX, aY);
}

void TScriptSegment::ResetPositions() {
  for (auto& g : fGlyphs) g->ResetPosition();
}

TGlyphPositioning* TScriptSegment::GlyphAtPos(TPointF aPos, bool aPrecise) const {
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& g : fGlyphs)
      if (g->Layer().Outline().HasOutlines() && g->ActsAsMark() == (pass == 0) && g->GlyphAtPos(aPos, aPrecise)) return g.get();
  for (const auto& g : fGlyphs)
    if (!g->Layer().Outline().HasOutlines() && g->InCell(aPos)) return g.get();
  return nullptr;
}

void TScriptSegment::AddGlyphsInRect(const TRect& aRect, TGlyphPositioningList& aList) const {
  for (const auto& g : fGlyphs)
    if (g->GlyphInRect(aRect)) aList.push_back(g.get());
}

void TScriptSegment::CalcPositions(const TRect& aRect, double aScale, TPointF aOrigin, const TDoubleRect& aCurrentPos,
                                   bool aFirst, bool aSingleLine, bool aAutoWrap, TWritingMode aWritingMode,
                                   TLeftRight aAlign, const TShapingMetrics& aMetrics, int32_t aGlyphDrawMode,
                                   bool& aIsNewLine) {
  if (fGlyphs.empty()) {
    fNextPos = aCurrentPos;
    return;
  }
  const int32_t h = static_cast<int32_t>(RoundValue(aMetrics.SafeLineHeight() * aScale));
  const double a = RoundPx(aMetrics.ClipAscent * aScale), d = RoundPx(aMetrics.ClipDescent * aScale);
  const double m = static_cast<double>(aMetrics.UnitsPerEm / 8) * aScale;
  const bool all = fRoot->AllInstances();

  // First pass: placing (and for horizontal lines the widths too, each glyph's once it is placed).
  const bool widthsWhilePlacing = !all && aWritingMode == wmHorizontalTB;
  double penX = aCurrentPos.Left;
  const double penY = aCurrentPos.Top;
  if (all) {
    TGlyphPositioning& g = *fGlyphs.front();
    g.fLeft = penX + m - LayerInkBox(g.Layer()).Left * aScale;
    g.fBase = penY;
  } else {
    TBidiClass dir = LTR() ? bcLeftToRight : bcRightToLeft;
    for (auto& p : fGlyphs) {
      TGlyphPositioning& g = *p;
      TGlyphPositioning* anchor = g.fConnectGlyphCursPrev ? g.fConnectGlyphCursPrev : g.fPlacementGlyphMarkPos;
      const TBidiClass b = g.BidiClass();
      if (b == bcLeftToRight || b == bcRightToLeft || b == bcArabicLetter) dir = b;
      const double advance = (g.AdvanceWidth() + g.fXAdvance) * aScale;
      if (b == bcEuropeanNumber || b == bcArabicNumber || (dir != bcRightToLeft && dir != bcArabicLetter)) {
        if (anchor) {
          g.fLeft = anchor->fLeft;
          g.fBase = anchor->fBase;
          if (g.fPlacementGlyphAdjkPos) g.fLeft += (anchor->AdvanceWidth() + anchor->fXAdvance) * aScale;
        } else {
          g.fLeft = penX;
          g.fBase = penY;
        }
        g.fLeft += g.fXPlacementMrk * aScale;
        g.fBase -= g.fYPlacement * aScale;
        if ((g.AdvanceWidth() != 0 || g.fXAdvance != 0) && g.OriginalGeneralCategory() != gcNonspacingMark)
          penX = g.fLeft + advance;
        g.fLeft += g.fXPlacementVal * aScale;
      } else {
        penX -= advance;
        if (anchor) {
          g.fLeft = anchor->fLeft;
          g.fBase = anchor->fBase;
        } else {
          g.fLeft = penX;
          g.fBase = penY;
        }
        g.fBase -= g.fYPlacement * aScale;
        g.fLeft += g.fXPlacementMrk * aScale;
        if (!g.ActsAsMark()) penX = g.fLeft;
        g.fLeft += g.fXPlacementVal * aScale;
      }
      if (widthsWhilePlacing) {
        g.fRight = g.fLeft + advance;
        g.fLineHeight = h;
      }
      g.DropBoundingBox();
    }
  }

  // Second pass: widths of all instances and of vertical text.
  double column = aCurrentPos.Top;
  if (!widthsWhilePlacing)
    for (auto& p : fGlyphs) {
      TGlyphPositioning& g = *p;
      g.DropBoundingBox();
      if (all) {
        g.fRight = g.fLeft + 2 * m + LayerInkBox(g.Layer()).GetWidth() * aScale;
      } else {
        g.fRight = aCurrentPos.Right;
        g.fLeft = g.fRight - LayerAdvanceWidth(g.Layer()) * aScale;
        g.fTop = column;
        double vertical = aMetrics.UnitsPerEm;
        if (aMetrics.HasVerticalMetrics && g.Layer().Metrics().ValueAH() > 0) vertical = g.Layer().Metrics().ValueAH();
        g.fBottom = g.fTop + vertical * aScale;
        column = g.fBottom;
      }
      g.fLineHeight = h;
    }

  if (aWritingMode != wmHorizontalTB) {
    // Right-to-left columns wrap like lines, top-aligned; left-to-right vertical text keeps its
    // single column (no column pass follows its placing).
    double unused = aCurrentPos.Top;
    if (aWritingMode == wmVerticalRL)
      LinePass(aRect, aOrigin, aCurrentPos, aFirst, aSingleLine, aAutoWrap, taLeftJustify, h, aIsNewLine, unused, true);
    for (auto& p : fGlyphs) {
      TGlyphPositioning& g = *p;
      g.fBase = aMetrics.HasVerticalMetrics ? g.fTop - a + g.Layer().Metrics().VerticalOffset() * aScale : g.fTop;
      g.fScale = aScale;
      g.fGlyphDrawMode = aGlyphDrawMode;
    }
    if (aWritingMode != wmVerticalRL)
      fNextPos = {static_cast<double>(aRect.Left), static_cast<double>(aRect.Top), aCurrentPos.Right, fGlyphs.back()->fBottom};
    return;
  }

  double lineY = aCurrentPos.Top;
  LinePass(aRect, aOrigin, aCurrentPos, aFirst, aSingleLine, aAutoWrap, aAlign, h, aIsNewLine, lineY, false);
  for (auto& p : fGlyphs) {
    TGlyphPositioning& g = *p;
    g.fTop = g.fBase - a;
    g.fBottom = g.fBase - d;
    g.fScale = aScale;
    g.fGlyphDrawMode = aGlyphDrawMode;
  }
  fNextPos.Top = lineY;
  fNextPos.Bottom = aRect.Bottom;
}

// The line pass, or with aVertical the column pass of right-to-left vertical text: the same walk
// with the column's length in place of the line's width, columns moving one line height left.
void TScriptSegment::LinePass(const TRect& aRect, TPointF aOrigin, const TDoubleRect& aCurrentPos, bool aFirst,
                              bool aSingleLine, bool aAutoWrap, TLeftRight aAlign, int32_t aH, bool& aIsNewLine,
                              double& aLineY, bool aVertical) {
  const bool ltr = LTR();
  const bool all = fRoot->AllInstances();
  const int32_t n = Count();
  auto G = [this](int32_t i) -> TGlyphPositioning& { return *fGlyphs[static_cast<size_t>(i)]; };
  auto moveRange = [&](int32_t aFrom, int32_t aTo, double aDX, double aDY) {
    for (int32_t j = aFrom; j < aTo; ++j) G(j).Move(aDX, aDY);
  };
  TDoubleRect P = aCurrentPos;
  const double rectLeft = aRect.Left, rectRight = aRect.Right, rectTop = aRect.Top, rectBottom = aRect.Bottom;
  int32_t s = 0, k = 0, w = -1, i = 0;
  bool broke = false;
  while (i < n) {
    TGlyphPositioning& g = G(i);
    const bool counts = all || (!g.ActsAsMark() && !g.IsSpaceChar());
    if (!counts) {
      if (!g.ActsAsMark() && i > 0 && !G(i - 1).IsSpaceChar()) k = i - 1;
      ++i;
      continue;
    }
    bool lineBreak = false;
    if (!aSingleLine && !aIsNewLine && aAutoWrap) {
      const double extent = aVertical ? g.fBottom - G(s).fTop : ltr ? g.fRight - G(s).fLeft : G(s).fRight - g.fLeft;
      const double available = aVertical ? P.Bottom - P.Top : P.Right - P.Left;
      if (available <= extent) {
        lineBreak = broke = aIsNewLine = true;
        if (!aVertical) aLineY += aH;
        const bool partial = aVertical ? P.Top != rectTop || P.Bottom != rectBottom : P.Left != rectLeft || P.Right != rectRight;
        if (w < 0 && partial) {
          i = s;  // the whole rest of the segment goes to the next line
        } else {
          if (k < w) i = w;
          if (aVertical) {
            moveRange(s, i, 0, P.Top - G(s).fTop);
          } else {
            double dx;
            if (aAlign == taLeftJustify)
              dx = ltr ? P.Left - G(s).fLeft : P.Left - G(k).fLeft;
            else
              dx = ltr ? P.Right - G(k).fRight : P.Right - G(s).fRight;
            moveRange(s, i, dx, 0);
          }
        }
        if (aVertical) {
          P.Top = rectTop;
          P.Bottom = rectBottom;
        } else {
          P.Left = rectLeft;
          P.Right = rectRight;
        }
        s = i;
        k = i;
        if (aVertical)
          moveRange(i, n, -aH, rectTop - G(i).fTop);
        else
          moveRange(i, n, rectLeft - (ltr ? G(i).fLeft : G(i).fRight), aH);
      }
    } else {
      aIsNewLine = false;
    }
    if (i > 0 && G(i - 1).IsSpaceChar()) w = i;
    if (!lineBreak) ++i;
  }

  if (aVertical) {
    // The last column moves up to the current position; the next segment starts a column.
    moveRange(s, n, 0, P.Top - G(s).fTop);
    fNextPos = {rectLeft, rectTop, aCurrentPos.Right, G(n - 1).fBottom};
    return;
  }
  // The last line s..n-1.
  double extLeft = G(s).fLeft, extRight = G(s).fRight;
  for (int32_t j = s; j < n; ++j) {
    extLeft = std::min(extLeft, G(j).fLeft);
    extRight = std::max(extRight, G(j).fRight);
  }
  if (aAlign == taLeftJustify) {
    if (!ltr) {
      moveRange(s, n, P.Left - extLeft, 0);
      fNextPos.Left = G(s).fRight;
    } else {
      if (!(aFirst && !broke)) moveRange(s, n, P.Left - G(s).fLeft, 0);
      fNextPos.Left = G(n - 1).fRight;
    }
    fNextPos.Right = rectRight;
  } else {
    moveRange(s, n, P.Right - extRight, 0);
    fNextPos.Left = rectLeft;
    fNextPos.Right = ltr ? G(s).fLeft : G(n - 1).fLeft;
  }
  if (EndsWithNewLine() && !aIsNewLine && !aSingleLine) {
    aIsNewLine = true;
    aLineY += aH;
    fNextPos.Left = aOrigin.X;
    fNextPos.Right = rectRight;
  }
}

void TGlyphRun::CalcPositions(const TRect& aRect, double aScale, TPointF aOrigin, bool aSingleLine, bool aAutoWrap,
                              TWritingMode aWritingMode, const TShapingMetrics& aActiveMetrics, bool aFixBaseLine,
                              bool aForceLeftJustify, int32_t aGlyphDrawMode) {
  // Every glyph's bounding box is dropped by its segment's placing.
  if (fSegments.empty()) return;
  const double a = RoundPx(aActiveMetrics.ClipAscent * aScale);
  const int32_t h = static_cast<int32_t>(RoundValue(aActiveMetrics.SafeLineHeight() * aScale));
  fScale = aScale;
  fOrigin = aOrigin;
  if (aFixBaseLine) fOrigin.Y = static_cast<float>(fOrigin.Y + a);
  TRect rect = aRect;
  rect.Left = static_cast<int32_t>(RoundValue(fOrigin.X));
  rect.Top = static_cast<int32_t>(RoundValue(fOrigin.Y));
  TDoubleRect current{static_cast<double>(rect.Left), static_cast<double>(rect.Top), static_cast<double>(rect.Right),
                      static_cast<double>(rect.Bottom)};
  const TLeftRight align = aForceLeftJustify ? taLeftJustify : fSegments.front()->Alignment();
  bool isNewLine = true;
  for (size_t i = 0; i < fSegments.size(); ++i) {
    fSegments[i]->CalcPositions(rect, aScale, fOrigin, current, i == 0, aSingleLine, aAutoWrap, aWritingMode, align,
                                aActiveMetrics, aGlyphDrawMode, isNewLine);
    current = fSegments[i]->NextPos();
  }
  const int32_t lastBaseline = static_cast<int32_t>(RoundValue(current.Top));
  fBottom = lastBaseline - static_cast<int32_t>(a);
  // Lines are counted from the first baseline, wherever the origin lies.
  fLineCount = h <= 0 ? 1 : (lastBaseline - rect.Top) / h + 1;
}

}  // namespace vm::fe
