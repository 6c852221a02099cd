#pragma once
// The layers of a glyph: one outline with its metrics per place of the design space.
//
// TBaseGlyphLayer is what every layer has: its outline data (outline and metrics), the editor's
// selection and selection boxes, the outline issues and a tag; it turns the change events of its
// parts into layer states. TGlyphLayerNew adds a mask outline, the compatibility issues against the
// default layer and the ignore mark; TGlyphLayerMaster stands at a font master,
// TGlyphLayerIntermediate at a location of its own. TGlyphLayers is the glyph's owning list of master
// layers: it finds the layer of a master or location, makes missing ones, keeps the compatibility
// state and hands out layer instances for any location.
//
// A layer generated for a location that has no layer of its own comes from the glyph's outline
// interpolator (glyphlayerinterpolator.h), which the list caches: it is dropped when a master
// layer's outline or metrics change (outside an interpolation), when layers go, and when the font's
// masters change; the next request builds it again.
//
// The selection with its boxes (layerselection.h) and the outline issues (outlineissues.h) are
// the editor's; their lists are made on first use.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/container/layerselection.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/container/outlineissues.h"
#include "fontengine/container/outlinemetrics.h"
#include "fontengine/core/tagsettings.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/outlines/outlineselection.h"
#include "fontengine/unicode/names.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

class TGlyphContainer;
class TFontContainer;
class TGlyphLayers;
class TBaseGlyphLayer;
class TGlyphLayerInterpolator;
class TBitmapPool;
class IRasterBitmap;
class IImageSurface;
struct TRect;

enum TLayerState : uint8_t {
  lsSelectionChanged, lsOutlineChanged, lsUndoRedo, lsCustom, lsRemoveHinting, lsHasMemberRemoveHinting,
  lsInterpolating
};
using TLayerStates = TFlagSet<TLayerState>;

// ---- layers ----

// An owning list that holds its first entry without a second allocation (most glyphs have a single
// layer); entries stay in one contiguous run, so the list iterates as an array.
template <class T>
class TSmallOwningList {
 public:
  using Item = std::unique_ptr<T>;
  TSmallOwningList() = default;
  TSmallOwningList(const TSmallOwningList&) = delete;
  TSmallOwningList& operator=(const TSmallOwningList&) = delete;

  size_t size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  Item* begin() { return Data(); }
  Item* end() { return Data() + fSize; }
  const Item* begin() const { return const_cast<TSmallOwningList*>(this)->Data(); }
  const Item* end() const { return begin() + fSize; }
  Item& operator[](size_t aIndex) { return Data()[aIndex]; }
  const Item& operator[](size_t aIndex) const { return begin()[aIndex]; }
  Item& back() { return Data()[fSize - 1]; }
  void push_back(Item aItem) {
    if (!fOnHeap && fSize == 0) {
      fInline = std::move(aItem);
    } else {
      if (!fOnHeap) {
        fHeap.reserve(4);
        fHeap.push_back(std::move(fInline));
        fOnHeap = true;
      }
      fHeap.push_back(std::move(aItem));
    }
    ++fSize;
  }
  void erase(Item* aPosition) {
    if (fOnHeap) fHeap.erase(fHeap.begin() + (aPosition - fHeap.data()));
    else fInline.reset();
    --fSize;
  }
  void clear() {
    fInline.reset();
    fHeap.clear();
    fOnHeap = false;
    fSize = 0;
  }

 private:
  Item* Data() { return fOnHeap ? fHeap.data() : &fInline; }
  // What a walk of a one-entry list reads comes first, within 16 bytes.
  uint32_t fSize = 0;
  bool fOnHeap = false;
  Item fInline;
  std::vector<Item> fHeap;
};

