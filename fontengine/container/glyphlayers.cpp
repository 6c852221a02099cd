/*
 * Holds a glyph's master layers and derives from them the interpolator, the compatibility results
 * and the outlines at other locations. Edits arrive through change callbacks: a change of a master
 * layer's main outline drops the cached interpolator, marks the layer changed, makes the list's
 * compatibility results stale and is passed on to the glyph. Both caches are rebuilt when next
 * asked for. While all outlines match, the master layers work on the default layer's selection, so
 * selection code goes through Selection() and not the field. Work that bypasses the callbacks has
 * to call InvalidateInstance and InvalidateCompatibility itself.
 */
#include "fontengine/container/glyphlayers.h"

#include <algorithm>
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/outlinecompatibility.h"
#include "fontengine/core/appsettings.h"
#include "fontengine/booleans/contoursmsi.h"
#include "common/utils/strings.h"

namespace vm::fe {

// ---- outline data and the layer base ----

TOutlineData::TOutlineData(TBaseGlyphLayer* aOwner, TGlyphContainer* aGlyph) : Outline(aGlyph), Metrics(aOwner) {
  Outline.SetLayer(aOwner);
  // The handlers keep raw pointers to this object and its layer, so it has to stay at its address
  // while the outline can report. The outline passes itself as the sender, which lets a layer tell
  // an edit of its main outline from one of its mask.
  Outline.OnChange = [aOwner, this] { aOwner->OutlineChanged(&Outline); };
  Metrics.SetOnChange([aOwner](const void* aSender) { aOwner->MetricsChanged(aSender); });
}

namespace {

// Any missing link from list to glyph to font gives null, so a layer made outside a font passes
// null settings to its tag object.
TTagSettings* TagSettingsOf(TGlyphLayers* aOwner) {
  TGlyphContainer* g = aOwner ? aOwner->Glyph() : nullptr;
  return g && g->FontContainer() ? &g->FontContainer()->TagSettings() : nullptr;
}

// The boxes are computed again when next asked for; a changed outline is no changed selection.
void InvalidateBoxes(TSelectionBoundingBoxes& aBoxes) {
  auto handler = std::move(aBoxes.OnChange);
  aBoxes.Invalidate();
  // Without putting the handler back, later changes of the boxes would no longer reach
  // SelectionChanged.
  aBoxes.OnChange = std::move(handler);
}

}  // namespace

TBaseGlyphLayer::TBaseGlyphLayer(TGlyphLayers* aOwner)
    : fOwner(aOwner), fMain(this, aOwner ? aOwner->Glyph() : nullptr), fTagObject(TagSettingsOf(aOwner)) {
  // These handlers capture the layer's address, so a layer must not be moved. The list holds its
  // layers by unique_ptr, and growing it leaves them where they are.
  fTagObject.SetOnChange([this] { TagChanged(); });
  fSelection.SetOwner(this);
  fSelectionBoundingBoxes.SetOwner(this);
  fIssues.SetOwner(this);
  fSelection.OnChange = [this](const void*) { SelectionChanged(&fSelection); };
  fSelectionBoundingBoxes.OnChange = [this] { SelectionChanged(&fSelectionBoundingBoxes); };
}

// The members are destroyed after this body, when the derived layer is already gone, so a report
// from them at that point would reach a half-destroyed object.
TBaseGlyphLayer::~TBaseGlyphLayer() {
  // Freeing the parts signals nothing.
  fSelection.OnChange = nullptr;
  fSelectionBoundingBoxes.OnChange = nullptr;
  fTagObject.SetOnChange(nullptr);
}

TGlyphContainer* TBaseGlyphLayer::Glyph() const { return fOwner ? fOwner->Glyph() : nullptr; }

void TBaseGlyphLayer::TagChanged() {
  if (TGlyphContainer* g = Glyph()) g->TagPropertyChanged();
}

TFontContainer* TBaseGlyphLayer::FontContainer() const {
  TGlyphContainer* g = Glyph();
  return g ? g->FontContainer() : nullptr;
}

// Gives -1 when the layer belongs to no glyph.
int32_t TBaseGlyphLayer::GlyphIndex() const {
  TGlyphContainer* g = Glyph();
  return g ? g->Index() : -1;
}

std::u16string TBaseGlyphLayer::DisplayName() const {
  const TBaseLayer* l = BaseLayer();
  return l ? l->Name() : std::u16string{};
}

bool TBaseGlyphLayer::IsMaster() const {
  const TBaseLayer* l = BaseLayer();
  return l && l->IsMaster();
}

// Entering a mode also resets its sub-mode: going from points to elements gives csmResize even if
// rotate and skew was set before. Asking for the current mode returns early and so keeps the
// sub-mode.
void TBaseGlyphLayer::SetSelectionMode(TElementSelectionMode aMode) {
  TGlyphLayerSelection& s = Selection();
  if (s.SelectionMode() == aMode) return;
  s.SetSelectionMode(aMode);
  if (aMode == smElement) s.SetContourSelectionMode(csmResize);
  else if (aMode == smPoint) s.SetPointSelectionMode(psmMove);
}

void TBaseGlyphLayer::SetContourSelectionMode(TContourSelectionMode aMode) {
  TGlyphLayerSelection& s = Selection();
  if (s.ContourSelectionMode() == aMode) return;
  // The control point is reset in all layers of the list, and only on entering the mode, since an
  // unchanged mode has returned above.
  if (aMode == csmRotateAndSkew && fOwner) fOwner->ResetControlPointContour();
  s.SetContourSelectionMode(aMode);
}

// One stale index discards the whole list it is in. With three elements (0 to 2) and elements 1
// and 3 selected, index 3 fails and 1 is deselected too. The break ends a walk over items that
// have just been cleared.
void TBaseGlyphLayer::PreventSelectionOutOfBounds() {
  TGlyphLayerSelection& s = Selection();
  if (!s.HasLists()) return;  // nothing selected yet
  const TOutlineElements& e = Outline().Elements();
  for (const TPointSelectionItem& p : s.PointSelection().Items()) {
    TOutlinePath* path = nullptr;
    if (!e.ElementAsPath(p.ElementIndex, path) || !path->Contour().ValidIndex(p.PointIndex)) {
      s.ClearPointSelection();
      break;
    }
  }
  for (int32_t i : s.ElementSelection().Items()) {
    if (!e.ValidIndex(i)) {
      s.ClearElementSelection();
      break;
    }
  }
}

// In the colour modes only the colour glyph count is filled in. Otherwise stale element indices
// are skipped, and every valid element that is not a path counts as a component.
TOutlineSelectionInfo TBaseGlyphLayer::GetSelectionInfo() {
  TOutlineSelectionInfo info;
  TGlyphLayerSelection& s = Selection();
  if (s.SelectionMode() == smColorCOLR || s.SelectionMode() == smColorSVG) {
    if (const TElementSelection* colour = s.ColorGlyphSelection()) info.NumberOfColorGlyphs = colour->Count();
    return info;
  }
  const TOutlineElements& e = Outline().Elements();
  for (int32_t i : s.ElementSelection().Items()) {
    if (!e.ValidIndex(i)) continue;
    if (e[i].ElementType() == etPath) ++info.NumberOfConctours;
    else ++info.NumberOfComponents;
  }
  info.NumberOfPoints = s.PointSelection().Count();
  return info;
}

void TBaseGlyphLayer::AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness, int32_t aBearings) {
  Outline().AddMissingGlyphOutlines(aWidth, aHeight, aThickness);
  Metrics().InitSB(aBearings, aBearings);
}

