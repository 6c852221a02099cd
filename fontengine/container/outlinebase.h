#pragma once
// The outline of one glyph layer: its elements (paths and components), its TrueType instruction
// bytes and four cached boxes (point, ink, on-curve, reverse-slanted; y up, so Top is the lowest
// y). Reads one 'glyf' entry into this model and writes the model back as one.
//
// 'glyf' entry (big-endian): int16 numberOfContours; int16 xMin, yMin, xMax, yMax; then
//   simple (n > 0):  uint16 endPtsOfContours[n]; uint16 instructionLength; uint8 instructions[];
//                    uint8 flags[] (bit 3 repeat: the next byte repeats the flag); x data; y data
//   composite (-1):  per component uint16 flags; uint16 glyphIndex; two offsets (int16 with bit 0,
//                    else int8); scale(s) as F2Dot14 (bit 3: one, bit 6: x and y, bit 7: 2x2);
//                    bit 5 more components; bit 8 on the last: uint16 length and instructions.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fontengine/container/outlineelements.h"
#include "fontengine/core/fontstreams.h"

namespace vm::fe {

class TGlyphContainer;
class TBaseGlyphLayer;
class TFontMaster;

// Simple-glyph point flags and composite component flags of the 'glyf' table.
namespace glyf {
inline constexpr uint8_t kOnCurve = 0x01, kXShort = 0x02, kYShort = 0x04, kRepeat = 0x08, kXSame = 0x10,
                         kYSame = 0x20, kOverlapSimple = 0x40;
inline constexpr uint16_t kArgsAreWords = 0x0001, kArgsAreXYValues = 0x0002, kRoundXYToGrid = 0x0004,
                          kHaveScale = 0x0008, kMoreComponents = 0x0020, kHaveXYScale = 0x0040,
                          kHaveTwoByTwo = 0x0080, kHaveInstructions = 0x0100, kUseMyMetrics = 0x0200,
                          kOverlapCompound = 0x0400, kScaledComponentOffset = 0x0800,
                          kUnscaledComponentOffset = 0x1000;
}  // namespace glyf

class TOutlineBase;

// The largest outline the validation looks at (AllowValidation): its own or composite point and
// contour counts and its component count. Nothing in the system changes them.
inline int64_t OutlineValidationMaxPoints = 100000;
inline int64_t OutlineValidationMaxContours = 10000;
inline int64_t OutlineValidationMaxComponents = 1000;

// What the entries of one 'glyf' table may make in all: loca may name one entry for many glyphs,
// and a flag repeated with unchanged coordinates makes 256 points of two bytes, so the entries'
// own counts do not bound their sum. A point counts one, a contour or member 16 (what each takes
// beside a point); a table may make four for each of its bytes (Debian's fonts make at most 0.6),
// at least cMinGlyfWork. Once it is spent the glyphs after it stay empty, with one warning.
class TGlyfBudget {
 public:
  static constexpr int64_t cWorkPerByte = 4, cElementWork = 16, cMinGlyfWork = int64_t{1} << 20;
  explicit TGlyfBudget(size_t aTableBytes)
      : fLeft(std::max<int64_t>(cMinGlyfWork, cWorkPerByte * static_cast<int64_t>(aTableBytes))), fTotal(fLeft) {}
  // Whether glyph aGlyph's entry may be read; false once the budget is spent, and the first time
  // aWarning gets the warning.
  bool Admit(int32_t aGlyph, std::string& aWarning);
  // Takes what the glyph's outline made.
  void Spend(const TOutlineBase& aOutline);

 private:
  int64_t fLeft, fTotal;
  bool fWarned = false;
};

class IVectorCanvas;
struct TOutlinePositionScaleTransformData;

class TOutlineBase {
 public:
  explicit TOutlineBase(TGlyphContainer* aGlyph = nullptr);
  TOutlineBase(const TOutlineBase&) = delete;
  TOutlineBase& operator=(const TOutlineBase&) = delete;