// One outline with its metrics; the changes of both reach the owner layer (OutlineChanged,
// MetricsChanged).
class TOutlineData {
 public:
  TOutlineData(TBaseGlyphLayer* aOwner, TGlyphContainer* aGlyph);
  ~TOutlineData() {
    Outline.OnChange = nullptr;
    Metrics.SetOnChange(nullptr);
  }
  TOutlineData(const TOutlineData&) = delete;
  TOutlineData& operator=(const TOutlineData&) = delete;
  // The glyph exchange stream's form of the outline (layerexchange.cpp): the outline writes
  // itself; reading, it reads itself at aScale and, for data from another font, drops its hinting.
  void SaveToUniversalStream(TStream& aStream) const;
  void LoadFromUniversalStream(TStream& aStream, bool aSameFont, double aScale);
  TOutlineBase Outline;
  TOutlineMetrics Metrics;
};

// The advance a character of the general category needs: none for a nonspacing mark; some for
// letters, spacing marks, numbers, punctuation, symbols and the space separator.
bool RequiresZeroAdvance(TGeneralCategory aCategory);
bool RequiresPositiveAdvance(TGeneralCategory aCategory);

// What GetSelectedPointInfo reports of the selected points.
struct TSelectedPointInfo {
  bool SameX = true, SameY = true, SameCurveType = true;
  double X = 0, Y = 0;
  bool OnCurve = false;
  TDoubleRect Box;
};

// What GetSelectionInfo counts.
struct TOutlineSelectionInfo {
  int32_t NumberOfColorGlyphs = 0, NumberOfComponents = 0, NumberOfConctours = 0, NumberOfPoints = 0;
};

