#pragma once
// The technical problems of one glyph layer's outline, found together on the first read after
// creation or after Invalidate and then kept: crossing contours and components, duplicate knots,
// missing on-curve extreme points, redundant and nearly redundant points, contours of one or two
// points, contours running the wrong way, crossing contours, duplicate components and contours,
// components of empty glyphs and scaled components. The fifteen lists are made on first read, so a
// layer nobody checks never pays for them.
//
// The tests are operations of the element list (TOutlineElements::Check..., defined in
// outlineissues.cpp).
#include <cstdint>
#include <memory>

#include "fontengine/container/layerselection.h"
#include "fontengine/outlines/coordinatelist.h"

namespace vm::fe {

class TBaseGlyphLayer;

// The settings of the extreme-point and redundant-point tests; nothing in the system changes them.
inline bool IssuesLocalExtremes = false;
inline bool IssuesAllowOnCurveDiagonals = false;
inline bool IssuesAllowOffCurveDiagonals = false;
inline double IssuesMaxRedundantOnCurveDistance = 0.0;
inline double IssuesMaxRedundantOffCurveDistance = 0.0;

class TOutlineIssues {
 public:
  explicit TOutlineIssues(TBaseGlyphLayer* aOwner = nullptr) : fOwner(aOwner) {}
  TOutlineIssues(const TOutlineIssues&) = delete;
  TOutlineIssues& operator=(const TOutlineIssues&) = delete;
  void SetOwner(TBaseGlyphLayer* aOwner) { fOwner = aOwner; }

  // The results are current.
  bool Valid() const { return fFieldsCalculated; }
  // Not calculated, every list emptied.
  void Invalidate();
  void Clear() { Invalidate(); }

  // Each read first runs the calculation when the results are not current.
  const TElementSelection& IntersectingElements() { return Lists().IntersectingElements; }
  const TCoordinateList& IntersectingContoursPoints() { return Lists().IntersectingContoursPoints; }
  const TElementSelection& IntersectingComponents() { return Lists().IntersectingComponents; }
  const TCoordinateList& IntersectingComponentsPoints() { return Lists().IntersectingComponentsPoints; }
  const TPointSelection& DuplicateKnots() { return Lists().DuplicateKnots; }
  const TCoordinateList& OffCurveExtremePoints() { return Lists().OffCurveExtremePoints; }
  const TPointSelection& RedundantPoints() { return Lists().RedundantPoints; }
  const TPointSelection& SuspiciousPoints() { return Lists().SuspiciousPoints; }
  const TElementSelection& OneAndTwoPointsContours() { return Lists().OneAndTwoPointsContours; }
  const TElementSelection& ContoursWrongDirection() { return Lists().ContoursWrongDirection; }
  const TElementSelection& ContoursOverlapping() { return Lists().ContoursOverlapping; }
  const TElementSelection& DuplicateGlyphs() { return Lists().DuplicateGlyphs; }
  const TElementSelection& EmptyComposites() { return Lists().EmptyComposites; }
  const TElementSelection& ScaledComponents() { return Lists().ScaledComponents; }
  const TElementSelection& DuplicateContours() { return Lists().DuplicateContours; }
  // Whether the lists exist yet (a layer never checked has none).
  bool HasLists() const { return fLists != nullptr; }
  // How many calculations ran (each read after Invalidate runs one).
  int32_t Calculations() const { return fCalculations; }

 private:
  struct TLists {
    TElementSelection IntersectingElements;
    TCoordinateList IntersectingContoursPoints;
    TElementSelection IntersectingComponents;
    TCoordinateList IntersectingComponentsPoints;
    TPointSelection DuplicateKnots;
    TCoordinateList OffCurveExtremePoints;
    TPointSelection RedundantPoints;
    TPointSelection SuspiciousPoints;
    TElementSelection OneAndTwoPointsContours;
    TElementSelection ContoursWrongDirection;
    TElementSelection ContoursOverlapping;
    TElementSelection DuplicateGlyphs;
    TElementSelection EmptyComposites;
    TElementSelection ScaledComponents;
    TElementSelection DuplicateContours;
  };
  TLists& Lists();
  void Calculate(TLists& aLists);

  TBaseGlyphLayer* fOwner;  // not owned
  bool fFieldsCalculated = false;
  int32_t fCalculations = 0;
  std::unique_ptr<TLists> fLists;
};

}  // namespace vm::fe