// A glyph that refers back to itself could not be resolved to contours, so the whole outline is
// emptied, not just the offending component.
void TBaseGlyphLayer::FixCompositeRecursion() {
  if (Glyph() && Outline().UsesGlyph(Glyph()->Index())) Outline().Clear();
}

// Unlike Duplicate, this takes the metrics in every case and copies the outline with Assign rather
// than AssignWithConnections.
void TBaseGlyphLayer::CopyFrom(TBaseGlyphLayer& aSource) {
  if (&aSource == this) return;
  Outline().Assign(aSource.Outline());
  Metrics().Assign(aSource.Metrics());
  InvalidateBoxes(fSelectionBoundingBoxes);
  OutlineChanged(this);
  // OutlineChanged was called with the layer as sender, not its main outline, and a master layer
  // does not drop the interpolator for that sender, so it is done here.
  if (fOwner) {
    fOwner->InvalidateInstance();
    fOwner->InvalidateCompatibility();
  }
}

// A null source empties the outline and leaves the metrics alone. Decomposing comes after the
// assignment because it works on the components just copied.
void TBaseGlyphLayer::Duplicate(TBaseGlyphLayer* aSource, bool aDecomposeComposite, bool aIncludeMetrics) {
  if (aSource == this) return;
  if (aSource) {
    Outline().AssignWithConnections(aSource->Outline());
    if (aDecomposeComposite) Decompose();  // the element selection goes with the components
    if (aIncludeMetrics) Metrics().Assign(aSource->Metrics());
  } else {
    Outline().Clear();
  }
  InvalidateBoxes(fSelectionBoundingBoxes);
  OutlineChanged(this);
}

void TBaseGlyphLayer::DuplicateDefaultOutline() {
  // Without a default layer the source is null and this outline is emptied; on the default layer
  // itself nothing happens.
  if (fOwner) Duplicate(fOwner->DefaultMaster(), false, true);
}

// With a difference of 20 here and 5 in a component's glyph, the component's offset changes by 20
// - 5 = 15; the 5 its own outline moves brings the total to 20, the same as the paths beside it.
// The second step runs even when this layer's difference is zero.
void TBaseGlyphLayer::ProcessHorDiff() {
  TOutlineBase& outline = Outline();
  // The outline moves with the anchors the glyph has at this layer.
  if (!SameValueLoose(Metrics().HorDiff(), 0)) outline.MoveOutline(Metrics().HorDiff(), 0);
  // Each component moves back by its glyph's own difference, so that what it places stays put.
  outline.Elements().ProcessMemberHorDiff();
}

// Decomposing replaces components by contours, which shifts the element indices, so a kept element
// selection would point at other elements.
void TBaseGlyphLayer::Decompose() {
  Outline().Decompose();
  Selection().ClearElementSelection();
}

void TBaseGlyphLayer::Decompose(const TElementSelection& aIn, TElementSelection& aOut) {
  // The selection may be the one emptied below: decompose from a copy.
  TElementSelection in;
  in.Assign(aIn);
  Outline().Decompose(in, aOut);
  Selection().ClearElementSelection();
}

void TBaseGlyphLayer::DecomposeHybrids() {
  Outline().DecomposeHybrids();
  Selection().ClearElementSelection();
}

void TBaseGlyphLayer::ProcessElementsOutOfBounds() {
  Outline().Elements().ProcessElementsOutOfBounds();
  Selection().ClearElementSelection();
}

void TBaseGlyphLayer::SaveToStreamTTF(TStream& aStream, bool aIncludeHinting) {
  // The setting is tested first, so the issue list is not asked for when the export does not need
  // it.
  const bool overlap = TAppSettings::Instance().FontExportCalcOverlap && fIssues.IntersectingElements().Count() > 0;
  Outline().SaveToStreamTTF(aStream, overlap, aIncludeHinting);
}