class TBaseGlyphLayer : public TObjectEx {
 public:
  explicit TBaseGlyphLayer(TGlyphLayers* aOwner);
  ~TBaseGlyphLayer() override;
  // Cut from the load's slabs, as the glyph (bulkallocation.h).
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }
  TBaseGlyphLayer(const TBaseGlyphLayer&) = delete;
  TBaseGlyphLayer& operator=(const TBaseGlyphLayer&) = delete;

  TGlyphLayers* Owner() const { return fOwner; }
  TGlyphContainer* Glyph() const;
  TFontContainer* FontContainer() const;
  int32_t GlyphIndex() const;
  TTagObject& TagObject() { return fTagObject; }
  TOutlineBase& Outline() { return fMain.Outline; }
  TOutlineMetrics& Metrics() { return fMain.Metrics; }
  TOutlineIssues& Issues() { return fIssues; }
  TSelectionBoundingBoxes& SelectionBoundingBoxes() { return fSelectionBoundingBoxes; }
  TLayerStates States() const { return fStates; }
  void SetStates(TLayerStates aStates) { fStates = aStates; }
  void DoStateChange(TLayerStates aEnter, TLayerStates aLeave) { fStates = (fStates | aEnter) - aLeave; }
  void MarkForUndoRedo() { fStates.Include(lsUndoRedo); }
  // The layer's tag changed: its glyph hears it as a tag change of its own.
  void TagChanged();

  // The location of the layer in the design space.
  virtual TBaseLayer* BaseLayer() const = 0;
  virtual void OutlineChanged(const void* aSender) = 0;
  virtual void MetricsChanged(const void* aSender) = 0;
  virtual void SelectionChanged(const void* aSender) = 0;
  // The selection to use: a layer may share another's.
  virtual TGlyphLayerSelection& Selection() = 0;
  TGlyphLayerSelection& OwnSelection() { return fSelection; }
  // The layer in the glyph exchange stream (layerexchange.cpp): the tag object's stream form, the
  // outline data's universal form, then the metrics' universal form. The editable layers write
  // their own layer block instead (TGlyphLayerNew).
  virtual void SaveToUniversalStream(TStream& aStream);

  // The base layer's name, empty without one.
  std::u16string DisplayName() const;
  bool IsMaster() const;

  TElementSelectionMode SelectionMode() { return Selection().SelectionMode(); }
  // Nothing when unchanged; smElement resets the contour mode to csmResize, smPoint the point mode
  // to psmMove.
  void SetSelectionMode(TElementSelectionMode aMode);
  TContourSelectionMode ContourSelectionMode() { return Selection().ContourSelectionMode(); }
  // Nothing when unchanged; csmRotateAndSkew first resets the rotation centres of the glyph.
  void SetContourSelectionMode(TContourSelectionMode aMode);
  TPointSelectionMode PointSelectionMode() { return Selection().PointSelectionMode(); }
  void SetPointSelectionMode(TPointSelectionMode aMode) { Selection().SetPointSelectionMode(aMode); }
  // Empties the point selection when a selected point no longer exists, the element selection
  // when a selected element index is no longer valid.
  void PreventSelectionOutOfBounds();
  TOutlineSelectionInfo GetSelectionInfo();

  // The missing-glyph box, then both side bearings := aBearings.
  void AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness, int32_t aBearings);
  // Clears an outline that uses its own glyph, directly or through other glyphs.
  void FixCompositeRecursion();
  // Outline and metrics of aSource; the owner's interpolation and compatibility are discarded.
  void CopyFrom(TBaseGlyphLayer& aSource);
  // Outline (and, when asked, metrics) of aSource, decomposed when asked; no source: an empty
  // outline; the layer itself: nothing.
  void Duplicate(TBaseGlyphLayer* aSource, bool aDecomposeComposite, bool aIncludeMetrics);
  // Duplicate from the owner's default master layer, with metrics, not decomposed.
  void DuplicateDefaultOutline();
  // Applies the metrics' pending horizontal difference to the outline (see TGlyphContainer).
  void ProcessHorDiff();
  // The outline's Decompose (every element made contours, reported as a change, also for an
  // outline without components); then the element selection is emptied.
  void Decompose();
  // The selected elements replaced by their decomposed paths (aOut: where they went); the element
  // selection is emptied.
  void Decompose(const TElementSelection& aIn, TElementSelection& aOut);
  // The outline's operations, the first two then emptying the element selection.
  void DecomposeHybrids();
  void ProcessElementsOutOfBounds();
  bool ForceSupportedComponents() { return Outline().ForceSupportedComponents(); }
  void FlattenComponents() { Outline().FlattenComponents(); }
  bool DeleteOpenContours() { return Outline().Elements().DeleteOpenContours(); }
  bool DeleteSinglePointContours() { return Outline().Elements().DeleteSinglePointContours(); }
  void ResetComposites() { Outline().Elements().ResetComposites(); }
  void InitCompositeConnections() { Outline().InitCompositeConnections(); }
  bool AddOnCurveExtremes(bool aLocal) { return Outline().AddOnCurveExtremes(aLocal); }
  bool CorrectContourDirections() { return Outline().Elements().CorrectContourDirections(0); }
  bool FixDuplicateKnots() { return Outline().Elements().FixDuplicateKnots(); }
  bool RemoveContoursWithOneAndTwoPoints() { return Outline().Elements().RemoveContoursWithOneAndTwoPoints(); }
  bool RemoveDuplicateComponents() { return Outline().Elements().RemoveDuplicateComponents(); }
  bool RemoveDuplicateContours() { return Outline().Elements().RemoveDuplicateContours(); }
  bool RemoveDuplicateElements() { return Outline().RemoveDuplicateElements(); }
  bool RemoveEmptyComponents() { return Outline().Elements().RemoveEmptyComponents(); }
  bool RemoveRedundantPoints(bool aAllowOnCurveDiagonals, bool aAllowOffCurveDiagonals, double aMaxOnCurveDistance,
                             double aMaxOffCurveDistance) {
    return Outline().Elements().RemoveRedundantPoints(aAllowOnCurveDiagonals, aAllowOffCurveDiagonals, aMaxOnCurveDistance,
                                                      aMaxOffCurveDistance);
  }
  // Every element lies inside aContour.
  bool GlyphInContour(const TContour& aContour) { return Outline().Elements().ElementsInContour(aContour, nullptr, true); }
  // The outline alone in its precise stream form; after loading, the selection is cleared.
  void SaveOutlineToStream(TStream& aStream) const;
  void LoadOutlineFromStream(TStream& aStream, uint32_t aVersion);
  // The outline as a 'glyf' entry; with TAppSettings' FontExportCalcOverlap the overlap flag when its issues list
  // crossing elements.
  void SaveToStreamTTF(TStream& aStream, bool aIncludeHinting);
  // The selected paths combined by aOperation (components take no part; a mix of curve kinds is
  // combined as quadratics, tolerance 1). On success the selected elements make way for the result
  // contours, appended as paths and selected alone; on failure nothing changes. An engine that runs
  // past aTimeLimit (ms) raises EContourCombine.
  bool ContoursOperation(TElementSelection& aSelection, TMSIOperation aOperation, uint64_t aTimeLimit);
  // Only when the outline issues list overlapping contours: every element selected and the paths
  // united (a failing engine leaves them as they were); then the instructions go, either way.
  void RemoveOverlap();
  // "Empty", "Simple", "Composite" or "Hybrid" by the outline's glyph type.
  std::string OutlineTypeString() const;
  // The layer in the glyph's draw mode for the options (ModeNormalized): its outline
  // (monochrome); its colour layers in the options' palette of the font (COLR; in the development
  // mode stroked as well), nothing for a palette the font lacks; its SVG document; nothing in any
  // other mode. Made by the drawing library, which the container's own code never calls.
  void DrawOnBitmap(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                    const TOutlinePositionScaleTransformData& aTransform);
  // The layer drawn into aTarget through a pooled bitmap of its size (DrawLayerOnBitmap): the
  // target's pixels are copied in first unless the options fill the background. Made by the
  // drawing library as well.
  void DrawAlpha(TBitmapPool& aPool, IRasterBitmap& aTarget, const TOutlineDrawOptions& aOptions,
                 const TOutlinePositionScaleTransformData& aTransform);
  // The layer drawn onto a surface that cannot take the canvas's drawing directly, inside
  // aDestination: the origin moves by the destination's top left, a bitmap of the destination's
  // size starts with what the surface shows there (unless the options fill the background;
  // transparent when the surface cannot be read), the layer is drawn into it (DrawAlpha) and the
  // bitmap is stretched onto the destination. Nothing for an empty destination. Made by the
  // drawing library as well.
  void DrawCanvas(TBitmapPool& aPool, IImageSurface& aSurface, const TRect& aDestination,
                  const TOutlineDrawOptions& aOptions, TOutlinePositionScaleTransformData aTransform);

  // ---- extents and hit tests of a drawn glyph (layerhittests.cpp; font units, y up) ----
  // The box of the glyph as aMode draws it (gdmColorIfAvailable resolved by the glyph): the colour
  // layers' box at this layer's location in the colour modes when the glyph has colour layers; the
  // outline's ink box when it has outlines, in any mode but SVG and bitmaps; else the metrics box,
  // 0 .. the advance width across and the font's clipping descent .. ascent (WinDescent below the
  // baseline, WinAscent above) at this layer's location.
  TDoubleRect BoundingBoxByMode(TGlyphDrawMode aMode);
  // An element of the outline (a path or a component) lies at aPos, without margin.
  bool OutlineAtPos(const TCoordinatePoint& aPos);
  // The colour layers, last to first, whose glyph at this layer's location has an element at aPos;
  // each goes by index to aSelection (emptied first) when one is given. True when any does.
  bool ColorGlyphAtPos(const TCoordinatePoint& aPos, TElementSelection* aSelection = nullptr);
  // The colour layers, first to last, whose glyph there lies wholly inside aContour / whose ink box
  // lies wholly inside aRect (normalised).
  bool ColorGlyphInContour(const TContour& aContour, TElementSelection* aSelection = nullptr);
  bool ColorGlyphInRectangle(TDoubleRect aRect, TElementSelection* aSelection = nullptr);
  // A colour layer's glyph at this location is offset or advances differently from this layer.
  bool HasColorMetricsIssues();
  // The point box out of the 16-bit range or far beyond the clipping lines, side bearings far
  // negative, the advance far past the box, or an advance the code points' characters forbid
  // (zero for a character that needs one, or none for a spacing one of a glyph not classed mark).
  bool HasOutlineMetricsIssues();

  // ---- status of the point selection (smPoint only) ----
  // False (aInfo untouched) outside smPoint; else the point box, and the first existing selected
  // point with whether all existing ones share its rounded x, rounded y and curve type.
  bool GetSelectedPointInfo(TSelectedPointInfo& aInfo);
  // "Node [contour index: e point index: p] selected (x, y) Angle (a)" for one point, "n points
  // selected" with the shared coordinates and, for two, their distance; empty for none.
  std::string GetStatusGlyphInfoPoints();

 protected:
  void InvalidateOwnerSelectionBoxes();
  // The colour layers, first to last (last to first with aLastFirst), whose glyph's layer at this
  // location passes aTest go to aSelection (emptied first) when one is given; true when any did.
  bool ColorGlyphsWhere(TElementSelection* aSelection, const std::function<bool(TBaseGlyphLayer&)>& aTest,
                        bool aLastFirst = false);

  TGlyphLayers* fOwner;  // not owned
  TOutlineData fMain;
  TGlyphLayerSelection fSelection;
  TSelectionBoundingBoxes fSelectionBoundingBoxes;
  TOutlineIssues fIssues;
  TLayerStates fStates;
  TTagObject fTagObject;
};

