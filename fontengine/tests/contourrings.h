#pragma once
// Contours as the rings the area oracles take: each segment sampled densely, the closing segment
// included.
#include <vector>

#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe::testing {

inline std::vector<TCoordinatePoint> Flatten(const TContour& c, int steps = 48) {
  std::vector<TCoordinatePoint> out;
  c.ForEachSegment([&](const TContourSegment& s, bool&) {
    switch (s.SegmentType) {
      case stPoint:
      case stLine: out.push_back(s.GetPoint1()); break;
      case stQuadratic:
        for (int k = 0; k < steps; ++k) out.push_back(QuadraticPointAt(s.ToBezierRecQuadratic(), double(k) / steps));
        break;
      case stCubic:
        for (int k = 0; k < steps; ++k) out.push_back(CubicPointAt(s.ToBezierRecCubic(), double(k) / steps));
        break;
      default: break;
    }
  });
  return out;
}

// Shoelace area, negative for clockwise rings (as fontTools' AreaPen counts it).
inline double Area(const std::vector<TCoordinatePoint>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto &u = p[i], &v = p[(i + 1) % p.size()];
    a += u.X * v.Y - v.X * u.Y;
  }
  return a / 2;
}

}  // namespace vm::fe::testing