  TGlyphContainer* Glyph() const { return fGlyph; }
  // The layer whose outline this is (its location gives the italic angle of the boxes); null for a
  // free outline.
  const TBaseGlyphLayer* Layer() const { return fLayer; }
  void SetLayer(const TBaseGlyphLayer* aLayer) { fLayer = aLayer; }
  TOutlineElements& Elements() { return fElements; }
  const TOutlineElements& Elements() const { return fElements; }
  std::vector<uint8_t>& Instructions() { return fInstructions; }
  const std::vector<uint8_t>& Instructions() const { return fInstructions; }
  std::function<void()> OnChange;

  void Clear();
  // The outline pipeline of the drawing library on the elements (DrawOutlineElements); made by
  // that library, which the container's own code never calls.
  void DrawOnBitmap(IVectorCanvas& aCanvas, const TOutlineDrawOptions& aOptions,
                    const TOutlinePositionScaleTransformData& aTransform) const;
  // Replaces the outline by the missing-glyph box: a frame of thickness aThickness, aWidth wide and
  // aHeight high, its left edge at x = 256.
  void AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness);
  // Elements and instruction bytes of aSource; a component of another font's outline takes this
  // font's glyph of its glyph's name (TOutlineElements::AssignUniversal).
  void Assign(const TOutlineBase& aSource);
  // Elements and instruction bytes of aSource, every component keeping its glyph (an outline of
  // the same font).
  void AssignWithConnections(const TOutlineBase& aSource);
  // The two outlines exchange elements, instructions and boxes; nothing is reported.
  void Swap(TOutlineBase& aOther);
  void Changed();
  // Unique to this outline's present content among all outlines of the process: a new value at
  // every change (drawing caches key on it).
  uint64_t DrawStamp() const {
    if (fDrawStampStale) {
      fDrawStamp = NewDrawStamp();
      fDrawStampStale = false;
    }
    return fDrawStamp;
  }

  // ---- counts and kinds ----
  int32_t NumberOfPoints() const { return fElements.NumberOfPoints(); }
  int32_t NumberOfContours() const { return fElements.NumberOfPaths(); }
  int32_t NumberOfComponentsElements() const { return fElements.NumberOfComponents(); }
  // Through the main outlines of the component glyphs; a cycle or nesting past the depth limit
  // stops the count at that component.
  int32_t NumberOfCompositePoints() const;
  int32_t NumberOfCompositeContours() const;
  int32_t NumberOfComponentDepth() const;
  int32_t SizeOfInstructions() const { return static_cast<int32_t>(fInstructions.size()); }
  bool HasHintingData() const { return !fInstructions.empty(); }
  TGlyphType GlyphType() const;
  bool HasContours() const { return GlyphType() == gtSimple || GlyphType() == gtHybrid; }
  bool HasComposites() const { return fElements.HasElementOfType(etComponent); }
  bool IsEmpty() const { return GlyphType() == gtEmpty; }
  // A path, or a component whose glyph has outlines (cycles count as none).
  bool HasOutlines() const;
  bool UsesGlyph(int32_t aGlyphIndex) const { return fElements.UsesGlyph(aGlyphIndex); }
  // Appends a component placing aGlyph; refused (false) for the outline's own glyph and for a
  // glyph whose outline already uses it.
  bool AddGlyphMember(TGlyphContainer* aGlyph);
  std::string GetStatusGlyphInfoBasic() const;
  // Small enough for the outline checks: the larger of own and composite point counts, of own and
  // composite contour counts, and the component count within the validation limits.
  bool AllowValidation() const;

  // ---- probes: where the outline meets the edges of a far-reaching rectangle that stands on a
  //      horizontal line y (from its left, right or centre-left crossing) or on a vertical line x
  //      (its topmost crossing, or the second from the bottom); false when nothing meets it ----
  bool HasPointOnCenterLeftStem(double aY, TCoordinatePoint& aPoint) const;
  bool HasPointOnOutlineMostLeft(double aY, TCoordinatePoint& aPoint) const;
  bool HasPointOnOutlineMostRight(double aY, TCoordinatePoint& aPoint) const;
  bool HasPointOnOutlineMostTop(double aX, TCoordinatePoint& aPoint) const;
  bool HasPointOnOutlineVertTopBot(double aX, TCoordinatePoint& aPoint) const;