class TGlyphLayerNew : public TBaseGlyphLayer {
 public:
  explicit TGlyphLayerNew(TGlyphLayers* aOwner);

  // Made when first asked for.
  TOutlineData& Mask();
  bool HasMask() const { return fMask != nullptr; }
  bool Ignore() const { return fIgnore; }
  // A change leaves the layer out of (or takes it into) the default-layer choice and the
  // interpolation: the owner's interpolator and compatibility state go.
  void SetIgnore(bool aIgnore);
  // Against the default layer; the owner brings them up to date first.
  TInterpolationIssues CompatibilityIssues();
  TInterpolationIssuesExtended CompatibilityIssuesExtended();
  // No issue but a contour or member mismatch (which interpolation survives).
  bool CompatibleOutlines();

  void ClearMask();
  // Without aAdd the mask is emptied first; then the selected elements (all when none is) are
  // added to it.
  void CopyToMask(bool aAdd);
  // Main and mask outline change places; the selection is cleared and the outline reported
  // changed with the layer itself as sender (so the owner's interpolation is kept).
  void SwapWithMask();
  // The outline elements rearranged to follow aMain's (the owner's default layer when null);
  // nothing for the layer itself.
  void MakeCompatible(TGlyphLayerNew* aMain = nullptr);
  // The components whose glyph is pending deletion become contours, in the outline (the element
  // selection is emptied) and in the mask.
  void DecomposeComponentsMarkedForDeletion();
  // ---- streams (little-endian) ----
  // The project record: tag object, outline, mask outline (read from version 10 on, always
  // written), metrics.
  void SaveToStreamQS14(TStream& aStream);
  void LoadFromStreamQS14(TStream& aStream, uint32_t aVersion);
  // The mask outline alone (read as version 20).
  void SaveMaskToStream(TStream& aStream) const;
  void LoadMaskFromStream(TStream& aStream);

