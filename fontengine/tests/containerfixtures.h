#pragma once
// Small fixtures of the container tests: a tuple from a list, and a square contour (four on-curve
// points, clockwise from the bottom left) added to an outline.
#include <initializer_list>

#include "fontengine/container/outlinebase.h"
#include "fontengine/variations/vartuples.h"

namespace vm::fe::testing {

inline TVarTuple Tuple(std::initializer_list<double> aValues) {
  TVarTuple t;
  for (double v : aValues) t.Add(v);
  return t;
}

inline void AddSquare(TOutlineBase& aOutline, double aX, double aSize) {
  TContour& c = aOutline.Elements().AddPath(bcQuadraticTTF).Contour();
  c.AddNewPointDouble(aX, 0, true);
  c.AddNewPointDouble(aX, aSize, true);
  c.AddNewPointDouble(aX + aSize, aSize, true);
  c.AddNewPointDouble(aX + aSize, 0, true);
}

}  // namespace vm::fe::testing