// False outside point mode. Points that no longer exist are skipped; if none is left, the three
// Same flags are still true and X and Y are not set, so a caller has to know that at least one
// point exists.
bool TBaseGlyphLayer::GetSelectedPointInfo(TSelectedPointInfo& aInfo) {
  TGlyphLayerSelection& s = Selection();
  if (s.SelectionMode() != smPoint) return false;
  aInfo.Box = fSelectionBoundingBoxes.Point();
  aInfo.SameX = aInfo.SameY = aInfo.SameCurveType = true;
  const TOutlineElements& e = Outline().Elements();
  bool first = true;
  double firstX = 0, firstY = 0;
  for (const TPointSelectionItem& p : s.PointSelection().Items()) {
    TTrueTypePoint* node = nullptr;
    if (!e.GetNode(p.ElementIndex, p.PointIndex, node)) continue;
    // Points are compared by rounded position while aInfo keeps the first point's exact one: 100.2
    // and 99.8 both round to 100, so SameX holds and X is 100.2.
    const double x = std::nearbyint(node->Coordinate.X), y = std::nearbyint(node->Coordinate.Y);
    if (first) {
      aInfo.X = node->Coordinate.X;
      aInfo.Y = node->Coordinate.Y;
      aInfo.OnCurve = node->OnCurve;
      firstX = x;
      firstY = y;
      first = false;
      continue;
    }
    aInfo.SameX = aInfo.SameX && x == firstX;
    aInfo.SameY = aInfo.SameY && y == firstY;
    aInfo.SameCurveType = aInfo.SameCurveType && node->OnCurve == aInfo.OnCurve;
  }
  return true;
}

std::string TBaseGlyphLayer::GetStatusGlyphInfoPoints() {
  TGlyphLayerSelection& s = Selection();
  if (!s.HasLists()) return {};
  const TOutlineElements& e = Outline().Elements();
  // The two vectors run in parallel: nodes[i] is the point that existing[i] names. Stale items
  // enter neither, so they can be shorter than the selection's count.
  std::vector<TPointSelectionItem> existing;
  std::vector<TTrueTypePoint*> nodes;
  for (const TPointSelectionItem& p : s.PointSelection().Items()) {
    TTrueTypePoint* node = nullptr;
    if (!e.GetNode(p.ElementIndex, p.PointIndex, node)) continue;
    existing.push_back(p);
    nodes.push_back(node);
  }
  const int32_t count = s.PointSelection().Count();
  const auto rounded = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  // Both counts have to be 1. A single selected point that no longer exists falls through to the
  // empty text below.
  if (count == 1 && nodes.size() == 1) {
    const TTrueTypePoint& n = *nodes[0];
    std::string text = Format("%s [contour index: %d point index: %d] selected (%d, %d)",
                              {n.OnCurve ? "Node" : "Handle", existing[0].ElementIndex, existing[0].PointIndex,
                               rounded(n.Coordinate.X), rounded(n.Coordinate.Y)});
    if (n.OnCurve) {
      TOutlinePath* path = nullptr;
      e.ElementAsPath(existing[0].ElementIndex, path);
      text += Format(" Angle (%.2f)", {path->Contour().AngleAtIndex(existing[0].PointIndex)});
    }
    return text;
  }
  if (count <= 1) return {};
  std::string text = Format("%d points selected", {count});
  TSelectedPointInfo info;
  // The nodes test is needed because the Same flags are true when no point was found, and X and Y
  // would then be unset.
  if (GetSelectedPointInfo(info) && !nodes.empty()) {
    if (info.SameX && info.SameY) text += Format(" (%d, %d)", {rounded(info.X), rounded(info.Y)});
    else if (info.SameX) text += Format(" (%d, *)", {rounded(info.X)});
    else if (info.SameY) text += Format(" (*, %d)", {rounded(info.Y)});
  }
  // Measured on the exact coordinates, not the rounded ones: (0, 0) and (30, 40) give 50.0000.
  // Both points have to exist still.
  if (count == 2 && nodes.size() == 2)
    text += Format(", distance between them (%.4f)",
                   {std::hypot(nodes[1]->Coordinate.X - nodes[0]->Coordinate.X, nodes[1]->Coordinate.Y - nodes[0]->Coordinate.Y)});
  return text;
}

// Runs aOperation on copies of the selected paths, then replaces the selected elements by the
// result and selects that. On false, the outline and the selection are as they were.
bool TBaseGlyphLayer::ContoursOperation(TElementSelection& aSelection, TMSIOperation aOperation, uint64_t aTimeLimit) {
  TOutlineElements& e = Outline().Elements();
  TOutlineContours copies;
  bool cubic = true;
  for (int32_t i : aSelection.Items()) {
    TOutlinePath* path = nullptr;
    if (!e.ElementAsPath(i, path)) continue;
    TContour* c = copies.AddNew(path->Contour().BezierCurve());
    c->Assign(path->Contour());
    // Stays true only while each copied path is cubic. Two cubic paths and one quadratic one make
    // all three copies quadratic, because the engine works on a single kind of curve.
    cubic = cubic && c->BezierCurve() == bcCubicCFF;
  }
  const TBezierCurve kind = cubic ? bcCubicCFF : bcQuadraticTTF;
  if (!cubic) copies.SetAllBezierCurves(bcQuadraticTTF, 1);
  TContourMSIManager engine(kind, aTimeLimit);
  if (!engine.OverlapAdd(copies, aOperation)) return false;
  // The valid indices are saved before the selection is cleared, as they are still needed to mark
  // the elements.
  std::vector<int32_t> selected;
  for (int32_t i : aSelection.Items())
    if (e.ValidIndex(i)) selected.push_back(i);
  aSelection.Clear();
  // Marks left from elsewhere would be deleted along with these, so they are cleared first.
  // Marking and then deleting in one go keeps the saved indices valid throughout the loop.
  e.ClearMarks();
  for (int32_t i : selected) e[i].MarkForDeletion();
  e.DeleteMarkedElements();
  // Taken after the deletion, so it is the index of the first new contour. With five elements, two
  // of them deleted and one contour coming back, first is 3 and the selection becomes element 3.
  const int32_t first = e.Count();
  e.AddContours(engine.OutlineContours);
  for (int32_t i = first; i < e.Count(); ++i) aSelection.AddSelection(i);
  Outline().Changed();
  return true;
}

