// The selection lists of a glyph layer, the layer's selection model and its selection boxes.
#include "fontengine/container/layerselection.h"

#include <algorithm>

#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

// ---- elements ----

void TElementSelection::FromPoints(const TPointSelection& aPointSelection) {
  // Emptied first, so the result depends on the points alone. Points (3,0), (3,5), (1,2) give
  // elements 3, 1, since an index already listed is not added twice.
  Clear();
  for (const TPointSelectionItem& p : aPointSelection.Items()) AddSelection(p.ElementIndex);
}

void TElementSelection::SaveToStream(TStream& aStream) const {
  SaveItems(aStream, [](TStream& s, int32_t i) { WriteInteger(s, i); });
}

void TElementSelection::LoadFromStream(TStream& aStream) {
  // 4 is the size in bytes of one stored index, which the count is checked against; it must match
  // what SaveToStream writes per item.
  LoadItems(aStream, 4, [](TStream& s) { return ReadInteger(s); });
}

// ---- anchors ----

bool TAnchorSelection::EqualAnchorSelection(TAnchorSelection& aAnchorSelection) {
  // Lists of different length return here with their order untouched; only past this test are both
  // sorted, so that the item by item comparison ignores selection order.
  if (Count() != aAnchorSelection.Count()) return false;
  SortByIndex();
  aAnchorSelection.SortByIndex();
  return fItems == aAnchorSelection.fItems;
}

void TAnchorSelection::SaveToStream(TStream& aStream) const {
  SaveItems(aStream, [](TStream& s, const TAnchorSelectionItem& a) {
    WriteInteger(s, a.AnchorClassIndex);
    WriteBoolean(s, a.Mark);
    WriteInteger(s, a.ComponentIndex);
  });
}

void TAnchorSelection::LoadFromStream(TStream& aStream) {
  // 9 bytes an item: 4 for the class, 1 for the mark, 4 for the component. The reads must keep the
  // order of the writes above.
  LoadItems(aStream, 9, [](TStream& s) {
    TAnchorSelectionItem a;
    a.AnchorClassIndex = ReadInteger(s);
    a.Mark = ReadBoolean(s);
    a.ComponentIndex = ReadInteger(s);
    return a;
  });
}

// ---- the layer's selection ----

TGlyphLayerSelection::~TGlyphLayerSelection() {
  // The lists' callbacks capture this object, so they are cut off before the members go; a
  // notification during destruction would otherwise run into a half-destroyed selection.
  OnChange = nullptr;
  if (fLists) {
    fLists->Elements.OnNotify = nullptr;
    fLists->Contours.OnNotify = nullptr;
    fLists->Points.OnNotify = nullptr;
  }
}

TGlyphLayerSelection::TLists& TGlyphLayerSelection::Lists() {
  // The callbacks are set once, together with the lists. They hold this object's address, which is
  // one reason it must not be copied.
  if (!fLists) {
    fLists = std::make_unique<TLists>();
    fLists->Elements.OnNotify = [this] { Changed(); };
    fLists->Points.OnNotify = [this] { Changed(); };
    fLists->Contours.OnNotify = [this] {
      // The rotation centre follows the element box again.
      if (fOwner && fOwner->Owner()) fOwner->Owner()->ResetControlPointContour();
      // Reported after the reset, so a listener called here finds the reset already made.
      Changed();
    };
  }
  return *fLists;
}

TGlyphContainer* TGlyphLayerSelection::Glyph() const { return fOwner ? fOwner->Glyph() : nullptr; }

// The list belongs to the glyph, so layers of one glyph share it: a change made through one
// layer's selection shows in the others.
TElementSelection* TGlyphLayerSelection::ColorGlyphSelection() const {
  TGlyphContainer* g = Glyph();
  return g ? &g->ColorGlyphs().ColorGlyphSelection() : nullptr;
}

TAnchorSelection* TGlyphLayerSelection::AnchorSelection() const {
  TGlyphContainer* g = Glyph();
  return g ? &g->AnchorSelection() : nullptr;
}