  // ---- the glyph exchange stream (layerexchange.cpp) ----
  // The layer block: five Int32 offsets from its start (tag object, outline, decomposed outline,
  // mask, metrics), the tag object, the outline in the universal form, the outline decomposed (only
  // when it has components; else its offset is the outline's), the mask, and the metrics (six
  // Doubles LSB, RSB, AW, TSB, BSB, AH from the ink box, six expressions, six target bytes).
  void SaveToUniversalStream(TStream& aStream) override;

  // Marks the layer (lsHasMemberRemoveHinting) when a component's layer at the same place has its
  // hinting removed, directly or through its own members; lsCustom marks the layers visited.
  void SetHasMemberRemoveHinting();

 private:
  friend class TGlyphLayers;
  std::unique_ptr<TOutlineData> fMask;
  TInterpolationIssues fCompatibilityIssues;
  TInterpolationIssuesExtended fCompatibilityIssuesExtended;
  bool fIgnore = false;
};

class TGlyphLayerMaster : public TGlyphLayerNew {
 public:
  TGlyphLayerMaster(TGlyphLayers* aOwner, TFontMaster* aMaster) : TGlyphLayerNew(aOwner), fMaster(aMaster) {}
  TFontMaster* Master() const { return fMaster; }
  TBaseLayer* BaseLayer() const override { return fMaster; }
  // A hint for walks over many glyphs: the master, the outline and the metrics brought towards the
  // cache.
  void Prefetch() {
    __builtin_prefetch(&fMaster);
    Outline().Prefetch();
    Metrics().Prefetch();
  }
  void OutlineChanged(const void* aSender) override;
  // lsOutlineChanged; the owner's interpolator goes too (its phantom points hold the metrics),
  // unless the layer is being generated.
  void MetricsChanged(const void* aSender) override;
  void SelectionChanged(const void* aSender) override;
  // The default master's selection while all layers are compatible, else its own.
  TGlyphLayerSelection& Selection() override;