void TBaseGlyphLayer::RemoveOverlap() {
  if (fIssues.ContoursOverlapping().Count() == 0) return;
  // This can be the default layer's selection, shared by the other layers; whatever was selected
  // there is replaced.
  TElementSelection& selection = Selection().ElementSelection();
  selection.Clear();
  const int32_t count = Outline().Elements().Count();
  for (int32_t i = 0; i < count; ++i) selection.AddSelection(i);
  try {
    // The time allowed grows with the outline: four elements give 10000 + 3000 * 4 = 22000. The
    // cast makes the product 64 bits wide before it is multiplied.
    ContoursOperation(selection, opUnion, 10000 + 3000 * static_cast<uint64_t>(count));
  } catch (const std::exception&) {
    // A failing or timed-out union leaves the outline as it was.
  }
  // Reached whether the union succeeded, returned false or threw.
  Outline().RemoveHintingData();
}

std::string TBaseGlyphLayer::OutlineTypeString() const {
  switch (fMain.Outline.GlyphType()) {
    case gtEmpty: return "Empty";
    case gtSimple: return "Simple";
    case gtComposite: return "Composite";
    case gtHybrid: return "Hybrid";
  }
  return "Unknown";
}

void TBaseGlyphLayer::InvalidateOwnerSelectionBoxes() {
  if (fOwner) fOwner->InvalidateSelectionBoundingBoxes();
}

// ---- concrete layers ----

TGlyphLayerNew::TGlyphLayerNew(TGlyphLayers* aOwner) : TBaseGlyphLayer(aOwner) {}

// Made at the first request, so merely asking creates an empty mask. Code that only wants to look
// tests fMask or HasMask() first.
TOutlineData& TGlyphLayerNew::Mask() {
  if (!fMask) fMask = std::make_unique<TOutlineData>(this, Glyph());
  return *fMask;
}

// Ignoring a layer can change which one DefaultMaster returns, the layer everything else is
// compared with, so both the interpolator and the compatibility results go stale.
void TGlyphLayerNew::SetIgnore(bool aIgnore) {
  if (aIgnore == fIgnore) return;
  fIgnore = aIgnore;
  if (!fOwner) return;
  fOwner->InvalidateInstance();
  fOwner->InvalidateCompatibility();
}

// The list computes the issues of all its layers together, so it is brought up to date before the
// stored value is read. A layer without a list returns what it last held.
TInterpolationIssues TGlyphLayerNew::CompatibilityIssues() {
  if (fOwner) fOwner->UpdateInterpolationIssues();
  return fCompatibilityIssues;
}

TInterpolationIssuesExtended TGlyphLayerNew::CompatibilityIssuesExtended() {
  if (fOwner) fOwner->UpdateInterpolationIssuesExtended();
  return fCompatibilityIssuesExtended;
}

// The layers share one selection while none of these stand between them; interpolation itself
// only fails on lciOutlines (glyphlayerinterpolator.h).
bool TGlyphLayerNew::CompatibleOutlines() {
  // Issues other than these four do not stop the sharing. A layer with only lciOutlineNodeType is
  // still interpolated, yet keeps a selection of its own, and so do all the others.
  const TInterpolationIssues blocking{lciOutlines, lciOutlineContourFlavour, lciOutlineNodeType, lciOutlineGlyphMatrix};
  return (CompatibilityIssues() & blocking).Empty();
}

void TGlyphLayerNew::ClearMask() {
  if (fMask) fMask->Outline.Clear();
}

// With no element selected the whole outline is copied. With aAdd the copies join what the mask
// already holds.
void TGlyphLayerNew::CopyToMask(bool aAdd) {
  if (!aAdd) ClearMask();
  const TOutlineElements& from = Outline().Elements();
  TOutlineElements& to = Mask().Outline.Elements();
  const std::vector<int32_t>& selected = Selection().ElementSelection().Items();
  if (selected.empty()) {
    for (int32_t i = 0; i < from.Count(); ++i) to.CopyElement(from[i]);
  } else {
    for (int32_t i : selected)
      if (from.ValidIndex(i)) to.CopyElement(from[i]);
  }
}

// Only the outlines change places; the metrics stay. A layer without a mask gets an empty one
// first, so its main outline ends up empty. The selection is cleared because its indices belong to
// the outline that has gone.
void TGlyphLayerNew::SwapWithMask() {
  fMain.Outline.Swap(Mask().Outline);
  Selection().Clear();
  OutlineChanged(this);
}

// Without an argument the model is the list's default layer. Nothing happens when there is none or
// when it is this layer.
void TGlyphLayerNew::MakeCompatible(TGlyphLayerNew* aMain) {
  if (!aMain && fOwner) aMain = fOwner->DefaultMaster();
  if (!aMain || aMain == this) return;
  PerformMakeCompatible(Outline().Elements(), aMain->Outline().Elements());
}

void TGlyphLayerNew::DecomposeComponentsMarkedForDeletion() {
  Outline().DecomposeComponentsMarkedForDeletion();
  Selection().ClearElementSelection();
  if (fMask) fMask->Outline.DecomposeComponentsMarkedForDeletion();
}

