#pragma once
// The enumerations, flag sets and constant lists that the font model shares between its value
// types, glyph containers, outlines, layout model and previews. Their ordinals are stored in
// project streams and flag words, so values are only ever appended, never reordered.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace vm::fe {

enum TGlyphContainerState : uint8_t {
  gsLoading, gsDeletePending, gsStoreDataForUndo, gsNew, gsOutlineChanged, gsProcessedOutlineChanged,
  gsPropertyChanged, gsTagChanged, gsAnchorSelectionChanged, gsAnchorChanged, gsProcessedAnchors,
  gsAutoAttachProcessed, gsProcessedLinkedMetrics, gsChanging, gsChanged, gsProcessedChanged, gsGeneric
};
enum TDeleteRange : uint8_t { drNone, drSome, drAll };
enum TTagType : uint8_t { ttNone, ttCustom, ttIndex };
enum TExpressionTarget : uint8_t { etGlyph, etLayer, etValue, etReset };
enum TMSIOperation : uint8_t { opUnion, opIntersection, opExclusion };
enum TGlyphOpenTypeType : uint8_t { gotUnassigned, gotBase, gotLigature, gotMark, gotComponent, gotAuto };
enum TLayerCompatibilityIssue : uint8_t {
  lciOutlines, lciOutlineContourMismatch, lciOutlineContourFlavour, lciOutlineNodeType,
  lciOutlineGlyphMatrix, lciOutlineGlyphMismatch
};
enum TLayerCompatibilityIssueExtended : uint8_t {
  lciOutlineContourDirection, lciOutlineContourStart, lciOutlineContourSwapped, lciOutlineAngles,
  lciOutlineGlyphSwapped, lciAnchors
};
enum TUpdateStatus : uint8_t { usIdle, usUpdatingUI, usUpdatingValues };
enum TAnchorFlag : uint8_t { afLocked, afUsedBy, afInherited, afWasInherited };
enum THasOverlap : uint8_t { hoUnknown, hoYes, hoNo };
enum TMetricsOrigin : uint8_t { moDefaultCap, moDefaultX, moSuffixCap, moSuffixX, moSuffixBase };
enum TGlyphDrawMode : uint8_t {
  gdmMonochrome, gdmColorCOLR, gdmColorIfAvailable, gdmColorDev, gdmColorSVG, gdmColorSBIX
};
// How outlines are filled when drawn: not yet chosen, non-zero winding, alternate (even-odd), or
// with open contours left unfilled.
enum TGlyphOutlineMode : uint8_t { gomNotInitialized, gomWinding, gomAlternate, gomOpenContours };
enum TOpenContourMode : uint8_t { ocmOpen, ocmClose, ocmExclude };
// How a font's open contours are meant: none, or strokes of one or two lines.
enum TOpenContours : uint8_t { ocNone, ocSingleStroke, ocDoubleStroke };
enum TLayerType : uint8_t { ltPrimaryMaster, ltIntermediateMaster, ltNamed, ltInterpolated };
enum TOpenTypeJoiningTypes : uint8_t {
  OTJTUndefined, OTJTRightJoining, OTJTLeftJoining, OTJTDualJoining, OTJTJoinCausing, OTJTNonJoining,
  OTJTTransparent
};
enum TOffsetFormat : uint8_t { ofuint16, ofuint32 };
enum TFontDataType : uint8_t {
  fdtUnknown, fdtRaster, fdtVector, fdtPostScript, fdtTrueTypeCollectionTT, fdtTrueTypeCollectionCFF,
  fdtTrueType, fdtOpenTypeTT, fdtOpenTypeTTVar, fdtOpenTypeCFF, fdtOpenTypeCFFVar, fdtError, fdtPostScriptMM
};
enum TGlyphSortBy : uint8_t {
  gsbRecommended, gsbCodepoint, gsbName, gsbGlyphType, gsbAlphanumeric, gsbGlyphReorderIndex
};
enum TGlyphPropertyFlag : uint8_t {
  gpAllLayers, gpActiveLayer, gpfName, gpNoteTagExport, gpType, gpOutline, gpOutlineDecomposed, gpMask,
  gpMetrics, gpExpressions, gpAnchors, gpOutlineColor, gpReservedLast
};
enum TMetricsPropertyFlag : uint8_t { mpLSB, mpRSB, mpAW, mpTSB, mpBSB, mpAH, mpORG };
enum TCharacterPropertyFlag : uint8_t { cpfNone, cpfKeep, cpfOverrule, cpfAdd };
// Corner and edge positions of a rectangle; see GetCornerPoint for the point each one names.
enum TCornerKind : uint8_t {
  ckLeftTop, ckTop, ckRightTop, ckLeft, ckMiddle, ckRight, ckLeftBottom, ckBottom, ckRightBottom
};
enum TUserSelector : uint8_t { usNone, usMove, usResize, usRotateAndSkew };
enum TPointSelectionMode : uint8_t { psmMove, psmResize, psmRotateAndSkew };
enum TContourSelectionMode : uint8_t { csmResize, csmRotateAndSkew };
enum TElementSelectionMode : uint8_t { smUnknown, smElement, smPoint, smColorCOLR, smColorSVG };
enum TGlyphType : uint8_t { gtEmpty, gtSimple, gtComposite, gtHybrid };
// bcQuadraticTTF: quadratic TrueType curves; bcCubicCFF: cubic CFF curves.
enum TBezierCurve : uint8_t { bcQuadraticTTF, bcCubicCFF };
enum TOutlineState : uint8_t { osRecursiveCheck };

