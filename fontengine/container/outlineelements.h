#pragma once
// The shape of one glyph layer: an ordered list of outline elements. A path holds one contour, a
// component one composite member that places another glyph. The list owns its elements; its two
// views (all contours, all members) are rebuilt on demand and own nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/streams/stream.h"
#include "fontengine/container/compositemember.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/core/fontlists.h"
#include "fontengine/core/vectorpath.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/outlines/outlinecontours.h"

namespace vm::fe {

class TOutlineBase;
class TBaseLayer;
class TOutlineElements;
class TGlyphContainer;
class TFontContainer;
class TElementSelection;
class TLayerInstance;

// What SelectionInfo counts.
struct TElementSelectionInfo {
  int32_t SelectedComponents = 0, SelectedContours = 0;
};

enum TElementType : uint8_t { etPath, etComponent };
enum TElementFlag : uint8_t { efSelected = 1, efMarkedForDeletion = 2 };

// Composite references are followed at most this deep; deeper nesting counts as a cycle.
inline constexpr int32_t kMaxComponentDepth = 32;
// A walk through components visits at most this many components, and a decomposition produces at
// most this many points: a lattice of components that share glyphs grows exponentially with its
// depth, which no real font needs.
inline constexpr int64_t kMaxComponentVisits = 1 << 12;
inline constexpr int64_t kMaxDecomposedPoints = 1 << 16;

// The budget of one walk through components; Stopped tells that a limit or a cycle ended it.
struct TComponentWalk {
  int64_t Visits = kMaxComponentVisits;
  int64_t Points = kMaxDecomposedPoints;
  bool Stopped = false;
  // Takes one component visit at aDepth; false (and Stopped) past a limit.
  bool Enter(int32_t aDepth) {
    if (aDepth >= kMaxComponentDepth || --Visits < 0) Stopped = true;
    return !Stopped;
  }
  // Takes aCount decomposed points; false (and Stopped) past the limit.
  bool Take(int64_t aCount) {
    Points -= aCount;
    if (Points < 0) Stopped = true;
    return !Stopped;
  }
};

class TOutlineElement {
 public:
  TOutlineElement(TOutlineElements* aParent, TElementType aType) : fParent(aParent), fType(aType) {}
  virtual ~TOutlineElement() = default;
  // Cut from the load's slabs, as the glyph (bulkallocation.h).
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }
  TElementType ElementType() const { return fType; }

  TOutlineElements* Parent() const { return fParent; }
  uint8_t Flags = 0;
  int32_t ElementIndex() const { return fElementIndex; }
  bool Selected() const { return (Flags & efSelected) != 0; }
  void MarkForDeletion() { Flags |= efMarkedForDeletion; }
  void MarkSelected() { Flags |= efSelected; }
  void ClearFlags() { Flags = 0; }
  class TOutlinePath* AsPath();
  class TOutlineComponent* AsComponent();

 private:
  friend class TOutlineElements;
  TOutlineElements* fParent;
  int32_t fElementIndex = 0;
  int32_t fRevertIndex = 0;
  TElementType fType;
};

class TOutlinePath : public TOutlineElement {
 public:
  // The path keeps its contour inside itself; a contour handed in is copied.
  TOutlinePath(TOutlineElements* aParent, std::unique_ptr<TContour> aContour)
      : TOutlineElement(aParent, etPath), fContour(aContour->BezierCurve()) {
    fContour.Assign(*aContour);
  }
  TOutlinePath(TOutlineElements* aParent, TBezierCurve aBezierCurve)
      : TOutlineElement(aParent, etPath), fContour(aBezierCurve) {}
  TContour& Contour() const { return fContour; }

 private:
  mutable TContour fContour;
};

class TOutlineComponent : public TOutlineElement {
 public:
  explicit TOutlineComponent(TOutlineElements* aParent) : TOutlineElement(aParent, etComponent) {}
  TCompositeMember& Component() { return fCompositeMember; }
  const TCompositeMember& Component() const { return fCompositeMember; }

 private:
  TCompositeMember fCompositeMember;
};

class TOutlineElements {
 public:
  explicit TOutlineElements(TOutlineBase* aParent = nullptr) : fParent(aParent) {}
  TOutlineElements(const TOutlineElements&) = delete;
  TOutlineElements& operator=(const TOutlineElements&) = delete;