// Walks the components depth first, each at this layer's location. If A uses B and B uses C, and C
// has lsRemoveHinting, then B gets lsHasMemberRemoveHinting and, through B, so does A.
void TGlyphLayerNew::SetHasMemberRemoveHinting() {
  if (fStates.Contains(lsCustom)) return;
  // The lsCustom state marks the layer as visited. It is set before the descent, so components
  // that refer back to each other end the recursion; it is not cleared here, so a new pass needs
  // it cleared beforehand.
  fStates.Include(lsCustom);
  const TBaseLayer* at = BaseLayer();
  for (TCompositeMember* m : Outline().Elements().OutlineComponents()) {
    if (!m->Glyph() || !at) continue;
    TGlyphLayerMaster* l = m->Glyph()->Layers().FindByLayer(*at);
    if (!l) continue;
    l->SetHasMemberRemoveHinting();
    if (l->States().Contains(lsRemoveHinting) || l->States().Contains(lsHasMemberRemoveHinting))
      fStates.Include(lsHasMemberRemoveHinting);
  }
}

void TGlyphLayerMaster::OutlineChanged(const void* aSender) {
  // Dropping the interpolator deletes it, and while lsInterpolating is set it is the very object
  // filling this layer. An edit of the mask has another sender and leaves it alone, since masks
  // are not interpolated.
  if (aSender == &fMain.Outline && !fStates.Contains(lsInterpolating) && fOwner) fOwner->InvalidateInstance();
  InvalidateBoxes(fSelectionBoundingBoxes);
  fIssues.Invalidate();
  fStates.Include(lsOutlineChanged);
  if (fOwner) fOwner->Changed();
}

void TGlyphLayerMaster::MetricsChanged(const void*) {
  // The interpolator's phantom points hold the metrics.
  if (!fStates.Contains(lsInterpolating) && fOwner) fOwner->InvalidateInstance();
  // A glyph being loaded reports nothing, as its outline does not.
  if (TGlyphContainer* g = Glyph(); g && g->Has(gsLoading)) return;
  // Nothing is reported to the list here; CalcCombinedStates finds the state later and makes the
  // compatibility results stale.
  fStates.Include(lsOutlineChanged);
}

void TGlyphLayerMaster::SelectionChanged(const void*) {
  if (CompatibilityIssues().Contains(lciOutlines)) {
    // Its own boxes only; the guard keeps the boxes' own change report from coming back here.
    auto handler = std::move(fSelectionBoundingBoxes.OnChange);
    fSelectionBoundingBoxes.Invalidate();
    fSelectionBoundingBoxes.OnChange = std::move(handler);
  } else {
    // The selection can be shared at this point, so a change made through one layer makes the
    // boxes of every layer in the list stale.
    InvalidateOwnerSelectionBoxes();
  }
  fStates.Include(lsSelectionChanged);
}

// While all layers are compatible, each one hands out the default layer's own selection, so
// selecting a point in one selects it in all. An edit can end the compatibility, after which the
// same call returns another object.
TGlyphLayerSelection& TGlyphLayerMaster::Selection() {
  if (fOwner && fOwner->CompatibleLayers())
    if (TGlyphLayerMaster* d = fOwner->DefaultMaster(); d && d != this) return d->OwnSelection();
  return fSelection;
}

void TGlyphLayerIntermediate::SelectionChanged(const void*) {
  InvalidateOwnerSelectionBoxes();
  fStates.Include(lsSelectionChanged);
}

// Uses the default layer's selection whenever there is one, without asking about compatibility as
// a master layer does.
TGlyphLayerSelection& TGlyphLayerIntermediate::Selection() {
  if (fOwner)
    if (TGlyphLayerMaster* d = fOwner->DefaultMaster()) return d->OwnSelection();
  return fSelection;
}

// ---- layer instances ----

TLayerInstance::TLayerInstance(TGlyphLayers& aGlyphLayers, const TBaseLayer& aLayer) {
  // An existing layer is borrowed from the list only for an enabled location. Otherwise a
  // temporary layer is made at the same tuple, owned by this object and freed with it. With an
  // empty list there is nothing to interpolate from and it stays as constructed.
  if (aLayer.Enabled()) fLayer = aGlyphLayers.FindByLayer(aLayer);
  if (fLayer) return;
  fOwned = std::make_unique<TGlyphLayerInterpolated>(&aGlyphLayers, aLayer.Tuple());
  fLayer = fOwned.get();
  if (!aGlyphLayers.Empty()) aGlyphLayers.InterpolateFromMasters(*fLayer);
}

// ---- the glyph's layer list ----

TGlyphLayers::TGlyphLayers(TGlyphContainer* aGlyph) : fGlyph(aGlyph) {}

// The interpolator refers to this list, so it goes while the layers still exist.
TGlyphLayers::~TGlyphLayers() { fInterpolator.reset(); }

TGlyphLayerMaster& TGlyphLayers::operator[](int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return *fItems[static_cast<size_t>(aIndex)];
}

void TGlyphLayers::Delete(int32_t aIndex) {
  (void)(*this)[aIndex];
  // The index was checked above by an access whose result is discarded, so a bad index throws
  // before anything has changed.
  InvalidateInstance();
  fItems.erase(fItems.begin() + aIndex);
  Changed();
}

void TGlyphLayers::Clear() {
  InvalidateInstance();
  fItems.clear();
  Changed();
}

// Prefers the unignored layer of the font's default master, then the first unignored layer, and
// gives null when all are ignored. A single layer is taken even if its master is not the default
// one.
TGlyphLayerMaster* TGlyphLayers::DefaultMaster() const {
  // One layer (the common case): it, unless ignored.
  if (fItems.size() == 1) return fItems[0]->Ignore() ? nullptr : fItems[0].get();
  TGlyphLayerMaster* first = nullptr;
  for (const auto& l : fItems) {
    if (l->Ignore()) continue;
    if (l->Master() && l->Master()->IsDefault()) return l.get();
    if (!first) first = l.get();
  }
  return first;
}

TOutlineBase* TGlyphLayers::MainOutline() const {
  TGlyphLayerMaster* d = DefaultMaster();
  return d ? &d->Outline() : nullptr;
}

