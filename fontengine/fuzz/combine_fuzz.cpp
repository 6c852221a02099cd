// libFuzzer target: the contour combination engine over random contours (both curve kinds, small
// coordinates so that points coincide, edges overlap and curves touch): overlap removal, union,
// intersection, exclusion and the knife cut, plus the direction analysis, thickness change,
// refitting and curve-kind change of each contour. Every
// call must end with a result or one of the engine's coded errors, within its time budget (one
// second per call here; libFuzzer's -timeout catches a call that overruns it). Run with
// -len_control=0 -timeout=30.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fontengine/booleans/contoursmsi.h"

using namespace vm::fe;

namespace {

bool Coded(const std::string& what) {
  return what.find("[Error E81") != std::string::npos || what == "Cannot combine cubic with quadratic curves";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const TBezierCurve kind = (data[0] & 1) ? bcCubicCFF : bcQuadraticTTF;
  const TMSIOperation op = static_cast<TMSIOperation>(data[1] % 3);
  const int scale = 1 + (data[2] & 7) * 8;
  size_t i = 3;
  TOutlineContours set;
  TContour* c = nullptr;
  while (i + 2 < size && set.Count() < 4) {
    const uint8_t b = data[i];
    if (!c || (b == 0xFF && c->Count() >= 3)) {
      c = set.AddNew(kind);
      ++i;
      continue;
    }
    if (c->Count() >= 40) {
      c = nullptr;
      continue;
    }
    const bool on = (b & 0x80) == 0 || kind == bcQuadraticTTF ? (b & 0x40) == 0 : false;
    c->AddNewCoordinatePoint({static_cast<double>(static_cast<int8_t>(data[i + 1])) * scale,
                              static_cast<double>(static_cast<int8_t>(data[i + 2])) * scale},
                             on || (b & 0x20) != 0);
    i += 3;
  }
  try {
    TOutlineContours copy;
    copy.Assign(set);
    TContourMSIManager m(kind, 1000);
    (void)m.OverlapAdd(copy, op);
    for (int32_t k = 0; k < m.OutlineContours.Count(); ++k)
      if (m.OutlineContours[k]->Count() < 3) std::abort();  // results keep at least three points
  } catch (const EContourCombine& e) {
    if (!Coded(e.what())) {
      std::fprintf(stderr, "uncoded engine error: %s\n", e.what());
      std::abort();
    }
  }
  try {
    TOutlineContours copy;
    copy.Assign(set);
    TContourMSIManager m(kind, 1000);
    const double y = static_cast<double>(static_cast<int8_t>(data[size - 1])) * scale;
    (void)m.CutThroughContours(copy, {TCoordinatePoint{-2000, y}, TCoordinatePoint{2000, y + scale}});
  } catch (const EContourCombine& e) {
    if (!Coded(e.what())) {
      std::fprintf(stderr, "uncoded engine error: %s\n", e.what());
      std::abort();
    }
  }
  for (int32_t k = 0; k < set.Count(); ++k) {
    try {
      (void)set[k]->ContourDirection();
      (void)set[k]->ContourDirectionSure();
      // The single-contour rebuilds: thickness, refitting, curve-kind change.
      TContour c1(kind), c2(kind), c3(kind);
      c1.Assign(*set[k]);
      c1.ChangeThickness(static_cast<int8_t>(data[size - 2]), static_cast<int8_t>(data[size - 3]));
      c2.Assign(*set[k]);
      c2.OptimizeContour(1 + data[size - 1] % 8, (data[0] & 2) != 0);
      c3.Assign(*set[k]);
      c3.SetBezierCurve(kind == bcCubicCFF ? bcQuadraticTTF : bcCubicCFF, 1);
    } catch (const EContourCombine& e) {
      // The sure direction runs the engine's splitting too, under its own time budget.
      if (!Coded(e.what())) {
        std::fprintf(stderr, "uncoded engine error: %s\n", e.what());
        std::abort();
      }
    }
  }
  return 0;
}