TElementSelectionMode TGlyphLayerSelection::SelectionModeForw() {
  if (fSelectionMode == smUnknown) {
    TGlyphContainer* g = Glyph();
    // Without a glyph the mode resolves to smElement. The answer is stored, so a later change of
    // the glyph's drawing mode has no effect here until smUnknown is set again.
    switch (g ? g->ModeNormalized(gdmColorIfAvailable) : gdmMonochrome) {
      case gdmColorCOLR: fSelectionMode = smColorCOLR; break;
      case gdmColorSVG: fSelectionMode = smColorSVG; break;
      default: fSelectionMode = smElement; break;
    }
  }
  return fSelectionMode;
}

void TGlyphLayerSelection::SetSelectionModeForw(TElementSelectionMode aMode) {
  if (fSelectionMode == aMode) return;
  // Stored before the clearing, so listeners called by the clears already read the new mode.
  // ClearPointSelection reports by itself, so one switch can call OnChange several times. No case
  // empties the element list.
  fSelectionMode = aMode;
  switch (aMode) {
    case smElement:
      ClearPointSelection();
      ClearColorGlyphSelection();
      break;
    case smPoint:
      ClearContourSelection();
      ClearColorGlyphSelection();
      break;
    case smColorCOLR:
      ClearPointSelection();
      ClearContourSelection();
      break;
    case smColorSVG:
      ClearPointSelection();
      ClearContourSelection();
      ClearColorGlyphSelection();
      break;
    case smUnknown: break;
  }
  Changed();
}

void TGlyphLayerSelection::SetContourSelectionMode(TContourSelectionMode aMode) {
  // csmResize is what the getter answers while there are no lists, so storing it is no reason to
  // make them.
  if (fLists || aMode != csmResize) Lists().Contours.Mode = aMode;
}

void TGlyphLayerSelection::SetContourSelectionModeForw(TContourSelectionMode aMode) {
  if (ContourSelectionMode() == aMode) return;
  Lists().Contours.Mode = aMode;
  Changed();
}

void TGlyphLayerSelection::SetPointSelectionMode(TPointSelectionMode aMode) {
  if (PointSelectionMode() == aMode) return;
  Lists().Points.Mode = aMode;
  // The corner is thrown away: asking for it measures the point box if it is out of date, before
  // listeners hear of the new mode.
  if (aMode == psmRotateAndSkew && fOwner) fOwner->SelectionBoundingBoxes().PointCorner(ckMiddle);
  Changed();
}

TUserSelector TGlyphLayerSelection::UserSelector() {
  // Reading through SelectionModeForw means that a stored smUnknown is resolved, and stored, by
  // this call. Both colour modes end in the default case and offer no handles.
  switch (SelectionModeForw()) {
    case smElement: return ContourSelectionMode() == csmRotateAndSkew ? usRotateAndSkew : usResize;
    case smPoint:
      switch (PointSelectionMode()) {
        case psmMove: return usMove;
        case psmResize: return usResize;
        case psmRotateAndSkew: return usRotateAndSkew;
      }
      return usNone;
    default: return usNone;
  }
}

void TGlyphLayerSelection::Assign(TGlyphLayerSelection& aSource) {
  if (&aSource == this) return;
  TElementSelection* mine = ColorGlyphSelection();
  TElementSelection* theirs = aSource.ColorGlyphSelection();
  // Two layers of the same glyph return the same list, which needs no copying.
  if (mine && theirs && mine != theirs) mine->Assign(*theirs);
  // With lists on one side only, the accessors make them on the other: a source without lists thus
  // empties this selection. With none on either side, none are made.
  if (aSource.fLists || fLists) {
    ElementSelection().Assign(aSource.ElementSelection());
    PointSelection().Assign(aSource.PointSelection());
  }
  fSelectionMode = aSource.fSelectionMode;
}