// A null argument finds a layer that has no master.
TGlyphLayerMaster* TGlyphLayers::FindByMaster(const TFontMaster* aMaster) const {
  for (const auto& l : fItems)
    if (l->Master() == aMaster) return l.get();
  return nullptr;
}

// Masters are matched by identity, other layers by location, so an equal tuple in a different
// object is found. IndexByLayer below compares pointers only.
TGlyphLayerMaster* TGlyphLayers::FindByLayer(const TBaseLayer& aLayer) const {
  if (aLayer.IsMaster()) return FindByMaster(&const_cast<TBaseLayer&>(aLayer).AsMaster());
  for (const auto& l : fItems)
    if (const TBaseLayer* b = l->BaseLayer(); b && b->Tuple().Equals(&aLayer.Tuple())) return l.get();
  return nullptr;
}

int32_t TGlyphLayers::IndexByLayer(const TBaseLayer* aLayer) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i]->BaseLayer() == aLayer) return static_cast<int32_t>(i);
  return -1;
}

TGlyphLayerMaster& TGlyphLayers::AddMaster(TFontMaster* aFontMaster) {
  // Each layer is allocated separately, so the returned reference outlives later additions and
  // ends only when the layer is deleted.
  fItems.push_back(std::make_unique<TGlyphLayerMaster>(this, aFontMaster));
  Changed();
  return *fItems.back();
}

TGlyphLayerMaster& TGlyphLayers::ForceMaster(TFontMaster* aMaster, bool aInterpolate) {
  if (TGlyphLayerMaster* l = FindByMaster(aMaster)) return *l;
  auto layer = std::make_unique<TGlyphLayerMaster>(this, aMaster);
  // Generated before it joins the list, so the new, still empty layer is not one of the masters it
  // is interpolated from.
  if (aInterpolate && !Empty()) InterpolateFromMasters(*layer);
  fItems.push_back(std::move(layer));
  Changed();
  return *fItems.back();
}

void TGlyphLayers::ForceIntersections() {
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  if (!font) return;
  TFontMasters& masters = font->FontMasters();
  for (int32_t i = 0; i < masters.Count(); ++i) {
    if (FindByMaster(&masters[i])) continue;
    auto layer = std::make_unique<TGlyphLayerMaster>(this, &masters[i]);
    if (!Empty()) InterpolateFromMasters(*layer);
    fItems.push_back(std::move(layer));
  }
  // The additions are reported to the glyph once, after the loop, and not for each master.
  Changed();
}

TGlyphLayerMaster& TGlyphLayers::Reinterpolate(TFontMaster* aMaster) {
  TGlyphLayerMaster* l = FindByMaster(aMaster);
  if (!l) {
    auto layer = std::make_unique<TGlyphLayerMaster>(this, aMaster);
    InterpolateFromMasters(*layer);
    fItems.push_back(std::move(layer));
    Changed();
    return *fItems.back();
  }
  // Ignored while it is generated, so that it comes from the other masters only.
  struct TRestore {
    TGlyphLayerMaster* Layer;
    // Runs on every way out, an exception included, so a failed interpolation does not leave the
    // layer ignored.
    ~TRestore() { Layer->SetIgnore(false); }
  } restore{l};
  l->SetIgnore(true);
  // SetIgnore returns early if the layer was ignored already, so both caches are dropped here
  // whatever its former state.
  InvalidateInstance();
  InvalidateCompatibility();
  // If no other unignored layer exists there is no source, and the layer keeps its outline.
  InterpolateFromMasters(*l);
  // The cached interpolator was built without this layer and must not serve later requests.
  InvalidateInstance();
  return *l;
}

void TGlyphLayers::DeleteMaster(const TFontMaster* aFontMaster) {
  InvalidateInstance();
  // Runs backwards, so that erasing a layer does not shift those still to be visited.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->Master() == aFontMaster) fItems.erase(fItems.begin() + i);
  InvalidateCompatibility();
}

void TGlyphLayers::DeleteVarLayers() {
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  // Without a font this is null, and then only layers without a master are kept.
  const TFontMaster* def = font ? font->FontMasters().DefaultMaster() : nullptr;
  InvalidateInstance();
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fItems[static_cast<size_t>(i)]->Master() != def) fItems.erase(fItems.begin() + i);
  InvalidateCompatibility();
}

std::unique_ptr<TLayerInstance> TGlyphLayers::InstanceNeededEx(const TBaseLayer& aLayer) {
  return std::make_unique<TLayerInstance>(*this, aLayer);
}

// Does nothing when there is no source layer or aLayer is the source itself. The layer need not be
// in the list.
void TGlyphLayers::InterpolateFromMasters(TGlyphLayerNew& aLayer) {
  TGlyphLayerMaster* source = DefaultMaster();
  if (!source || source == &aLayer) return;
  Interpolator().Generate(aLayer);
}

void TGlyphLayers::InterpolatorNeeded() {
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  const uint32_t masters = font ? font->FontMasters().InstanceGeneration() : 0;
  // The interpolator is reused only while the font's masters are at the generation it was built
  // for: one built at 7 is dropped and rebuilt once the count reads 8.
  if (fInterpolator && fInterpolatorMasters == masters) return;
  InvalidateInstance();
  UpdateInterpolationIssues();
  auto interpolator = std::make_unique<TGlyphLayerInterpolator>(font ? &font->VariationAxes() : nullptr, *this);
  // Prepared before it is stored. If this throws, fInterpolator is still empty and the next
  // request starts again.
  interpolator->Prepare();
  fInterpolator = std::move(interpolator);
  fInterpolatorMasters = masters;
}

// The reference is good only until the next InvalidateInstance, which deletes the object.
TGlyphLayerInterpolator& TGlyphLayers::Interpolator() {
  InterpolatorNeeded();
  return *fInterpolator;
}