  // ---- the glyphs it places ----
  // The masters of every component's glyph, each once.
  void CollectMasters(std::vector<TFontMaster*>& aMasters) const;
  // A component's glyph reports a changed dependency (TGlyphContainer::HasChangedDependancy).
  bool HasChangedDependancy(int32_t aDepth = 0) const;
  // The union of the states of the glyphs placed, directly or through their layers' components.
  TGlyphContainerStates HasChangingDependancy() const;
  // Every component's glyph is asked for member changes; when one has them the outline reports
  // itself changed.
  bool HasMemberChanges(int32_t aDepth = 0);
  // The overlap flag of the entry read (simple: first point's bit 6; composite: first component's
  // OVERLAP_COMPOUND).
  bool HasOverlapFlag() const { return fOverlapFlag; }

  // ---- boxes ----
  const TDoubleRect& BoundingBox() { return UpdateBoundingBoxes().BoundingBoxPoint; }
  // The box of every point, the components' decomposed points included, measured now (all zero
  // without points); the cached box aside.
  TDoubleRect BoxOfPoints() const;
  // The box of the points of the outline's own paths (components aside) and their count, measured
  // once for each content: kept with the draw stamp it was measured at, so a change that does not
  // reach Changed (as drawing caches) is not seen.
  struct TOwnPointBox {
    uint64_t Stamp = 0;  // no stamp is 0
    TDoubleRect Box{};   // all zero without points
    int64_t Points = 0;
    bool Any = false;  // a point is there
  };
  const TOwnPointBox& OwnPointBox() const {
    if (!fDrawStampStale && fOwnPointBox.Stamp == fDrawStamp) return fOwnPointBox;
    return MeasureOwnPointBox();
  }
  // A hint for walks over many glyphs: what OwnPointBox reads brought towards the cache.
  void PrefetchOwnPointBox() const {
    __builtin_prefetch(&fDrawStamp);
    __builtin_prefetch(&fOwnPointBox);
  }
  // A hint for walks over many glyphs: what the counts and the box read brought towards the cache.
  void Prefetch() const {
    fElements.Prefetch();
    __builtin_prefetch(&fInstructions);
    PrefetchOwnPointBox();
    __builtin_prefetch(&fOwnPointBox.Any);
  }
  // An outline read from a 'glyf' entry has the entry's point box; the other boxes are calculated
  // when first asked for.
  const TDoubleRect& BoundingBoxInk() { return UpdateDerivedBoxes().BoundingBoxInk; }
  const TDoubleRect& BoundingBoxOn() { return UpdateDerivedBoxes().BoundingBoxOn; }
  const TDoubleRect& BoundingBoxRevSlanted() { return UpdateDerivedBoxes().BoundingBoxRevSlanted; }
  bool BoundingBoxesOutdated() const { return fBoundingBoxesOutdated; }
  void CalcBoundingBoxes();
  // The ink box of element aIndex (a component: its decomposed contours) after the horizontal
  // skew x' = x + y tan(aAngle) about (0, 0), aAngle in radians.
  TDoubleRect GetSkewedBoundingBox(int32_t aIndex, double aAngle) const {
    return fElements.VisualBoundingBox(aIndex, aAngle);
  }
  TDoubleRect VisualBoundingBoxSkewedMember(int32_t aIndex, double aAngle) const {
    return GetSkewedBoundingBox(aIndex, aAngle);
  }
  TDoubleRect ElementVisualBoundingBox(int32_t aIndex) const { return fElements.VisualBoundingBox(aIndex); }
  // The ink box of component aIndex's glyph at this outline's location (its layer there, else its
  // main outline), placed by the member; an empty box for a path or a member without glyph.
  TDoubleRect GlyphVisualBoundingBox(int32_t aIndex) const;
  // The ink box of the decomposed outline skewed about (0, 0) as GetSkewedBoundingBox.
  TDoubleRect VisualBoundingBoxSkewed(double aAngle) const;
  // The box of aCount decomposed contours from aIndex skewed about their centre (TOutlineContours).
  bool VisualBoundingBoxRangeSkewed(TDoubleRect& aBox, int32_t aIndex, int32_t aCount, double aAngle) const;
  // The point box set as a WOFF2 glyph gives it, and taken as current.
  void WOFF2ForceBoundingBox(int32_t aXMin, int32_t aYMin, int32_t aXMax, int32_t aYMax);

