/*
 * Keeps two separate tools side by side. TPolyPolyGon gathers integer points in one flat array
 * with a parallel array of counts, and its scale, offset and bounds are public fields of the same
 * object, so they are state shared by its calls. TOutlineOptimizer works on a list of
 * TOutlineSegment objects, which hold their own points and curve type and can write themselves to
 * a TContour.
 */
#pragma once
// Flattening of quadratic contours into integer polygons (points plus per-polygon counts), and the
// outline optimizer that refits a contour with fewer curves within a tolerance.
#include <cstdint>
#include <memory>
#include <vector>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

class TPolyPolyGon {
 public:
  bool CalculateExactBounding = false;
  bool StartCalculateBoundingRect = false;
  int32_t NumberOfPoints = 0, NumberOfContours = 0;
  int32_t tmpNumberOfPoints = 0;
  TCoordinatePoint PreviousPoint;
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  double MinScale = 1.0;
  std::vector<TPoint> PolysArray;
  // Needed to tell where a polygon starts in PolysArray: with counts 4 and 3, the second polygon
  // begins at index 4.
  std::vector<int32_t> PolyCountsArray;
  TPoint Origin{};
  double Scale = 0;
  int32_t OffsetX = 0, OffsetY = 0;
  double xscale = 0, yscale = 0, scale01 = 0, scale10 = 0;

  int32_t NumberOfPolygons() const { return NumberOfContours; }
  void Clear();
  void AddOutlines(const TContour& TheContour, double aScale);
  void CloseOutline();
  // The exact bounds of the transformed contour (y up again); switches to exact mode for good.
  TDoubleRect CalculateBoundingRect(const TContour& TheContour);
  TCoordinatePoint TransformPoint(const TCoordinatePoint& p) const;

 private:
  void AddPolyPoint(const TCoordinatePoint& p);
  void LineTo(const TCoordinatePoint& p);
  void CurveTo(const TCoordinatePoint& c, const TCoordinatePoint& e, double aScale);
  void UpdateBounds(const TCoordinatePoint& p);
  void BoundsCurve(const TCoordinatePoint& S, const TCoordinatePoint& K, const TCoordinatePoint& F, double a, double b);
  void Subdivide(const TCoordinatePoint& S, const TCoordinatePoint& K, const TCoordinatePoint& F,
                 const TCoordinatePoint& A, const TCoordinatePoint& B, double t, double step, double s, int depth);
};

class TOutlineSegment {
 public:
  explicit TOutlineSegment(TBezierCurve aBezierCurve) : fBezierCurve(aBezierCurve) {}
  bool IsEmpty() const { return Points.empty(); }
  void AddPoint(const TTrueTypePoint& aPoint) { Points.push_back(aPoint); }
  // Throws std::out_of_range when the segment has no points yet.
  void AddFirst() { Points.push_back(Points.at(0)); }
  void AddToContour(TContour& aContour) const;
  void OptimizeSegment(double aTolerance);

  bool fFast = true;
  TBezierCurve fBezierCurve;
  std::vector<TTrueTypePoint> Points;

 private:
  bool JoinPass(double t);
  void RemoveRedundantPoints();
  // Wraps around the end, so the points act as a ring: with 5 points, Near(4, 2) is Points[1].
  // Points must not be empty, because the index is taken modulo its size.
  const TTrueTypePoint& Near(size_t i, size_t k) const { return Points[(i + k) % Points.size()]; }
};

class TOutlineOptimizer {
 public:
  // The optimizer owns its segments. Their addresses stay the same when the vector grows, but the
  // optimizer cannot be copied.
  std::vector<std::unique_ptr<TOutlineSegment>> Segments;
  double Tolerance = 0;
  bool ForceOnCurveExtremePoints = false;
  void OptimizeOutline(TContour& aContour);

 private:
  void OptimizeQuadratic(TContour& aContour);
  void OptimizeCubic(TContour& aContour);
  void CloseAndEmit(TContour& aContour);
};

}  // namespace vm::fe