void TGlyphLayers::InvalidateInstance() { fInterpolator.reset(); }

// The interpolator is left alone on purpose: OutlineChanged comes here even while a layer is being
// generated, and dropping it would destroy it in the middle of its work.
void TGlyphLayers::Changed() {
  fStates.Include(lsOutlineChanged);
  InvalidateCompatibility();
  if (fGlyph) fGlyph->LayersChanged();
}

void TGlyphLayers::InvalidateCompatibility() {
  fCalcCompatibleLayers = true;
  fCalcInterpolationIssues = true;
  fCalcInterpolationIssuesExtended = true;
}

TLayerStates TGlyphLayers::CalcCombinedStates() {
  TLayerStates s = fStates;
  for (const auto& l : fItems) s |= l->States();
  // Catches layers that only set their state without telling the list, as a metrics change does.
  if (s.Contains(lsOutlineChanged)) InvalidateCompatibility();
  return s;
}

// Clears every state, lsCustom included, so the layers can be visited again by
// SetHasMemberRemoveHinting.
void TGlyphLayers::ResetStates() {
  fStates.Clear();
  for (const auto& l : fItems) l->SetStates({});
}

bool TGlyphLayers::CompatibleLayers() {
  UpdateCompatibleLayers();
  return fCompatibleLayers;
}

TInterpolationIssues TGlyphLayers::InterpolationIssues() {
  UpdateInterpolationIssues();
  return fInterpolationIssues;
}

TInterpolationIssuesExtended TGlyphLayers::InterpolationIssuesExtended() {
  UpdateInterpolationIssuesExtended();
  return fInterpolationIssuesExtended;
}

void TGlyphLayers::UpdateInterpolationIssues() {
  if (!fCalcInterpolationIssues) return;
  // Cleared before the work, so a question asked during the comparison returns at once instead of
  // starting it again.
  fCalcInterpolationIssues = false;
  fInterpolationIssues.Clear();
  TGlyphLayerMaster* def = DefaultMaster();
  for (const auto& l : fItems) {
    // With every layer ignored there is nothing to compare with, so all count as not
    // interpolatable.
    if (!def) l->fCompatibilityIssues = {lciOutlines};
    else if (l.get() == def) l->fCompatibilityIssues = {};
    else l->fCompatibilityIssues = l->Outline().Elements().Compatible(def->Outline().Elements());
    fInterpolationIssues |= l->fCompatibilityIssues;
  }
}

void TGlyphLayers::UpdateInterpolationIssuesExtended() {
  if (!fCalcInterpolationIssuesExtended) return;
  // Has to come first: the loop reads each layer's basic issues and skips the finer comparison
  // where lciOutlines is set.
  UpdateInterpolationIssues();
  fCalcInterpolationIssuesExtended = false;
  fInterpolationIssuesExtended.Clear();
  TGlyphLayerMaster* def = DefaultMaster();
  for (const auto& l : fItems) {
    if (!def || l.get() == def || l->fCompatibilityIssues.Contains(lciOutlines)) l->fCompatibilityIssuesExtended = {};
    else l->fCompatibilityIssuesExtended = l->Outline().Elements().CompatibleEx(def->Outline().Elements());
    fInterpolationIssuesExtended |= l->fCompatibilityIssuesExtended;
  }
}

void TGlyphLayers::UpdateCompatibleLayers() {
  if (!fCalcCompatibleLayers) return;
  fCalcCompatibleLayers = false;
  // One incompatible layer ends the sharing for all. An empty list counts as compatible.
  fCompatibleLayers = std::all_of(fItems.begin(), fItems.end(), [](const auto& l) { return l->CompatibleOutlines(); });
}

bool TGlyphLayers::AllowMakeCompatible() {
  return Count() > 1 && DefaultMaster() && (!InterpolationIssues().Empty() || !InterpolationIssuesExtended().Empty());
}

void TGlyphLayers::Decompose() {
  for (const auto& l : fItems) l->Decompose();
  // The interpolator still holds the outlines from before the edit, so it is dropped once all
  // layers are done; the other list-wide edits below do the same.
  InvalidateInstance();
}

void TGlyphLayers::RemoveOverlap() {
  for (const auto& l : fItems) l->RemoveOverlap();
  InvalidateInstance();
}

void TGlyphLayers::DecomposeHybrids() {
  for (const auto& l : fItems) l->DecomposeHybrids();
  InvalidateInstance();
}

void TGlyphLayers::ForceSupportedComponents() {
  for (const auto& l : fItems) l->ForceSupportedComponents();
  InvalidateInstance();
}

void TGlyphLayers::DeleteSinglePointContours() {
  for (const auto& l : fItems) l->DeleteSinglePointContours();
  InvalidateInstance();
}

void TGlyphLayers::FlattenComponents() {
  for (const auto& l : fItems) l->FlattenComponents();
  InvalidateInstance();
}

void TGlyphLayers::ProcessElementsOutOfBounds() {
  for (const auto& l : fItems) l->ProcessElementsOutOfBounds();
  InvalidateInstance();
}

void TGlyphLayers::DeleteOpenContours() {
  for (const auto& l : fItems) l->DeleteOpenContours();
}

void TGlyphLayers::ResetComposites() {
  for (const auto& l : fItems) l->ResetComposites();
}

void TGlyphLayers::ForceDecomposedInstances(const std::vector<TFontMaster*>& aMasters) {
  if (Empty()) return;
  // All missing layers are made before any is decomposed, so they are interpolated while the
  // existing layers still have their components.
  for (TFontMaster* m : aMasters) ForceMaster(m, true);
  for (const auto& l : fItems) l->Decompose();
  InvalidateInstance();
}

