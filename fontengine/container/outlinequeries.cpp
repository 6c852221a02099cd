// What an outline answers about itself beyond counts and kinds: the probes that find its outline
// along a horizontal or vertical line, the boxes of single elements and skewed boxes, whether it
// is small enough to validate, its dependencies on the glyphs it places, and the forwards of the
// element list's checks and clean-ups.
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/core/bigendian.h"
#include "fontengine/outlines/intersecting.h"

namespace vm::fe {

// A simple outline and a composite one are held to the same limits, because the larger of the two
// counts is taken for points and for contours. A count that equals its limit still passes, and all
// three limits must hold.
bool TOutlineBase::AllowValidation() const {
  const int64_t points = std::max(NumberOfPoints(), NumberOfCompositePoints());
  const int64_t contours = std::max(NumberOfContours(), NumberOfCompositeContours());
  return points <= OutlineValidationMaxPoints && contours <= OutlineValidationMaxContours &&
         NumberOfComponentsElements() <= OutlineValidationMaxComponents;
}

// ---- probes ----

namespace {

// Outline parts farther than this from the origin lie outside the edge that does the probing, so
// they give no hits on the asked line.
constexpr double kProbeFar = 50000;

// The points where the probe rectangle's edges meet the outline.
bool ProbeOutline(const TOutlineElements& aElements, const TCoordinatePoint (&aCorners)[4], TCoordinateList& aPoints) {
  TContour probe(bcQuadraticTTF);
  for (const TCoordinatePoint& p : aCorners) probe.AddNewPointDouble(p.X, p.Y, true);
  // True promises at least one point in the list, so the callers pick a point or index the list
  // without testing for empty.
  return aElements.IntersectsWithContour(probe, &aPoints) && !aPoints.empty();
}

}  // namespace

// The rectangle's first edge lies on the asked height and its other three edges lie far out. For
// aY = 200 it spans -50000 to 50000 across and 200 to 50000 up, so an outline of usual size meets
// it only along y = 200.
bool TOutlineBase::ProbeHorizontal(double aY, TCoordinateList& aPoints) const {
  const TCoordinatePoint corners[4] = {{-kProbeFar, aY}, {kProbeFar, aY}, {kProbeFar, kProbeFar}, {-kProbeFar, kProbeFar}};
  return ProbeOutline(fElements, corners, aPoints);
}

// Here the near edge stands on x = aX and the rectangle extends to the right of it.
bool TOutlineBase::ProbeVertical(double aX, TCoordinateList& aPoints) const {
  const TCoordinatePoint corners[4] = {{aX, -kProbeFar}, {aX, kProbeFar}, {kProbeFar, kProbeFar}, {kProbeFar, -kProbeFar}};
  return ProbeOutline(fElements, corners, aPoints);
}

// As in the other point queries below, aPoint is written only when the result is true, so on false
// the caller's value stays as it was.
bool TOutlineBase::HasPointOnCenterLeftStem(double aY, TCoordinatePoint& aPoint) const {
  TCoordinateList points;
  if (!ProbeHorizontal(aY, points)) return false;
  aPoint = points.PointCenterLeft();
  return true;
}

bool TOutlineBase::HasPointOnOutlineMostLeft(double aY, TCoordinatePoint& aPoint) const {
  TCoordinateList points;
  if (!ProbeHorizontal(aY, points)) return false;
  aPoint = points.PointMostLeft();
  return true;
}

bool TOutlineBase::HasPointOnOutlineMostRight(double aY, TCoordinatePoint& aPoint) const {
  TCoordinateList points;
  if (!ProbeHorizontal(aY, points)) return false;
  aPoint = points.PointMostRight();
  return true;
}

bool TOutlineBase::HasPointOnOutlineMostTop(double aX, TCoordinatePoint& aPoint) const {
  TCoordinateList points;
  if (!ProbeVertical(aX, points)) return false;
  aPoint = points.PointMostTop();
  return true;
}

bool TOutlineBase::HasPointOnOutlineVertTopBot(double aX, TCoordinatePoint& aPoint) const {
  TCoordinateList points;
  if (!ProbeVertical(aX, points)) return false;
  points.SortVertical();
  // A single hit is used as it is. With more hits the second in vertical order is taken, so four
  // crossings give the one next to the outermost, not the outermost itself.
  aPoint = points.size() == 1 ? points[0] : points[1];
  return true;
}

// ---- boxes ----

void TOutlineBase::WOFF2ForceBoundingBox(int32_t aXMin, int32_t aYMin, int32_t aXMax, int32_t aYMax) {
  // The point box is stored as given and not calculated from the points. The flag is cleared with
  // it, since boxes marked as outdated are due to be calculated again and the given values would
  // be lost.
  fBoxes.BoundingBoxPoint = {static_cast<double>(aXMin), static_cast<double>(aYMin), static_cast<double>(aXMax),
                             static_cast<double>(aYMax)};
  fBoundingBoxesOutdated = false;
}

TDoubleRect TOutlineBase::GlyphVisualBoundingBox(int32_t aIndex) const {
  TOutlineComponent* c = nullptr;
  // An index that is no component, or a component without a glyph, gives a zero rectangle.
  if (!fElements.ElementAsComponent(aIndex, c) || !c->Component().Glyph()) return {};
  TGlyphContainer* glyph = c->Component().Glyph();
  const TBaseLayer* at = fLayer ? fLayer->BaseLayer() : nullptr;
  // The placed glyph is measured on the same base layer as this outline. If this outline has no
  // layer, or the glyph lacks that one, the glyph's main outline stands in.
  TGlyphLayerMaster* layer = at ? glyph->Layers().FindByLayer(*at) : nullptr;
  const TOutlineBase& outline = layer ? layer->Outline() : glyph->MainOutline();
  TOutlineContours contours;
  // The component's matrix is applied while decomposing, so the box comes out in this outline's
  // coordinates and not in those of the placed glyph.
  outline.ConvertToSimple(contours, c->Component().Matrix(), false);
  TDoubleRect box{};
  contours.VisualBoundingBoxRange(box, 0, contours.Count());
  return box;
}

TDoubleRect TOutlineBase::VisualBoundingBoxSkewed(double aAngle) const {
  TOutlineContours contours;
  ConvertToSimple(contours);
  TDoubleRect box{};
  bool any = false;
  TSkewRecord skew;  // about (0, 0)
  skew.AngleX = aAngle;
  for (int32_t i = 0; i < contours.Count(); ++i) {
    // A contour with fewer than two points encloses nothing, and counting it would stretch the box
    // to a stray point.
    if (contours[i]->Count() < 2) continue;
    const TDoubleRect r = aAngle == 0 ? contours[i]->CalculateVisualBoundingBox() : contours[i]->VisualBoundingBoxSkewed(skew);
    // The first box is assigned, not merged. Merging it with the zero rectangle would pull in the
    // origin: a box from 100 to 300 would become one from 0 to 300.
    box = any ? TIntersecting::MergeBoundingBoxes(box, r) : r;
    any = true;
  }
  return box;
}

// The index and count refer to contours after decomposition, not to elements. A component that
// yields three contours takes up three positions in the range.
bool TOutlineBase::VisualBoundingBoxRangeSkewed(TDoubleRect& aBox, int32_t aIndex, int32_t aCount, double aAngle) const {
  TOutlineContours contours;
  ConvertToSimple(contours);
  return contours.VisualBoundingBoxRangeSkewed(aBox, aIndex, aCount, aAngle);
}

// ---- the glyphs the outline places ----

void TOutlineBase::CollectMasters(std::vector<TFontMaster*>& aMasters) const {
  for (const TCompositeMember* m : fElements.OutlineComponents())
    if (m->Glyph()) m->Glyph()->CollectMasters(aMasters);
}

// This stops at the first changed glyph, while HasMemberChanges has to go through them all.
bool TOutlineBase::HasChangedDependancy(int32_t aDepth) const {
  for (const TCompositeMember* m : fElements.OutlineComponents())
    if (m->Glyph() && m->Glyph()->HasChangedDependancy(aDepth + 1)) return true;
  return false;
}

// One walk record serves the whole descent, so what Enter admits is decided over all branches
// together and not anew for each component.
TGlyphContainerStates TOutlineBase::HasChangingDependancy() const {
  TGlyphContainerStates states;
  TComponentWalk walk;
  CollectChangingStates(0, walk, states);
  return states;
}

void TOutlineBase::CollectChangingStates(int32_t aDepth, TComponentWalk& aWalk, TGlyphContainerStates& aStates) const {
  for (const TCompositeMember* m : fElements.OutlineComponents()) {
    const TGlyphContainer* used = m->Glyph();
    // Enter can refuse a further step, and that is what ends the descent when glyphs place each
    // other in a circle. Members without a glyph are passed over before the walk is asked.
    if (!used || !aWalk.Enter(aDepth + 1)) continue;
    aStates |= used->States;
    const TGlyphLayers& layers = used->Layers();
    // Each layer of the placed glyph is followed, not just the one matching this outline, so a
    // change reached only through another master is also reported.
    for (int32_t i = 0; i < layers.Count(); ++i) layers[i].Outline().CollectChangingStates(aDepth + 1, aWalk, aStates);
  }
}

bool TOutlineBase::HasMemberChanges(int32_t aDepth) {
  bool any = false;
  // Every member is asked: the answers are kept in the glyphs' states for the rest of the update.
  for (const TCompositeMember* m : fElements.OutlineComponents())
    if (m->Glyph() && m->Glyph()->HasMemberChanges(aDepth + 1)) any = true;
  // One call after the loop is enough, however many members have changed.
  if (any) Changed();
  return any;
}

// ---- decomposition of a selection ----

bool TOutlineBase::ConvertToSimple(TOutlineElements& aDest, const TElementSelection& aIn, TElementSelection& aOut) const {
  aOut.Clear();
  bool complete = true;
  for (int32_t i = 0; i < fElements.Count(); ++i) {
    const TOutlineElement& e = fElements[i];
    // Only selected components are taken apart. Unselected elements and paths are copied whole,
    // and a selected path stays selected at its new position.
    if (!aIn.SelectionExists(i) || e.ElementType() == etPath) {
      const int32_t before = aDest.Count();
      aDest.CopyElement(e);
      if (aIn.SelectionExists(i))
        for (int32_t k = before; k < aDest.Count(); ++k) aOut.AddSelection(k);
      continue;
    }
    TOutlineContours contours;
    TComponentWalk walk;
    TCM identity;
    IdentityMatrix(identity);
    // The decomposition stands before the && so that it still runs after an earlier element came
    // out incomplete. The other way round, the first failure would leave out the contours of all
    // later components.
    complete = fElements.DecomposeElementInto(e, contours, identity, false, 0, walk) && complete;
    const int32_t before = aDest.Count();
    aDest.AddContours(contours);
    // The new selection counts positions in aDest. With an unselected path at 0 and a selected
    // component of two contours at 1, an empty aDest ends with three elements and aOut holds 1 and
    // 2.
    for (int32_t k = before; k < aDest.Count(); ++k) aOut.AddSelection(k);
  }
  return complete;
}

void TOutlineBase::Decompose(const TElementSelection& aIn, TElementSelection& aOut) {
  // An empty selection leaves the elements, the instructions and the change state untouched.
  if (aIn.Count() == 0) {
    aOut.Clear();
    return;
  }
  // The result is built in a separate list and swapped in at the end, because the conversion reads
  // fElements while it writes.
  TOutlineElements decomposed(this);
  ConvertToSimple(decomposed, aIn, aOut);
  // Instructions address points by number, and decomposition changes the numbering, so they can't
  // be kept.
  fInstructions.clear();
  fElements.Swap(decomposed);
  Changed();
}

// ---- forwards ----

bool TOutlineBase::ForceSupportedComponents() {
  // Hinting data is dropped only when a component really was altered. RemoveHintingData also
  // reports the change.
  if (!fElements.ForceSupportedComponents()) return false;
  RemoveHintingData();
  return true;
}

bool TOutlineBase::RemoveDuplicateElements() {
  // Both results are stored first. Joining the two calls directly with || would skip the
  // components whenever a duplicate contour was found.
  const bool contours = fElements.RemoveDuplicateContours();
  const bool components = fElements.RemoveDuplicateComponents();
  return contours || components;
}

bool TOutlineBase::AddOnCurveExtremes(bool aLocal) {
  // The box is taken before any point is inserted and handed to the element list along with the
  // request.
  const TDoubleRect box = BoundingBox();
  if (!fElements.InsertOnCurveExtremePoints(true, nullptr, aLocal, true, box)) return false;
  Changed();
  return true;
}

bool TOutlineBase::NeedsAddOnCurveExtremes(TCoordinateList& aPoints, bool aLocal) {
  const TDoubleRect box = BoundingBox();
  // The same routine as in AddOnCurveExtremes runs with its first argument false and a list to
  // fill, so the points are reported and Changed() is not called.
  return fElements.InsertOnCurveExtremePoints(false, &aPoints, aLocal, true, box);
}

void TOutlineBase::ChangeThickness(int32_t aSizeX, int32_t aSizeY) {
  fElements.ChangeThickness(aSizeX, aSizeY);
  Changed();
}

int32_t TOutlineBase::HintingDataCopyFrom(TStream& aSource, int32_t aCount) {
  if (aCount <= 0) return 0;
  const int64_t left = aSource.Size() - aSource.Position();
  // The check comes before the resize, so a stream that is too short throws and leaves the
  // instructions as they were.
  if (left < aCount) throw EReadError("Stream read error");
  const size_t at = fInstructions.size();
  fInstructions.resize(at + static_cast<size_t>(aCount));
  // The bytes are appended to those already held: with 20 bytes present and aCount = 8, the size
  // becomes 28 and reading starts at offset 20. A count of zero or less returns 0 and changes
  // nothing.
  aSource.Read(fInstructions.data() + at, aCount);
  Changed();
  return aCount;
}

}  // namespace vm::fe