 private:
  TFontMaster* fMaster;  // not owned
};

class TGlyphLayerIntermediate : public TGlyphLayerNew {
 public:
  TGlyphLayerIntermediate(TGlyphLayers* aOwner, const TVarTuple& aTuple)
      : TGlyphLayerNew(aOwner), fLayer(std::make_unique<TLayerInterpolated>(aTuple)) {}
  TBaseLayer* BaseLayer() const override { return fLayer.get(); }
  void OutlineChanged(const void*) override {}
  void MetricsChanged(const void*) override {}
  void SelectionChanged(const void* aSender) override;
  // Always the default master's selection.
  TGlyphLayerSelection& Selection() override;

 private:
  std::unique_ptr<TLayerInterpolated> fLayer;
};

// Generated for an instance.
class TGlyphLayerInterpolated : public TGlyphLayerIntermediate {
 public:
  using TGlyphLayerIntermediate::TGlyphLayerIntermediate;
};
// Temporary.
class TGlyphLayerTemp : public TGlyphLayerIntermediate {
 public:
  using TGlyphLayerIntermediate::TGlyphLayerIntermediate;
};

// A glyph's layer at some location: the master layer found there, or a generated one it owns.
class TLayerInstance {
 public:
  TLayerInstance(TGlyphLayers& aGlyphLayers, const TBaseLayer& aLayer);
  // A layer the glyph holds, not owned (the main layer, for a location that names no layer).
  explicit TLayerInstance(TGlyphLayerNew& aLayer) : fLayer(&aLayer) {}
  TGlyphLayerNew& Layer() const { return *fLayer; }
  bool OwnsLayer() const { return fOwned != nullptr; }

 private:
  TGlyphLayerNew* fLayer = nullptr;
  std::unique_ptr<TGlyphLayerInterpolated> fOwned;
};