  // ---- 'glyf' ----
  // Reads the entry aGlyf[aStart, aEnd) of the whole table (TGlyfBudget bounds what the entries of
  // one table make together). Bad data adds the warning for the
  // glyph (to aWarnings when given, and to the warning collector) and leaves what could be read;
  // a simple entry announcing 65536 points raises FontException.
  void LoadFromGlyfStream(std::span<const uint8_t> aGlyf, int32_t aGlyphId, uint32_t aStart, uint32_t aEnd,
                          std::vector<std::string>* aWarnings = nullptr);
  // ---- geometry ----
  // The elements, then the glyph's anchors at this layer (through the font's layout features) are
  // transformed.
  void TransMatrix(const TCM& aMatrix);
  void MoveOutline(double aDiffX, double aDiffY);
  // Uniform scaling about (0, 0); components keep their own scale.
  void ScaleOutline(double aFactor);
  // Scaling about aPoint.
  void DoTransformScale(double aScaleX, double aScaleY, const TCoordinatePoint& aPoint);
  // Each element scaled about its own corner point.
  void DoTransformScalePerContour(double aScaleX, double aScaleY, TCornerKind aCornerKind);
  // Copies of the decomposed outline, transformed by aMatrix (directions reversed when asked),
  // appended to aContours; the outline does not change. False when a cycle or a limit cut the
  // decomposition short.
  bool ConvertToSimple(TOutlineContours& aContours) const;
  bool ConvertToSimple(TOutlineContours& aContours, const TCM& aMatrix, bool aOppositeDirection) const;
  // Every element copied to aDest, those in aIn decomposed into paths (whose new indexes go to
  // aOut, emptied first); the outline does not change.
  bool ConvertToSimple(TOutlineElements& aDest, const TElementSelection& aIn, TElementSelection& aOut) const;
  // The whole outline replaced by its decomposed contours (instructions kept).
  void Decompose();
  // The selected elements replaced by their decomposed paths (aOut: their new indexes), the
  // instructions dropped; nothing for an empty selection.
  void Decompose(const TElementSelection& aIn, TElementSelection& aOut);
  // Decomposes only when the outline has both paths and components.
  void DecomposeHybrids();
  // Some component places a glyph pending deletion; those components are decomposed.
  bool HasComponentsMarkedForDeletion() const;
  void DecomposeComponentsMarkedForDeletion();
  // Every component whose glyph is pending deletion (every component with aAllMembers) adds the
  // masters of its glyph's layers to aMasters (each once); true when any component did.
  bool NeedsSimplification(std::vector<TFontMaster*>& aMasters, bool aAllMembers) const;
  // With components nested two deep or more, the outline's elements become their flattened copy.
  void FlattenComponents();
  // Components the 'glyf' table cannot hold become supported ones; the instructions go when
  // anything changed.
  bool ForceSupportedComponents();
  // Duplicate contours, then duplicate components removed; true when either went.
  bool RemoveDuplicateElements();
  // On-curve points inserted at the curves' extremes (reported changed only when any was);
  // NeedsAddOnCurveExtremes collects the extremes missing without inserting.
  bool AddOnCurveExtremes(bool aLocal);
  bool NeedsAddOnCurveExtremes(TCoordinateList& aPoints, bool aLocal);
  void ChangeThickness(int32_t aSizeX, int32_t aSizeY);
  // aCount bytes of aSource from its position appended to the instructions (EReadError when the
  // stream holds fewer); the number copied, 0 for no count.
  int32_t HintingDataCopyFrom(TStream& aSource, int32_t aCount);
  void RemoveHintingData();
  // Elements of the same font (glyph references kept) and instruction bytes of aSource.
  void CopyFromEx(const TOutlineBase& aSource);
  // The decomposed outline as cubic SVG path text; aStyle (attributes) goes into the element.
  std::string ToPath(bool aSingleLine, const std::string& aStyle = "") const;

