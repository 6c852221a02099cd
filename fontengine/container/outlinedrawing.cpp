// Outline elements as vector paths for drawing, and as the outline lines of a glif file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/outlineelements.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

// The caller owns any instance made here through aInstance and must keep it while using the
// returned reference. Without a layer, or with no layers in the glyph, the main layer is used; a
// disabled layer, or one with no master here, gets an instance.
TBaseGlyphLayer& TGlyphContainer::LayerAt(const TBaseLayer* aLayer, std::unique_ptr<TLayerInstance>& aInstance) {
  if (!aLayer || Layers().Empty()) return MainLayer();
  if (aLayer->Enabled())
    if (TGlyphLayerMaster* m = Layers().FindByLayer(*aLayer)) return *m;
  aInstance = Layers().InstanceNeededEx(*aLayer);
  return aInstance->Layer();
}

namespace {

TPointF Map(const TCM& aM, const TCoordinatePoint& aP) {
  const TCoordinatePoint q = TransformPoint(aM, aP);
  return {static_cast<float>(q.X), static_cast<float>(q.Y)};
}
TPointF Mid(TPointF a, TPointF b) { return {(a.X + b.X) / 2, (a.Y + b.Y) / 2}; }

// A quadratic contour runs from its last point backwards; a cubic one forwards.
void DrawQuadratic(IVectorPath& aPath, const TContour& aC, const TCM& aM) {
  const int32_t n = aC.Count();
  auto P = [&](int32_t i) { return Map(aM, aC[i]->Coordinate); };
  auto On = [&](int32_t i) { return aC[i]->OnCurve; };
  int32_t k;
  if (On(n - 1)) {
    aPath.MoveTo(P(n - 1));
    k = n - 2;
  } else {
    // With an off-curve last point the path starts at point 0 if that is on the curve, otherwise
    // at the implied point midway between the two. The loop then begins at the last point and
    // comes back round to this start.
    aPath.MoveTo(On(0) ? P(0) : Mid(P(0), P(n - 1)));
    k = n - 1;
  }
  while (k >= 0) {
    int32_t next;
    if (On(k)) {
      aPath.LineTo(P(k));
      next = k - 1;
    } else {
      // Two off-curve points in a row imply an on-curve point midway between them. For on, off,
      // off, on the path moves to point 3, curves by 2 to the middle of 2 and 1, then by 1 to
      // point 0. When the end point is a real one it is consumed as well, hence the step of two.
      const int32_t q = k == 0 ? n - 1 : k - 1;
      if (On(q)) {
        aPath.QuadTo(P(k), P(q));
        next = k - 2;
      } else {
        aPath.QuadTo(P(k), Mid(P(k), P(q)));
        next = k - 1;
      }
    }
    k = next;
  }
}

void DrawCubic(IVectorPath& aPath, const TContour& aC, const TCM& aM) {
  const int32_t n = aC.Count();
  // Indexes wrap, so the last curve can end on a point at the front: with six points, a curve
  // starting at 4 takes 4, 5 and 0.
  auto P = [&](int32_t i) { return Map(aM, aC[((i % n) + n) % n]->Coordinate); };
  int32_t k;
  if (aC[0]->OnCurve) {
    aPath.MoveTo(P(0));
    k = 1;
  } else if (n > 1 && aC[1]->OnCurve) {
    aPath.MoveTo(P(1));
    k = 2;
  } else {
    // Points 0 and 1 are both controls here, so the curve they shape starts at the last point.
    aPath.MoveTo(P(n - 1));
    k = 0;
  }
  while (k < n) {
    if (aC[k]->OnCurve) {
      aPath.LineTo(P(k));
      k += 1;
    } else {
      // Off-curve points are expected in pairs followed by an on-curve point; a lone one would
      // make the next on-curve point serve as a control.
      aPath.CubicTo(P(k), P(k + 1), P(k + 2));
      k += 3;
    }
  }
}

void DrawContour(IVectorPath& aClosed, IVectorPath& aOpen, TOpenContourMode aMode, const TContour& aC, const TCM& aM) {
  const int32_t n = aC.Count();
  // The drawing functions read the first and last points, so an empty contour must stop here.
  if (n == 0) return;
  // With ocmClose an open contour goes to the closed path and is closed there like the others.
  const bool closed = aC.Closed() || aMode == ocmClose;
  IVectorPath& path = closed ? aClosed : aOpen;
  if (n == 1) {
    const TPointF p = Map(aM, aC[0]->Coordinate);
    path.MoveTo(p);
    path.LineTo(p);
  } else if (aC.BezierCurve() == bcCubicCFF) {
    DrawCubic(path, aC, aM);
  } else {
    DrawQuadratic(path, aC, aM);
  }
  if (closed) path.ClosePath();
}

// General format: up to 15 significant digits, no trailing zeros, "." as separator.
// exponent form only below 0.00001.
std::string FormatScale(double v) {
  char b[64];
  if (v != 0 && std::fabs(v) < 1e-5) {
    // The exponent loses its padding and plus sign: 0.0000025 prints as 2.50000000000000E-06 and
    // becomes 2.5E-6.
    std::snprintf(b, sizeof b, "%.14E", v);
    std::string s = b;
    const size_t e = s.find('E');
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    const bool neg = ex[0] == '-';
    size_t i = 1;
    while (i + 1 < ex.size() && ex[i] == '0') ++i;
    return mant + "E" + (neg ? "-" : "") + ex.substr(i);
  }
  // Digits before the point reduce the decimals: 1.25 has one, so 14 decimals are printed and then
  // trimmed. Zero is handled apart because its logarithm is not finite.
  const int digits = v == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
  std::snprintf(b, sizeof b, "%.*f", std::max(0, 15 - digits), v);
  std::string s = b;
  // Zeros are trimmed only after a decimal point; otherwise a whole number such as 100 would lose
  // its own.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}
std::string Attr(const char* aName, const std::string& aValue) { return std::string(" ") + aName + "=\"" + aValue + "\""; }
std::string Int(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

}  // namespace

void TOutlineElements::AddToPath(IVectorPath& aClosed, IVectorPath& aOpen, const TOutlineDrawOptions& aOptions,
                                 const TCM& aMatrix, const TBaseLayer* aLayer) const {
  // One walk object serves the whole recursion, so its counts run across all nested components. If
  // it refuses, the paths keep what was added before.
  TComponentWalk walk;
  AddToPathInto(aClosed, aOpen, aOptions.OpenContourMode, aMatrix, false, aLayer, 0, walk);
}

bool TOutlineElements::AddToPathInto(IVectorPath& aClosed, IVectorPath& aOpen, TOpenContourMode aMode, const TCM& aMatrix,
                                     bool aReverse, const TBaseLayer* aLayer, int32_t aDepth, TComponentWalk& aWalk) const {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) {
      const TContour& c = static_cast<const TOutlinePath&>(*e).Contour();
      if (!aWalk.Take(c.Count())) return false;
      if (!aReverse) {
        DrawContour(aClosed, aOpen, aMode, c, aMatrix);
      } else {
        // The reversal is done on a copy because the stored contour may be drawn by other
        // components in its own direction.
        TContour reversed(c.BezierCurve());
        reversed.Assign(c);
        reversed.ChangeDirection();
        DrawContour(aClosed, aOpen, aMode, reversed, aMatrix);
      }
      continue;
    }
    const TCompositeMember& m = static_cast<const TOutlineComponent&>(*e).Component();
    TGlyphContainer* g = m.Glyph();
    if (!g) continue;
    if (!aWalk.Enter(aDepth + 1)) return false;
    // Must outlive the recursive call, since inner may belong to the instance it holds.
    std::unique_ptr<TLayerInstance> hold;
    const TOutlineElements& inner = g->LayerAt(aLayer, hold).Outline().Elements();
    // Direction flips combine as exclusive or, so a reversed component inside another reversed one
    // is drawn in its original direction.
    if (!inner.AddToPathInto(aClosed, aOpen, aMode, MultiplyMatrix(aMatrix, m.Matrix()), aReverse != m.OppositeDirection,
                             aLayer, aDepth + 1, aWalk))
      return false;
  }
  return true;
}