void TGlyphLayerSelection::ClearSelections() {
  ClearColorGlyphSelection();
  if (fLists) {
    fLists->Elements.Clear();
    fLists->Contours.Clear();
    fLists->Points.Clear();
  }
  // The glyph hears of it through the selections' own notifications.
  if (TAnchorSelection* a = AnchorSelection()) a->Clear();
  // The shells' contract: a clearing is always reported.
  Changed();
}

void TGlyphLayerSelection::Clear() {
  ClearSelections();
  if (fLists) {
    // The modes are written straight into the lists, after ClearSelections has made its report.
    // Without lists the getters answer these same values. The selection mode itself is kept.
    fLists->Contours.Mode = csmResize;
    fLists->Points.Mode = psmMove;
  }
}

void TGlyphLayerSelection::ClearColorGlyphSelection() {
  TElementSelection* c = ColorGlyphSelection();
  if (c) c->Clear();
}

void TGlyphLayerSelection::ClearElementSelection() {
  if (fLists) fLists->Elements.Clear();
  Changed();
}

void TGlyphLayerSelection::ClearContourSelection() {
  // No Changed() here, unlike the element and point forms: a report can only come from the contour
  // list's own OnNotify.
  if (fLists) fLists->Contours.Clear();
}

void TGlyphLayerSelection::ClearPointSelection() {
  if (fLists) fLists->Points.Clear();
  Changed();
}

void TGlyphLayerSelection::AddColorGlyphSelection(int32_t aIndex) {
  TElementSelection* c = ColorGlyphSelection();
  if (c) c->AddSelection(aIndex);
}

void TGlyphLayerSelection::RemoveColorGlyphSelection(int32_t aIndex) {
  TElementSelection* c = ColorGlyphSelection();
  if (c) c->RemoveSelection(aIndex);
}

bool TGlyphLayerSelection::ColorGlyphSelectionExists(int32_t aIndex) const {
  const TElementSelection* c = ColorGlyphSelection();
  return c && c->SelectionExists(aIndex);
}

void TGlyphLayerSelection::SelectAllColorGlyphs() {
  TGlyphContainer* g = Glyph();
  if (!g) return;
  for (int32_t i = 0; i < g->ColorGlyphs().Count(); ++i) AddColorGlyphSelection(i);
}

void TGlyphLayerSelection::InvertAllColorGlyphs() {
  TGlyphContainer* g = Glyph();
  if (!g || g->ColorGlyphs().Count() == 0) return;
  for (int32_t i = 0; i < g->ColorGlyphs().Count(); ++i) g->ColorGlyphs().ColorGlyphSelection().ToggleSelection(i);
}

void TGlyphLayerSelection::SelectAllElements() {
  TElementSelection& s = ElementSelection();
  // Cleared before the owner is looked at, so without an owner the selection ends up empty rather
  // than unchanged.
  s.Clear();
  if (!fOwner) return;
  const TOutlineElements& e = fOwner->Outline().Elements();
  for (int32_t i = 0; i < e.Count(); ++i) s.AddSelection(i);
}

void TGlyphLayerSelection::SelectAllContours() {
  // The paths go into the element list by their element index; the contour list is not touched.
  // For path, component, path the result is 0, 2.
  TElementSelection& s = ElementSelection();
  s.Clear();
  if (!fOwner) return;
  const TOutlineElements& e = fOwner->Outline().Elements();
  for (int32_t i = 0; i < e.Count(); ++i)
    if (e[i].ElementType() == etPath) s.AddSelection(i);
}

void TGlyphLayerSelection::InvertAllElements() {
  if (!fOwner) return;
  TElementSelection& s = ElementSelection();
  const TOutlineElements& e = fOwner->Outline().Elements();
  // Selected elements drop out and the others join in index order: of four elements with 2 and 0
  // selected, 1 and 3 remain.
  for (int32_t i = 0; i < e.Count(); ++i) s.ToggleSelection(i);
}