void TGlyphLayers::DecomposedComponentsMarkedForDeletion() {
  // The masters are gathered first because ForceMaster adds to fItems, which would invalidate the
  // iterators of a loop over it. Each master is kept once.
  std::vector<TFontMaster*> needed;
  for (const auto& l : fItems) {
    std::vector<TFontMaster*> masters;
    l->Outline().NeedsSimplification(masters, false);
    for (TFontMaster* m : masters)
      if (std::find(needed.begin(), needed.end(), m) == needed.end()) needed.push_back(m);
  }
  for (TFontMaster* m : needed) ForceMaster(m, true);
  for (const auto& l : fItems) l->DecomposeComponentsMarkedForDeletion();
}

void TGlyphLayers::PreventSelectionOutOfBounds() {
  for (const auto& l : fItems) l->PreventSelectionOutOfBounds();
}

void TGlyphLayers::ClearTags() {
  for (const auto& l : fItems) l->TagObject().SetTagType(ttNone);
}

void TGlyphLayers::ColorSelectionChanged() {
  for (const auto& l : fItems) l->SelectionChanged(l.get());
}

void TGlyphLayers::InvalidateValidationIssues() {
  for (const auto& l : fItems) l->Issues().Invalidate();
}

void TGlyphLayers::ResetControlPointContour() {
  for (const auto& l : fItems) l->SelectionBoundingBoxes().ResetControlPointContour();
}

void TGlyphLayers::InvalidateSelectionBoundingBoxes() {
  for (const auto& l : fItems) {
    // Invalidating reports to the layer, which would invalidate all of them again.
    auto handler = std::move(l->SelectionBoundingBoxes().OnChange);
    l->SelectionBoundingBoxes().Invalidate();
    l->SelectionBoundingBoxes().OnChange = std::move(handler);
  }
}

void TGlyphLayers::ProcessHorDiff() {
  for (const auto& l : fItems) l->ProcessHorDiff();
}

void TGlyphLayers::FixCompositeRecursion() {
  for (const auto& l : fItems) l->FixCompositeRecursion();
}

void TGlyphLayers::ClearInvalidExpressions() {
  for (const auto& l : fItems) l->Metrics().ClearInvalidExpressions();
}

bool TGlyphLayers::UsesGlyph(int32_t aGlyphIndex) const {
  return std::any_of(fItems.begin(), fItems.end(), [&](const auto& l) { return l->Outline().UsesGlyph(aGlyphIndex); });
}

bool TGlyphLayers::ContainsScaledComponent() const {
  for (const auto& l : fItems)
    for (const TCompositeMember* m : l->Outline().Elements().OutlineComponents())
      if (m->IsScaled()) return true;
  return false;
}

bool TGlyphLayers::HasTags() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const auto& l) { return l->TagObject().TagType() != ttNone; });
}

bool TGlyphLayers::HasMemberChanges(int32_t aDepth) const {
  return std::any_of(fItems.begin(), fItems.end(), [&](const auto& l) {
    return l->States().Contains(lsOutlineChanged) || l->Outline().HasMemberChanges(aDepth);
  });
}

bool TGlyphLayers::ContainsOverlappingComponents() const {
  return std::any_of(fItems.begin(), fItems.end(), [](const auto& l) {
    // Components crossing each other are listed apart from the elements that cross a path.
    return l->Outline().HasComposites() &&
           (l->Issues().IntersectingElements().Count() > 0 || l->Issues().IntersectingComponents().Count() > 0);
  });
}

bool TGlyphLayers::HasChangedDependancy(int32_t aDepth) const {
  return std::any_of(fItems.begin(), fItems.end(), [&](const auto& l) { return l->Outline().HasChangedDependancy(aDepth); });
}

TGlyphContainerStates TGlyphLayers::HasChangingDependancy() const {
  TGlyphContainerStates states;
  for (const auto& l : fItems) states |= l->Outline().HasChangingDependancy();
  return states;
}

// HasMask is tested before Mask(), which would otherwise make an empty mask in every layer.
bool TGlyphLayers::HasComponentsMarkedForDeletion() const {
  bool any = false;  // every layer is asked
  for (const auto& l : fItems)
    if (l->Outline().HasComponentsMarkedForDeletion() || (l->HasMask() && l->Mask().Outline.HasComponentsMarkedForDeletion()))
      any = true;
  return any;
}

// False for an empty list or if any layer is untagged. The colour is written from the first layer,
// so aColor may have changed even when a later layer makes the result false.
bool TGlyphLayers::SameTagColor(TAlphaColor& aColor) const {
  if (fItems.empty()) return false;
  for (size_t i = 0; i < fItems.size(); ++i) {
    TTagObject& t = fItems[i]->TagObject();
    if (t.TagType() == ttNone) return false;
    if (i == 0) aColor = t.TagColor();
    else if (t.TagColor() != aColor) return false;
  }
  return true;
}

bool TGlyphLayers::NeedsSimplification(std::vector<TFontMaster*>& aMasters, bool aAllMembers) const {
  aMasters.clear();
  // Stops at the first layer that needs simplification, so aMasters holds nothing from the layers
  // after it. DecomposedComponentsMarkedForDeletion asks each layer itself for that reason.
  return std::any_of(fItems.begin(), fItems.end(),
                     [&](const auto& l) { return l->Outline().NeedsSimplification(aMasters, aAllMembers); });
}

void TGlyphLayerList::SortLogical() {
  std::stable_sort(fItems.begin(), fItems.end(), [](TBaseGlyphLayer* a, TBaseGlyphLayer* b) {
    const TBaseLayer *la = a->BaseLayer(), *lb = b->BaseLayer();
    // Layers without a base layer go last. Two of them compare as equal, which the sort needs for
    // a consistent order, and being stable it keeps them in their former sequence.
    if (!la || !lb) return la != nullptr && lb == nullptr;
    return la->Compare(*lb) < 0;
  });
}

}  // namespace vm::fe