void TOutlineElements::ExportToUFO(std::vector<std::string>& aOutput) const {
  for (const auto& e : fItems) {
    if (e->ElementType() == etPath) {
      const TContour& c = static_cast<const TOutlinePath&>(*e).Contour();
      const bool cubic = c.BezierCurve() == bcCubicCFF;
      const int32_t n = c.Count();
      aOutput.emplace_back("    <contour>");
      for (int32_t i = 0; i < n; ++i) {
        const TTrueTypePoint& p = *c[i];
        std::string line = "      <point" + Attr("x", Int(p.Coordinate.X)) + Attr("y", Int(p.Coordinate.Y));
        const char* type = nullptr;
        if (p.OnCurve) {
          // The type describes the segment arriving at the point, so it depends on the point
          // before. In a closed contour point 0 looks back to the last one: for cubic on, off, off
          // it becomes a curve. Off-curve points carry no type.
          if (i == 0 && !c.Closed()) type = "move";
          else if (c[i == 0 ? n - 1 : i - 1]->OnCurve) type = "line";
          else type = cubic ? "curve" : "qcurve";
        }
        if (type) line += Attr("type", type);
        aOutput.push_back(line + "/>");
      }
      aOutput.emplace_back("    </contour>");
      continue;
    }
    const TCompositeMember& m = static_cast<const TOutlineComponent&>(*e).Component();
    const TGlyphContainer* g = m.Glyph();
    std::string line = "  <component" + Attr("base", ToUtf8(XMLEscape(g ? std::u16string(g->Name) : std::u16string())));
    auto differs = [](double v, double d) { return std::fabs(v - d) > 1e-7; };
    // Values at their glif defaults, 1 for the two scales and 0 for the rest, are left out; a
    // reader assumes them.
    if (differs(m.xScale, 1)) line += Attr("xScale", FormatScale(m.xScale));
    if (differs(m.scale01, 0)) line += Attr("xyScale", FormatScale(m.scale01));
    if (differs(m.scale10, 0)) line += Attr("yxScale", FormatScale(m.scale10));
    if (differs(m.yScale, 1)) line += Attr("yScale", FormatScale(m.yScale));
    // The test uses the rounded value that would be written, so 0.4 is omitted and 0.5 is written
    // as 1.
    if (std::llround(m.offsetX) != 0) line += Attr("xOffset", Int(m.offsetX));
    if (std::llround(m.offsetY) != 0) line += Attr("yOffset", Int(m.offsetY));
    aOutput.push_back(line + "/>");
  }
}

}  // namespace vm::fe