namespace {

// aDo (element index, point index) for every point of every path of the layer's outline.
template <class F>
void ForEachPathPoint(TBaseGlyphLayer* aLayer, F aDo) {
  // Callers pass fOwner unchecked; a null layer has no points to visit.
  if (!aLayer) return;
  const TOutlineElements& e = aLayer->Outline().Elements();
  for (int32_t i = 0; i < e.Count(); ++i)
    if (e[i].ElementType() == etPath)
      for (int32_t p = 0; p < e[i].AsPath()->Contour().Count(); ++p) aDo(i, p);
}

}  // namespace

void TGlyphLayerSelection::SelectAllPoints() {
  // Nothing is cleared first, so points selected earlier stay. The list is asked for per point, so
  // an outline without path points does not cause the lists to be made.
  ForEachPathPoint(fOwner, [this](int32_t e, int32_t p) { PointSelection().AddSelection(e, p); });
}

void TGlyphLayerSelection::InvertAllPoints() {
  ForEachPathPoint(fOwner, [this](int32_t e, int32_t p) { PointSelection().ToggleSelection(e, p); });
}

void TGlyphLayerSelection::SelectFirstElement() {
  TElementSelection& s = ElementSelection();
  s.Clear();
  if (fOwner && fOwner->Outline().Elements().Count() > 0) s.AddSelection(0);
}

void TGlyphLayerSelection::SelectFirstComponent() {
  TElementSelection& s = ElementSelection();
  s.Clear();
  if (!fOwner) return;
  const TOutlineElements& e = fOwner->Outline().Elements();
  for (int32_t i = 0; i < e.Count(); ++i)
    if (e[i].ElementType() == etComponent) {
      s.AddSelection(i);
      return;
    }
}

void TGlyphLayerSelection::SelectFirstPoint() {
  TPointSelection& s = PointSelection();
  s.Clear();
  if (!fOwner) return;
  const TOutlineElements& e = fOwner->Outline().Elements();
  for (int32_t i = 0; i < e.Count(); ++i)
    if (e[i].ElementType() == etPath) {
      // Only the first path is considered; if it has no points, nothing is selected. For
      // component, path the result is point 0 of element 1.
      if (e[i].AsPath()->Contour().Count() > 0) s.AddSelection(i, 0);
      return;
    }
}

bool TGlyphLayerSelection::AllContoursSelected() {
  if (!fOwner) return true;
  const TOutlineElements& e = fOwner->Outline().Elements();
  // The elements' own flags serve as scratch marks: cleared, set from the selection, then compared
  // in one pass. They stay set after the return.
  for (int32_t i = 0; i < e.Count(); ++i) e[i].ClearFlags();
  if (fLists)
    for (int32_t i : fLists->Elements.Items()) e[i].MarkSelected();  // EListError outside the list
  bool result = true;
  // Holds for a selected path (false != true) and an unselected component (true != false). The
  // first mismatch ends the loop; an empty outline gives true.
  for (int32_t i = 0; i < e.Count() && result; ++i) result = (e[i].ElementType() == etComponent) != e[i].Selected();
  return result;
}

// ---- selection boxes ----

void TSelectionBoundingBoxes::Invalidate() {
  // Lowered before the report, so a listener that asks for a box gets a new measurement. The
  // control point stays where it is.
  fFieldsCalculated = false;
  if (OnChange) OnChange();
}

namespace {

// The first box is taken as it is, each further one united with it.
void Unite(TDoubleRect& aBox, bool& aFirst, const TDoubleRect& aOther) {
  // Without aFirst the reset box would be united in too and could stretch the result. Spans
  // 100..200 and 150..300 give 100..300.
  aBox = aFirst ? aOther : UnionRect(aBox, aOther);
  aFirst = false;
}

}  // namespace