class TGlyphLayers {
 public:
  explicit TGlyphLayers(TGlyphContainer* aGlyph);
  // The interpolator goes before the layers it reads.
  ~TGlyphLayers();
  TGlyphLayers(const TGlyphLayers&) = delete;
  TGlyphLayers& operator=(const TGlyphLayers&) = delete;
  // Made with the glyph's first layer, cut from the load's slabs next to it (bulkallocation.h).
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }

  TGlyphContainer* Glyph() const { return fGlyph; }
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool Empty() const { return fItems.empty(); }
  // A hint for walks over many glyphs: the layers brought towards the cache.
  void PrefetchLayers() const {
    for (const auto& l : fItems) l->Prefetch();
  }
  // Raises EListError outside the list.
  TGlyphLayerMaster& operator[](int32_t aIndex) const;
  void Delete(int32_t aIndex);
  void Clear();

  // The first layer not ignored whose master is the default, else the first layer not ignored;
  // null when every layer is ignored.
  TGlyphLayerMaster* DefaultMaster() const;
  TOutlineBase* MainOutline() const;
  TGlyphLayerMaster* FindByMaster(const TFontMaster* aMaster) const;
  // A master's layer, or the first whose location's tuple equals the layer's.
  TGlyphLayerMaster* FindByLayer(const TBaseLayer& aLayer) const;
  int32_t IndexByLayer(const TBaseLayer* aLayer) const;
  TGlyphLayerMaster& AddMaster(TFontMaster* aFontMaster);
  // The master's layer, made when missing (generated from the others when aInterpolate and the list
  // is not empty).
  TGlyphLayerMaster& ForceMaster(TFontMaster* aMaster, bool aInterpolate);
  // A layer for every master of the font that has none, each generated from the layers so far.
  void ForceIntersections();
  // The master's layer generated anew from the other layers (made when missing).
  TGlyphLayerMaster& Reinterpolate(TFontMaster* aMaster);
  void DeleteMaster(const TFontMaster* aFontMaster);
  // Deletes every layer whose master is not the font's default master.
  void DeleteVarLayers();
  std::unique_ptr<TLayerInstance> InstanceNeededEx(const TBaseLayer& aLayer);
  // Fills aLayer for its location by the glyph's interpolator (an empty outline with the default
  // layer's metrics where an incompatible master has weight); nothing without a default layer or
  // for the default layer itself.
  void InterpolateFromMasters(TGlyphLayerNew& aLayer);
  // The cached interpolator: made over the font's axes and prepared when missing, or when the
  // font's masters changed since it was made (the interpolation issues brought up to date first).
  void InterpolatorNeeded();
  TGlyphLayerInterpolator& Interpolator();
  // Drops the cached interpolator.
  void InvalidateInstance();

  // lsOutlineChanged, the compatibility state recomputed when next asked, and the glyph told.
  void Changed();
  void InvalidateCompatibility();
  TLayerStates CalcCombinedStates();
  void ResetStates();
  TLayerStates States() const { return fStates; }
  bool CompatibleLayers();
  TInterpolationIssues InterpolationIssues();
  TInterpolationIssuesExtended InterpolationIssuesExtended();
  void UpdateInterpolationIssues();
  void UpdateInterpolationIssuesExtended();
  void UpdateCompatibleLayers();
  // More than one layer, a default layer, and some issue.
  bool AllowMakeCompatible();

  // Applied to every layer in list order; all but the last three drop the interpolator.
  void Decompose();
  void DecomposeHybrids();
  void ForceSupportedComponents();
  void DeleteSinglePointContours();
  void FlattenComponents();
  void ProcessElementsOutOfBounds();
  void RemoveOverlap();
  void DeleteOpenContours();
  void ResetComposites();
  // A layer at each of aMasters (generated from the others), then every layer decomposed; nothing
  // for a glyph without layers.
  void ForceDecomposedInstances(const std::vector<TFontMaster*>& aMasters);
  // A layer at every master the components pending deletion have layers at, then those components
  // decomposed in every layer, so that the glyph keeps their shapes at each master.
  void DecomposedComponentsMarkedForDeletion();
  void PreventSelectionOutOfBounds();
  void ClearTags();
  void ColorSelectionChanged();
  void InvalidateValidationIssues();
  void ResetControlPointContour();
  void InvalidateSelectionBoundingBoxes();
  void ProcessHorDiff();
  void FixCompositeRecursion();
  // Every layer's metrics evaluate their expressions and give up the ones that failed.
  void ClearInvalidExpressions();

  // ---- streams (little-endian Int32s) ----
  // The project form: the layer count, then per layer its master's index in the font's master list
  // and the layer record. The loader empties the list first; an index outside the master list
  // raises EListError, a count larger than the stream can hold EReadError.
  void SaveToStreamQS14(TStream& aStream) const;
  void LoadGlyphFromStreamQS14(TStream& aStream, uint32_t aVersion);
  // The layers of masters marked for deletion: count, then per layer its list index, its master
  // index and its record; the loader puts each back at its index without reporting a change.
  void SaveToUndoStreamMasters(TStream& aStream) const;
  void LoadFromUndoStreamMasters(TStream& aStream);
  // Every layer's outline in list order, read back into the layers there are.
  void OutlinesSaveToStream(TStream& aStream) const;
  void OutlinesLoadFromStream(TStream& aStream);

  // ---- the glyph exchange stream (layerexchange.cpp) ----
  // Int32 count and the offsets of the entries from the block's start, then per layer its
  // location (TDSLocation) and its layer block. The reader checks and reads the whole block first;
  // then each entry's master is found or made at its location and, with gpOutline, its layer made
  // (the glyph's other layers go), without gpOutline only an existing layer takes the entry. The
  // tag (gpNoteTagExport; an indexed tag by colour), the outline (gpOutline, decomposed with
  // gpOutlineDecomposed; hinting dropped from another font), the mask (gpMask) and the metrics
  // (gpMetrics: the sides aMetricsPropertyFlags names; gpExpressions) are taken as the flags say,
  // scaled by aScale. A block that fails to read changes nothing.
  void SaveToUniversalStream(TStream& aStream);
  void LoadFromUniversalStream(TStream& aStream, bool aSameFont, double aScale, TGlyphPropertyFlags aGlyphPropertyFlags,
                               TMetricsPropertyFlags aMetricsPropertyFlags);

  // Queries over the layers.
  bool UsesGlyph(int32_t aGlyphIndex) const;
  bool ContainsScaledComponent() const;
  // Some layer with components whose outline issues list crossing elements or crossing components.
  bool ContainsOverlappingComponents() const;
  // Some layer's outline places a glyph with a changed dependency (the first such layer ends it).
  bool HasChangedDependancy(int32_t aDepth = 0) const;
  // The union of what every layer's outline reports of the glyphs it depends on.
  TGlyphContainerStates HasChangingDependancy() const;
  // Some layer's outline or mask places a glyph pending deletion.
  bool HasComponentsMarkedForDeletion() const;
  bool HasTags() const;
  // Some layer has lsOutlineChanged, or its outline's members changed (the first ends it).
  bool HasMemberChanges(int32_t aDepth = 0) const;
  // Every layer tagged with one and the same colour (false for an empty list).
  bool SameTagColor(TAlphaColor& aColor) const;
  // aMasters emptied, then the layers asked in order until the first whose outline needs
  // simplifying (TOutlineBase::NeedsSimplification, which adds the masters it needs).
  bool NeedsSimplification(std::vector<TFontMaster*>& aMasters, bool aAllMembers) const;

 private:
  TSmallOwningList<TGlyphLayerMaster> fItems;  // first: where the glyph's walks read it
  TGlyphContainer* fGlyph;                     // not owned
  TLayerStates fStates;
  bool fCalcCompatibleLayers = true, fCalcInterpolationIssues = true, fCalcInterpolationIssuesExtended = true;
  bool fCompatibleLayers = false;
  TInterpolationIssues fInterpolationIssues;
  TInterpolationIssuesExtended fInterpolationIssuesExtended;
  // Declared after the layers, so freed before them.
  std::unique_ptr<TGlyphLayerInterpolator> fInterpolator;
  uint32_t fInterpolatorMasters = 0;  // the masters' generation it was made over
};

// A working list of layers, not owned.
class TGlyphLayerList {
 public:
  void Add(TBaseGlyphLayer* aLayer) { fItems.push_back(aLayer); }
  const std::vector<TBaseGlyphLayer*>& Items() const { return fItems; }
  // By the logical order of the layers' locations (TBaseLayer::Compare).
  void SortLogical();

 private:
  std::vector<TBaseGlyphLayer*> fItems;
};

}  // namespace vm::fe