  // ---- editor streams (counts, kinds and lengths big-endian; boxes four little-endian doubles;
  //      instructions as a memory block: big-endian uint32 length and the bytes) ----
  // Element list in the font-independent form, then the instructions; the loader scales the outline
  // when aScale differs from 1.
  void SaveToUniversalStream(TStream& aStream) const;
  void LoadFromUniversalStream(TStream& aStream, double aScale = 1);
  // Element list in the project form, then the instructions. Versions 8 and below read the older
  // simple and composite records.
  void PreciseSaveToStreamEx(TStream& aStream) const;
  void PreciseLoadFromStreamEx(TStream& aStream, uint32_t aVersion);
  // The oldest project record of an outline: kind, box, contours or members, instructions.
  void LoadFromProjectStream(TStream& aStream, uint32_t aVersion);
  void SaveHintingDataToStream(TStream& aStream) const;
  void LoadHintingDataFromStream(TStream& aStream);
  // Resolves every unresolved member to the glyph at its stored index, then drops the members the
  // font has no glyph for and the paths without points (a free outline keeps them unresolved).
  void InitCompositeConnections();

  // Writes the entry (nothing for an empty outline); FontException for a hybrid outline.
  void SaveToStreamTTF(TStream& aStream, bool aHasOverlap, bool aIncludeHinting);
  // The composite part of a WOFF2 glyph: components and instructions, no header.
  void SaveToStreamWoffComposite(TStream& aStream);

 private:
  static uint64_t NewDrawStamp();
  TBoundingRects& UpdateBoundingBoxes();
  TBoundingRects& UpdateDerivedBoxes();
  const TOwnPointBox& MeasureOwnPointBox() const;
  void ReadSimple(std::span<const uint8_t> aEntry, size_t aStart, std::vector<std::string>* aWarnings);
  void ReadComposite(std::span<const uint8_t> aEntry, size_t aStart, std::vector<std::string>* aWarnings);
  void WriteSimple(TStream& aStream, bool aHasOverlap, bool aIncludeHinting);
  void WriteComposite(TStream& aStream, bool aHeader, bool aHasOverlap, bool aIncludeHinting);
  void ReadLegacySimple(TStream& aStream, uint32_t aVersion);
  void ReadLegacyComposite(TStream& aStream);
  void DecomposeWhere(const std::function<bool(const TCompositeMember&)>& aWhich);
  bool HasOutlinesAt(int32_t aDepth, TComponentWalk& aWalk) const;
  bool ProbeHorizontal(double aY, TCoordinateList& aPoints) const;
  bool ProbeVertical(double aX, TCoordinateList& aPoints) const;
  void CollectChangingStates(int32_t aDepth, TComponentWalk& aWalk, TGlyphContainerStates& aStates) const;
  void CompositeCounts(int32_t aDepth, TComponentWalk& aWalk, int64_t& aPoints, int64_t& aContours) const;
  int32_t ComponentDepthAt(int32_t aDepth, TComponentWalk& aWalk) const;

  TGlyphContainer* fGlyph;
  TBoundingRects fBoxes;
  // What walks over every glyph read (the counts, the instructions' length, the layer, the point
  // box and its stamp) lies together at the end, where the layer's metrics follow: the elements'
  // views last in the list, then these.
  TOutlineElements fElements;
  std::vector<uint8_t> fInstructions;
  const TBaseGlyphLayer* fLayer = nullptr;
  // Drawn first: a new stamp is taken when asked for after a change (loading pays nothing).
  mutable uint64_t fDrawStamp = 0;
  mutable bool fDrawStampStale = true;
  bool fBoundingBoxesOutdated = false;
  // The point box is current (the entry's), the ink, on-curve and reverse-slanted boxes are not.
  bool fDerivedBoxesOutdated = false;
  bool fOverlapFlag = false;
  mutable TOwnPointBox fOwnPointBox;
};

}  // namespace vm::fe