// A set of enumeration values, bit n standing for ordinal n (the form in which sets are stored).
template <class E>
class TFlagSet {
 public:
  constexpr TFlagSet() = default;
  constexpr TFlagSet(std::initializer_list<E> aValues) {
    for (E v : aValues) Include(v);
  }
  static constexpr TFlagSet FromBits(uint32_t aBits) {
    TFlagSet s;
    s.fBits = aBits;
    return s;
  }
  constexpr uint32_t Bits() const { return fBits; }
  constexpr bool Contains(E aValue) const { return (fBits >> static_cast<uint32_t>(aValue)) & 1u; }
  constexpr void Include(E aValue) { fBits |= 1u << static_cast<uint32_t>(aValue); }
  constexpr void Exclude(E aValue) { fBits &= ~(1u << static_cast<uint32_t>(aValue)); }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr void Clear() { fBits = 0; }
  constexpr TFlagSet operator|(TFlagSet aOther) const { return FromBits(fBits | aOther.fBits); }
  constexpr TFlagSet operator&(TFlagSet aOther) const { return FromBits(fBits & aOther.fBits); }
  constexpr TFlagSet operator-(TFlagSet aOther) const { return FromBits(fBits & ~aOther.fBits); }
  constexpr TFlagSet& operator|=(TFlagSet aOther) { fBits |= aOther.fBits; return *this; }
  constexpr TFlagSet& operator-=(TFlagSet aOther) { fBits &= ~aOther.fBits; return *this; }
  constexpr bool operator==(const TFlagSet&) const = default;

 private:
  uint32_t fBits = 0;
};

using TGlyphContainerStates = TFlagSet<TGlyphContainerState>;
using TInterpolationIssues = TFlagSet<TLayerCompatibilityIssue>;
using TInterpolationIssuesExtended = TFlagSet<TLayerCompatibilityIssueExtended>;
using TAnchorFlags = TFlagSet<TAnchorFlag>;
using TMetricsOrigins = TFlagSet<TMetricsOrigin>;
using TGlyphPropertyFlags = TFlagSet<TGlyphPropertyFlag>;
using TMetricsPropertyFlags = TFlagSet<TMetricsPropertyFlag>;
using TOutlineStates = TFlagSet<TOutlineState>;

// Progress report of a long operation: (sender, activity, percentage, forced).
using TOnExtendedProgress = std::function<void(const void* aSender, std::u16string_view aActivity,
                                               int32_t aPercentage, bool aForced)>;

// Display names of TGlyphOpenTypeType, in ordinal order.
inline constexpr std::array<std::string_view, 6> cGlyphOpenTypeTypeNames = {
    "Unassigned", "Base", "Ligature", "Mark", "Component", "Automatic"};

// The order in which the font container lists feature tags; tags not listed sort after these,
// and "aalt" after all others.
inline constexpr std::array<std::string_view, 24> cPreferredFeatureOrder = {
    "liga", "dlig", "hlig", "rlig", "smcp", "pcap", "c2sc", "c2pc", "sups", "subs", "tnum", "onum",
    "numr", "case", "lnum", "pnum", "dnom", "frac", "salt", "init", "fina", "medi", "isol", "locl"};

// The sort key of a feature tag under cPreferredFeatureOrder: its index, 24 for an unlisted tag and
// 25 for "aalt".
int FeatureTagSortIndex(std::string_view aTag);

// The process-wide default outline mode of drawing options.
inline constexpr TGlyphOutlineMode cDefaultGlyphOutlineMode = gomWinding;

}  // namespace vm::fe