void TSelectionBoundingBoxes::Calculate() {
  fFieldsCalculated = true;
  // The record is made once and then overwritten in place, so a reference handed out earlier shows
  // the new values after the next measurement.
  if (!fBoxes) fBoxes = std::make_unique<TBoxes>();
  *fBoxes = {};
  if (!fOwner) return;
  TGlyphLayerSelection& selection = fOwner->Selection();
  bool first = true;
  if (TGlyphContainer* g = fOwner->Glyph(); g && fOwner->BaseLayer()) {
    for (int32_t i : g->ColorGlyphs().ColorGlyphSelection().Items()) {
      // Indexes do not follow later edits, so one that no longer fits is skipped; the element and
      // point loops below do the same.
      if (!g->ColorGlyphs().ValidIndex(i)) continue;
      TGlyphContainer* layerGlyph = g->ColorGlyphs()[i].Glyph();
      if (!layerGlyph) continue;
      // The instance owns the layer being measured and must live until Unite has copied its box.
      const std::unique_ptr<TLayerInstance> instance = layerGlyph->Layers().InstanceNeededEx(*fOwner->BaseLayer());
      Unite(fBoxes->ColorGlyph, first, instance->Layer().Outline().BoundingBoxInk());
    }
  }
  // Tested first because ElementSelection() would make the lists merely to find them empty.
  if (!selection.HasLists()) return;
  const TOutlineElements& e = fOwner->Outline().Elements();
  first = true;
  for (int32_t i : selection.ElementSelection().Items())
    if (e.ValidIndex(i)) Unite(fBoxes->Elements, first, e.VisualBoundingBox(i));
  first = true;
  for (const TPointSelectionItem& p : selection.PointSelection().Items()) {
    TTrueTypePoint* node = nullptr;
    if (!e.GetNode(p.ElementIndex, p.PointIndex, node)) continue;
    // The first point opens a box of no extent, the others widen it: (10,20) and (40,5) give
    // 10..40 by 5..20.
    if (first) fBoxes->Point = PointRect(node->Coordinate);
    else IncludePoint(fBoxes->Point, node->Coordinate);
    first = false;
  }
}

const TDoubleRect& TSelectionBoundingBoxes::ColorGlyph() {
  // The flag is raised before the record is made, so the pointer is tested as well.
  if (!fFieldsCalculated || !fBoxes) Calculate();
  return fBoxes->ColorGlyph;
}

const TDoubleRect& TSelectionBoundingBoxes::Elements() {
  if (!fFieldsCalculated || !fBoxes) Calculate();
  return fBoxes->Elements;
}

const TDoubleRect& TSelectionBoundingBoxes::Point() {
  if (!fFieldsCalculated || !fBoxes) Calculate();
  return fBoxes->Point;
}

TCoordinatePoint TSelectionBoundingBoxes::ElementCorner(TCornerKind aCornerKind) {
  return GetCornerPoint(Elements(), aCornerKind);
}

TCoordinatePoint TSelectionBoundingBoxes::PointCorner(TCornerKind aCornerKind) {
  return GetCornerPoint(Point(), aCornerKind);
}

TCoordinatePoint TSelectionBoundingBoxes::ControlPoint() {
  // The contour request starts out set, so the first read gives the middle of the element box
  // unless a point reset came before. A box of 100..300 by 0..200 gives (200,100). Each request is
  // used up by one read.
  if (fRecalcControlPointContour) {
    fRecalcControlPointContour = false;
    fControlPointUnits = ElementCorner(ckMiddle);
  }
  if (fRecalcControlPointPoint) {
    fRecalcControlPointPoint = false;
    fControlPointUnits = PointCorner(ckMiddle);
  }
  return fControlPointUnits;
}

void TSelectionBoundingBoxes::SetControlPoint(const TCoordinatePoint& aPoint) {
  // The comparison is exact: setting the stored point again is not reported, the smallest move is.
  if (aPoint.X == fControlPointUnits.X && aPoint.Y == fControlPointUnits.Y) return;
  fControlPointUnits = aPoint;
  if (OnChange) OnChange();
}

}  // namespace vm::fe