  TOutlineBase* Parent() const { return fParent; }
  // The glyph of the outline holding the list, and its font; null when detached.
  TGlyphContainer* Glyph() const;
  TFontContainer* FontContainer() const;
  std::function<void()> OnChange;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  bool ValidIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < Count(); }
  // Raises EListError outside the list.
  TOutlineElement& operator[](int32_t aIndex) const;

  TOutlinePath& AddPath(TBezierCurve aBezierCurve);
  TOutlinePath& AddPath(std::unique_ptr<TContour> aContour);
  TOutlinePath& InsertPath(int32_t aIndex, TBezierCurve aBezierCurve);
  TOutlineComponent& AddComponent();
  TOutlineComponent& InsertComponent(int32_t aIndex);
  void AddContours(const TOutlineContours& aOutlineContours);
  void Delete(int32_t aIndex);
  void Clear();
  void ClearPaths();
  void ClearComponents();
  // Copies every element: paths with their contours, components with glyph, index, matrix and
  // direction; element flags are not copied.
  void Assign(const TOutlineElements& aSource);
  // Appends a copy of an element of possibly another font, flags included: a path with its
  // contour; a component only when this font has a glyph of the member's glyph name that does not
  // use this list's glyph (no cycle), placed with the member's matrix and direction. Null when
  // nothing was added.
  TOutlineElement* AddElement(const TOutlineElement& aElement);
  // The same-font copy that Assign makes of one element: the member keeps its glyph.
  void CopyElement(const TOutlineElement& aElement);
  // AddElement for every element (nothing for the list itself), or only for the components.
  void AddElements(const TOutlineElements& aElements);
  void AddComponents(const TOutlineElements& aSource);
  // Assign within one font; across fonts the elements are added by AddElement (by glyph name).
  void AssignUniversal(const TOutlineElements& aSource);
  // The two lists exchange their elements; nothing is reported.
  void Swap(TOutlineElements& aOther);
  // ---- drawing and glif lines ----
  // Appends the elements to two vector paths, every point mapped through aMatrix (font units to
  // pixels) in single precision: a closed contour, or any contour under ocmClose, goes to aClosed
  // and ends with close-path; the other open contours go to aOpen. A component draws its glyph's
  // outline (at aLayer when that glyph has a layer there, else its main outline) transformed by
  // the member and reversed when the member says so; the walk keeps the decomposition limits.
  void AddToPath(IVectorPath& aClosed, IVectorPath& aOpen, const TOutlineDrawOptions& aOptions, const TCM& aMatrix,
                 const TBaseLayer* aLayer = nullptr) const;
  // The outline lines of a glif file (contours with their points, components), appended.
  void ExportToUFO(std::vector<std::string>& aOutput) const;

  // The interpolation checks against another outline's elements at the same positions: contours,
  // then component members (count, glyph, scale kind).
  TInterpolationIssues Compatible(const TOutlineElements& aElements) const;
  TInterpolationIssuesExtended CompatibleEx(const TOutlineElements& aElements) const;

  bool ElementAsPath(int32_t aIndex, TOutlinePath*& aElement) const;
  bool ElementAsComponent(int32_t aIndex, TOutlineComponent*& aElement) const;
  void ForceValidIndexes();
  bool FindFirstPath(TOutlinePath*& aElement);
  bool FindFirstComponent(TOutlineComponent*& aElement);
  // The index of the first / last component whose glyph is named exactly aGlyphName, else -1.
  int32_t FindFirst(std::u16string_view aGlyphName) const;
  int32_t FindLast(std::u16string_view aGlyphName) const;
  // A point of a path element; the global form counts points over the paths in list order.
  bool GetNode(int32_t aElementIndex, int32_t aPointIndex, TTrueTypePoint*& aNode) const;
  bool GetNode(int32_t aPointIndex, TTrueTypePoint*& aNode) const;

  // The views: the contours of all paths and the members of all components, in list order.
  const std::vector<TContour*>& OutlineContours() const {
    if (!fListsValid) RebuildViews();
    return fOutlineContours;
  }
  const std::vector<TCompositeMember*>& OutlineComponents() const {
    if (!fListsValid) RebuildViews();
    return fOutlineComponents;
  }
  // Hints for walks over many outlines, one after the other: what asking for the views reads of
  // this object, then the views themselves (when they are up to date), brought towards the cache.
  void Prefetch() const {
    __builtin_prefetch(&fListsValid);
    __builtin_prefetch(&fOutlineComponents);
  }
  void PrefetchViews() const {
    if (!fListsValid) return;
    __builtin_prefetch(fOutlineContours.data());
    __builtin_prefetch(fOutlineComponents.data());
  }

  // Room for aCount more elements.
  void Reserve(int32_t aCount) { fItems.reserve(fItems.size() + static_cast<size_t>(std::max(aCount, 0))); }

  // Without building the views.
  bool HasElementOfType(TElementType aType) const;
  int32_t NumberOfPaths() const { return static_cast<int32_t>(OutlineContours().size()); }
  int32_t NumberOfComponents() const { return static_cast<int32_t>(OutlineComponents().size()); }
  int32_t NumberOfPoints() const;

  // True when a component references aGlyphIndex directly or through the main outlines of the
  // glyphs it references. A cycle or nesting beyond kMaxComponentDepth counts as use.
  bool UsesGlyph(int32_t aGlyphIndex) const;

  // Appends the contours of the list, components decomposed through the main outlines of their
  // glyphs, transformed by aMatrix, into aDest. False (and aDest holding what was produced so far)
  // when a component cycle, the depth limit or the contour budget stopped the walk; a component
  // without a glyph adds nothing.
  bool Decompose(TOutlineContours& aDest, const TCM& aMatrix) const;
  // The elements a component's glyph gives at this list's place in the design space: its layer
  // there, an instance interpolated there (kept in aInstance) when it has none, its main outline
  // for a list outside a layer.
  const TOutlineElements& MemberElements(const TGlyphContainer& aGlyph, std::unique_ptr<TLayerInstance>& aInstance) const;

  // The name of a composite from its components' glyphs (each by the name of its preferred code
  // point, else its own), joined as ligature parts; empty without components or when two of them
  // have different scripts.
  std::u16string GenerateGlyphName() const;

  // Point, ink, on-curve and reverse-slanted boxes of the decomposed list.
  TBoundingRects CalcBoundings(double aAngle) const;

  // The ink box of one element: a path's contour; a component's decomposed contours (contours of
  // one point do not count). With aAngle (radians) the points are first skewed horizontally about
  // (0, 0), x' = x + y tan(aAngle), as the reverse-slanted box of the outline is.
  TDoubleRect VisualBoundingBox(int32_t aIndex, double aAngle = 0) const;

  // ---- geometry over the list ----
  void TransMatrix(const TCM& aMatrix);
  // Components keep their x and y scale.
  void TransMatrixEx(const TCM& aMatrix);
  // Each element transformed about its own corner point (of its visual box) of kind aCornerKind.
  void TransMatrixSolo(const TCM& aMatrix, TCornerKind aCornerKind);
  void MoveElement(int32_t aIndex, double aX, double aY);
  // Paths reverse their contours; components toggle OppositeDirection.
  void ChangeContourDirections();
  // Path points to integers (components: their offsets).
  void RoundCoordinates();
  void RoundCoordinatesEx(int32_t aDecimals);
  void SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance);
  void OptimizeContours(double aTolerance);
  // The element at aIndex is replaced by its decomposed paths, appended at the end.
  void DecomposeElement(int32_t aIndex);
  // Appends the list to aDest with nested composites replaced by components of glyphs without
  // components, transformed by aMatrix. False when a cycle or a limit stopped the walk.
  bool AddFlattened(TOutlineElements& aDest, const TCM& aMatrix) const;
  void Changed();

  // ---- outline checks (outlineissues.cpp); each answers whether it found anything ----
  // Equal elements: two paths with equal contours, two components of one glyph with matrices equal
  // within 1e-7.
  bool IsEqual(int32_t aIndex1, int32_t aIndex2) const;
  // Index j of every pair i < j of equal elements of the kinds given; the first of a group is never
  // listed.
  bool CheckDuplicateElements(TElementSelection& aSelection, bool aPaths, bool aComponents) const;
  bool CheckDuplicateContours(TElementSelection& aSelection) const { return CheckDuplicateElements(aSelection, true, false); }
  bool CheckDuplicateComponents(TElementSelection& aSelection) const { return CheckDuplicateElements(aSelection, false, true); }
  // Paths crossing themselves or another element, pairs of components whose shapes cross; the later
  // copies of duplicate elements take no part.
  bool CheckIntersectingElements(TElementSelection& aIntersectingElements, TElementSelection& aIntersectingComponents,
                                 TCoordinateList& aContoursPoints, TCoordinateList& aComponentsPoints) const;
  bool CheckDuplicateKnots(TPointSelection& aDuplicateKnots) const;
  bool InsertOnCurveExtremePoints(bool aPerform, TCoordinateList* aIntersectingPoints, bool aLocal, bool aRound,
                                  const TDoubleRect& aBoundingBox);
  bool CheckRedundantPoints(TPointSelection& aRedundantPoints, TPointSelection& aSuspiciousPoints,
                            bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                            double TheMaximumRedundantOnCurvePointDistance,
                            double TheMaximumRedundantOffCurvePointDistance) const;
  bool NeedsRemoveContoursWithOneAndTwoPoints(TElementSelection& aSelection) const;
  // Components whose glyph's main outline is empty.
  bool CheckEmptyComposites(TElementSelection& aSelection) const;
  // Components with a scale or a 2x2 transform; without a selection it only answers.
  bool CheckScaledComponents(TElementSelection* aSelection) const;
  // Closed paths of more than two points running against the nesting rule (outermost quadratic
  // contours clockwise, outermost cubic ones counter-clockwise, each level of nesting flips it);
  // crossing paths into aContoursOverlapping.
  bool CheckContourDirection(TElementSelection& aContoursWrongDirection, TElementSelection& aContoursOverlapping) const;

  // ---- editing (outlineediting.cpp) ----
  void ClearMarks();
  void MarkAllSelected();
  void UpdateSelection(TElementSelection& aSelection);
  TElementSelectionInfo SelectionInfo(const TElementSelection& aSelection) const;
  // EListError for a selected index outside the list.
  void DeleteElements(const TElementSelection& aSelection);
  void DeleteMarkedElements();
  void DeleteInvalidElements();
  void ProcessElementsOutOfBounds();
  void MoveEx(int32_t aCurIndex, int32_t aNewIndex);
  // The innermost or smallest shape under aPos comes first.
  bool ElementsAtPos(const TCoordinatePoint& aPos, double aMargin, TElementSelection& aSelection, bool aPaths,
                     bool aComponents) const;
  bool PointsInRectangle(const TDoubleRect& aRect, TPointSelection& aSelection);
  bool PointsInContour(const TContour& aContour, TPointSelection& aSelection);
  bool PointOnOutline(const TCoordinatePoint& aPos, double aMargin) const;
  bool IntersectsWithContour(const TContour& aContour, TCoordinateList* aPoints) const;
  // Any contour of aElement (a component's decomposed ones) crosses this list.
  bool IntersectsWithElement(const TOutlineElement& aElement, TCoordinateList* aPoints) const;
  // The elements lying inside aContour (a component: all its decomposed contours) go to aSelection
  // when one is given; with aAll true only when every element does, else when one does.
  bool ElementsInContour(const TContour& aContour, TElementSelection* aSelection, bool aAll) const;
  void InitContourFlags();
  // Moves the selected points (and the handles that follow them); the point-move record is written
  // to aUndoStream first when one is given.
  void DoMovePoints(const TPointSelection& aPointSelection, double aOffsetX, double aOffsetY, TPointActions aActions,
                    TStream* aUndoStream);
  // Deletes the selected points; a path losing every point is removed (the point-deletion record
  // goes to aUndoStream when one is given).
  void DoDeletePoints(const TPointSelection& aPointSelection, bool aSmart, double aMargin, TStream* aUndoStream);
  // The undo of those records: the points as they were before the move, the contours and paths as
  // they were before the deletion. A record that does not fit the list (counts, kinds, indexes,
  // truncated data) raises FontException and changes nothing.
  void UndoPointMove(TStream& aStream);
  void UndoPointDeletion(TStream& aStream);
  bool PerformSegmentMove(const TCoordinatePoint& aPosStart, const TCoordinatePoint& aPosEnd, double aMargin);
  bool SplitContourSegmentAtPos(const TCoordinatePoint& aPos, double aMargin, TPointSelection& aPointSelection);
  void ExtendCorners();
  void PerformSingleStroke();
  void PerformDoubleStroke();
  void ChangeThickness(int32_t aSizeX, int32_t aSizeY);
  void OptimizeSelectedContours(const TElementSelection& aSelection);
  void MakeHollow(int32_t aSizeX, int32_t aSizeY);
  void AddOverlap();
  bool DeleteOpenContours();
  bool DeleteSinglePointContours();
  bool RemoveContoursWithOneAndTwoPoints();
  bool RemoveDuplicateContours();
  bool RemoveDuplicateComponents();
  bool RemoveEmptyComponents();
  bool RemoveRedundantPoints(bool AllowOnCurveDiagonals, bool AllowOffCurveDiagonals,
                             double TheMaximumRedundantOnCurvePointDistance,
                             double TheMaximumRedundantOffCurvePointDistance);
  bool FixDuplicateKnots();
  bool CorrectContourDirections(int32_t aStartIndex);
  bool ForceSupportedComponents();
  void DecomposeSelectedComponents(const TElementSelection& aSelection);
  void MoveGlyph(const TGlyphContainer* aGlyph, double aDiffX, double aDiffY);
  void ResetComposites();
  // Every component whose glyph places its own members (AutoAttach) has that glyph place them,
  // through aPositionMembers: the glyph's member positioning, which needs the layout model of a
  // layer above this one.
  void ComponentsAutoAttach(const std::function<void(TGlyphContainer&)>& aPositionMembers) const;
  // Each member moves back by the horizontal difference of its glyph's default layer.
  void ProcessMemberHorDiff();
  bool ContainsScaledComponent() const { return CheckScaledComponents(nullptr); }
  // A component whose glyph is marked gfUsedBy.
  bool ContainsMarkedComponent() const;
  void FixAllNotAreXYValues();

  // ---- streams (little-endian; contours in their project form) ----
  // Project form: int32 count, per element a type byte (0 path, 1 component) and the contour or the
  // project member record. The loader resolves a member to the glyph at its index in this list's
  // font (EListError outside the glyph list; a detached list keeps it unresolved); an unknown type
  // raises FontException "Unexpected element type"; a count larger than the bytes left raises
  // EReadError before anything changes. What was read before a failure stays.
  void SaveToStreamEx(TStream& aStream) const;
  void LoadFromStreamEx(TStream& aStream);
  void SaveElementToStream(TStream& aStream, int32_t aIndex) const;
  void LoadElementFromStream(TStream& aStream, int32_t aIndex);
  // Font-independent form: members by glyph name; one that names a missing glyph or would close a
  // cycle is read and dropped.
  void SaveToStreamUniversal(TStream& aStream) const;
  void LoadFromStreamUniversal(TStream& aStream);
  void SaveElementToStreamUniversal(TStream& aStream, int32_t aIndex) const;
  void LoadElementFromStreamUniversal(TStream& aStream);
  // Element indexes around a reordering: written in list order; restored by sorting the elements
  // by the values read.
  void SaveIndexesToStream(TStream& aStream) const;
  void RestoreIndexesFromStream(TStream& aStream);

 private:
  friend class TOutlineBase;
  bool AddToPathInto(IVectorPath& aClosed, IVectorPath& aOpen, TOpenContourMode aMode, const TCM& aMatrix, bool aReverse,
                     const TBaseLayer* aLayer, int32_t aDepth, TComponentWalk& aWalk) const;
  bool DecomposeInto(TOutlineContours& aDest, const TCM& aMatrix, bool aReverse, int32_t aDepth,
                     TComponentWalk& aWalk) const;
  bool DecomposeElementInto(const TOutlineElement& aElement, TOutlineContours& aDest, const TCM& aMatrix,
                            bool aReverse, int32_t aDepth, TComponentWalk& aWalk) const;
  // Joins to aBox (aAny: it holds a point) the points of the contours DecomposeInto makes from
  // aMatrix, measured without making them; false where DecomposeInto stops, aBox then holding the
  // points up to there.
  bool BoxOfPointsInto(const TCM& aMatrix, TDoubleRect& aBox, bool& aAny, int32_t aDepth, TComponentWalk& aWalk) const;
  // One element, or the count and every element, in the project or the font-independent form.
  void SaveElement(TStream& aStream, int32_t aIndex, bool aUniversal) const;
  void SaveAll(TStream& aStream, bool aUniversal) const;
  bool FlattenInto(TOutlineElements& aDest, const TCM& aMatrix, int32_t aDepth, TComponentWalk& aWalk) const;
  // The glyph of this list's font named aName that may be placed here, else null.
  TGlyphContainer* PlaceableGlyph(std::u16string_view aName) const;
  bool UsesGlyphAt(int32_t aGlyphIndex, int32_t aDepth, TComponentWalk& aWalk) const;
  void RebuildViews() const;

  TOutlineBase* fParent;
  // Cut from a load's slabs while a font loads, as the elements themselves.
  std::vector<std::unique_ptr<TOutlineElement>, TBulkAllocator<std::unique_ptr<TOutlineElement>>> fItems;
  // The views last: the outline keeps what walks read right after them.
  mutable bool fListsValid = false;
  mutable std::vector<TContour*> fOutlineContours;
  mutable std::vector<TCompositeMember*> fOutlineComponents;
};

}  // namespace vm::fe
