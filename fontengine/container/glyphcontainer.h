#pragma once
// One glyph of a font container: its index, name, code points and its layers (an outline with
// metrics per master); the main outline and the metrics are those of the default master's layer.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fontengine/core/tagsettings.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/outlines/bulkallocation.h"

#include "fontengine/container/colorglyphs.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/container/outlinebase.h"
#include "fontengine/container/outlinemetrics.h"

namespace vm::fe {

class TFontContainer;
class TCharacterContainer;
class TGlyphContainer;

// A set of marks of a glyph (its states, its usage flags) that everyone reads as the set it is and
// only the glyph changes: every other writer goes through the glyph's DoStateChange, DoFlagChange,
// ResetStates or ClearFlags.
template <class E>
class TGlyphMarks : public TFlagSet<E> {
 public:
  constexpr TGlyphMarks() = default;
  constexpr TGlyphMarks(const TGlyphMarks&) = default;

 private:
  friend class TGlyphContainer;
  constexpr TGlyphMarks& operator=(const TGlyphMarks&) = default;
  constexpr TGlyphMarks& operator=(TFlagSet<E> aValue) {
    TFlagSet<E>::operator=(aValue);
    return *this;
  }
  using TFlagSet<E>::Include;
  using TFlagSet<E>::Exclude;
  using TFlagSet<E>::Clear;
  using TFlagSet<E>::operator|=;
  using TFlagSet<E>::operator-=;
};

// A glyph's name as everyone reads it: the string for every use that does not change it. Only
// the glyph writes it (SetName, and its records, which read a name as it was stored), and its font
// when it makes the glyph anew in place of an old one of the same index.
class TGlyphName : public std::u16string {
 public:
  TGlyphName() = default;
  TGlyphName(const TGlyphName&) = default;
  const_iterator begin() const { return std::u16string::begin(); }
  const_iterator end() const { return std::u16string::end(); }
  const char16_t& operator[](size_type aIndex) const { return std::u16string::operator[](aIndex); }
  const char16_t& at(size_type aIndex) const { return std::u16string::at(aIndex); }
  const char16_t& front() const { return std::u16string::front(); }
  const char16_t& back() const { return std::u16string::back(); }
  const char16_t* data() const { return std::u16string::data(); }

 private:
  friend class TGlyphContainer;
  friend class TFontContainer;
  TGlyphName& operator=(const TGlyphName&) = default;
  TGlyphName& operator=(std::u16string aName) {
    std::u16string::operator=(std::move(aName));
    return *this;
  }
  using std::u16string::append;
  using std::u16string::assign;
  using std::u16string::clear;
  using std::u16string::erase;
  using std::u16string::insert;
  using std::u16string::operator+=;
  using std::u16string::pop_back;
  using std::u16string::push_back;
  using std::u16string::replace;
  using std::u16string::resize;
  using std::u16string::swap;
};

// How a glyph is used.
enum TGlyphContainerFlag : uint8_t { gfOTLFGPOS, gfOTLFGSUB, gfIsCompositeGlyphMember, gfIsColorGlyphMember, gfUsedBy, gfMatch, gfUVS };
using TGlyphContainerFlags = TFlagSet<TGlyphContainerFlag>;

// What a glyph is exported for, bits 0 to 8 of a 16-bit field; a new glyph has eoAll.
enum TGlyphExportOption : uint8_t {
  eoAll, eoNone, eoDesktop, eoWeb, eoReserved4, eoReserved5, eoReserved6, eoReserved7, eoReserved8
};
using TGlyphExportOptions = TFlagSet<TGlyphExportOption>;

// The six metric expressions of a glyph (see TGlyphContainer::Expressions). Most glyphs have none:
// the texts are kept apart from the glyph and made when one is first written; an empty holder reads
// as six empty texts. A composite taking its metrics from a member ("base()" for LSB and AW, the
// others empty) shares one set of texts with all such glyphs until one of them is written. Everyone
// reads them; only the glyph writes them.
class TGlyphExpressions {
 public:
  using TTexts = std::array<std::u16string, 6>;
  TGlyphExpressions() = default;
  TGlyphExpressions(const TGlyphExpressions& aOther) { *this = aOther; }
  ~TGlyphExpressions() { Release(); }
  const std::u16string& operator[](size_t aSide) const { return Read()[aSide]; }
  TTexts::const_iterator begin() const { return Read().cbegin(); }
  TTexts::const_iterator end() const { return Read().cend(); }
  static constexpr size_t size() { return 6; }
  bool operator==(const TGlyphExpressions& aOther) const { return Read() == aOther.Read(); }
  // Some text is not empty.
  bool Any() const {
    if (fTexts)
      for (const std::u16string& e : *fTexts)
        if (!e.empty()) return true;
    return false;
  }

 private:
  // Only the glyph writes them: SetExpression, ClearExpressions and its own records.
  friend class TGlyphContainer;
  TGlyphExpressions& operator=(const TGlyphExpressions& aOther) {
    if (this != &aOther) Assign(aOther.Read());
    return *this;
  }
  TGlyphExpressions& operator=(const TTexts& aTexts) {
    Assign(aTexts);
    return *this;
  }
  std::u16string& Text(size_t aSide) { return Texts()[aSide]; }
  // LSB and AW follow the glyph's first member ("base()"), the other texts as they are.
  void FollowBase() {
    if (Any()) {
      Text(edLSB) = kBase;
      Text(edAW) = kBase;
      return;
    }
    Release();
    fTexts = &BaseTexts();
  }
  static constexpr std::u16string_view kBase = u"base()";
  static const TTexts& Empty() {
    static const TTexts kEmpty{};
    return kEmpty;
  }
  static const TTexts& BaseTexts() {
    static const TTexts kBaseTexts{std::u16string(kBase), u"", std::u16string(kBase), u"", u"", u""};
    return kBaseTexts;
  }
  const TTexts& Read() const { return fTexts ? *fTexts : Empty(); }
  bool Owned() const { return fTexts && fTexts != &BaseTexts(); }
  // The texts to write to: made when missing, copied when shared.
  TTexts& Texts() {
    if (!Owned()) fTexts = fTexts ? new TTexts(*fTexts) : new TTexts();
    return *const_cast<TTexts*>(fTexts);
  }
  void Release() {
    if (Owned()) delete fTexts;
    fTexts = nullptr;
  }
  void Assign(const TTexts& aTexts) {
    bool any = false;
    for (const std::u16string& e : aTexts) any = any || !e.empty();
    if (!any) Release();
    else if (aTexts == BaseTexts()) Release(), fTexts = &BaseTexts();
    else Texts() = aTexts;
  }
  // Owned, or the shared texts of BaseTexts, or none.
  const TTexts* fTexts = nullptr;
};

class TGlyphContainer : public TObjectEx {
 public:
  static constexpr std::string_view kClassName = "TGlyphContainer";
  std::string_view ClassName() const override { return kClassName; }
  // A glyph of aFontContainer at aIndex; it is new (gsNew) unless aTemp (a temporary glyph, which
  // the container does not hold in its list).
  TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex, bool aTemp = false);
  // A glyph whose layers the font's pending glyph source still holds (TFontContainer::
  // SetPendingGlyphSource): it has no layer until the first use of its layers reads them from the
  // source's entry aSourceIndex.
  struct TPending {
    int32_t SourceIndex;
  };
  TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex, TPending aPending);
  // Meant to go without code points (the container deletes its mappings first); the check that
  // says so reports nothing.
  ~TGlyphContainer() override;
  TGlyphContainer(const TGlyphContainer&) = delete;
  TGlyphContainer& operator=(const TGlyphContainer&) = delete;
  // A font loads its glyphs by the thousand: made while it loads, they (with their layers,
  // outline elements and point blocks) are cut from shared slabs (bulkallocation.h).
  static void* operator new(size_t aSize) { return TBulkAllocation::Allocate(aSize); }
  static void operator delete(void* aPointer) noexcept { TBulkAllocation::Free(aPointer); }

  TFontContainer* FontContainer() const { return fFontContainer; }
  int32_t Index() const { return fIndex; }
  void SetIndex(int32_t aIndex) { fIndex = aIndex; }
  // The glyph name, read as a string; written only through SetName (and the glyph's own records),
  // so that no name keeps a line break.
  TGlyphName Name;
  // Cut at the first NUL, line feed or carriage return; a different name marks the glyph changed.
  // Every call (also with the same name) has GetScript compute the script again.
  void SetName(std::u16string_view aName);
  // SetName of UTF-8 text (as Utf8ToUtf16 converts it): a font's tables name their glyphs so.
  void SetNameUtf8(std::string_view aName);
  // The code points mapped to this glyph; the container's character list keeps them in step. The
  // list's changed mark tells GetScript that they changed since it last looked.
  TCharacterSelection& CodePoints() { return fCodepoints; }
  const TCharacterSelection& CodePoints() const { return fCodepoints; }
  // Read only; set through DoFlagChange and ClearFlags.
  TGlyphMarks<TGlyphContainerFlag> Flags;
  // How many references the layout model holds to this glyph (see TGlyphContainerList).
  int32_t ReferenceCount() const { return fReferenceCounter; }
  // The key the last sort by sort names gave the glyph (the font's recommended order,
  // TFontContainer::SortGlyphs, or TGlyphContainerList::SortByGlyphName); only those sorts write it.
  const std::u16string& SortName() const { return fRare ? fRare->SortName : NoText(); }
  // The glyph's place in a reordering of the font.
  int32_t GlyphReorderIndex() const { return fGlyphReorderIndex; }
  void SetGlyphReorderIndex(int32_t aValue) { fGlyphReorderIndex = aValue; }
  // The lowest mapped code point; -1 unmapped.
  int32_t FirstCodePoint() const;
  int32_t MapCount() const { return fCodepoints.Count(); }
  bool IsMapped() const { return !fCodepoints.Empty(); }
  bool MappedToUnicodeCodepoint() const { return IsMapped(); }
  // The lowest code point that is neither a C0 control nor in the BMP private use area; else the
  // last private use one; else the first of NUL, tab, line feed and carriage return, else the last
  // control; -1 unmapped. Sorts the code points.
  int32_t PreferredCodePoint();
  bool IsUsed() const;
  bool IsAccessible() const { return IsMapped() || Flags.Contains(gfUVS) || Flags.Contains(gfOTLFGSUB); }
  // The metrics of the main outline.
  TOutlineMetrics& Metrics() { return MainLayer().Metrics(); }
  const TOutlineMetrics& Metrics() const { return const_cast<TGlyphContainer*>(this)->MainLayer().Metrics(); }
  // Applies the pending horizontal difference: the outline moves by its own, and every component
  // back by its glyph's, so that what it places stays where it was.
  void ProcessHorDiff();
  // The main outline becomes the missing-glyph box (see TOutlineBase) with both side bearings
  // aBearings.
  void AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness, int32_t aBearings);
  // Read only; changed through DoStateChange and ResetStates (and the glyph's own marks).
  TGlyphMarks<TGlyphContainerState> States;
  bool Has(TGlyphContainerState aState) const { return States.Contains(aState); }
  // Pending deletion, its data (mappings, variation sequences) to be kept for the undo record.
  void MarkForDeletion() { DoStateChange({gsDeletePending, gsStoreDataForUndo}, {}); }
  // States := (States with aEnter) without aLeave. Meant for the font's update bracket; outside
  // it the change is made all the same.
  void DoStateChange(TGlyphContainerStates aEnter, TGlyphContainerStates aLeave);
  // Empties the states, also those of the layers and colour layers.
  void ResetStates();
  // Marks the glyph gsGeneric and, through its outline at aLayer, every glyph it uses as a
  // component (the mark stops shared and cyclic members).
  void MarkGeneric(const TBaseLayer& aLayer);
  // Every layer's outline is emptied.
  void RemoveAllOutlines();
  // The ink box of the glyph's outline at aLayer (a layer instance made for the call).
  TDoubleRect BoundingBoxInk(const TBaseLayer& aLayer);
  // Per layer: the mask emptied; the outline copied to the mask (replacing it); outline and mask
  // swapped.
  void ClearMask();
  void CopyToMask();
  void SwapWithMask();
  // The font master of every layer, each once.
  void CollectMasters(std::vector<TFontMaster*>& aMasters) const;
  // Some layer's colour layers are placed off its own advance (TBaseGlyphLayer).
  bool HasColorMetricsIssues();
  // Only for a used glyph: some layer's outline metrics have an issue, or the glyph maps U+00A0
  // and its advance differs from that of the glyph for U+0020.
  bool HasOutlineMetricsIssues();
  // Gives gfIsCompositeGlyphMember to the glyph of every member of the main outline and
  // gfIsColorGlyphMember to the glyph of every colour layer (last first); only sets flags.
  void UpdateGlyphMemberFlags();

  // The layers; a pending glyph reads them from the font's source first.
  TGlyphLayers& Layers() {
    ReadIfPending();
    return OwnLayers();
  }
  const TGlyphLayers& Layers() const {
    ReadIfPending();
    return OwnLayers();
  }
  // The glyph's layers are still in the font's pending glyph source (see TPending); its entry there.
  bool IsPending() const { return fPendingIndex >= 0; }
  // A hint for walks over many glyphs: what Layers reads brought towards the cache.
  void PrefetchLayerList() const {
    __builtin_prefetch(&fPendingIndex);
    __builtin_prefetch(&fLayers);
  }
  int32_t PendingIndex() const { return fPendingIndex; }
  // The source marks the glyph read before it fills its layers.
  void ClearPending() { fPendingIndex = -1; }
  // The layers as they are, pending or not: for the source that fills them.
  TGlyphLayers& LayersAsRead() { return OwnLayers(); }
  // The default master's layer (see TGlyphLayers::DefaultMaster). A glyph always has one to give:
  // with every layer ignored the first stands in, and a glyph without layers gets the layer of the
  // font's default master.
  TGlyphLayerMaster& MainLayer();
  TOutlineBase& MainOutline() { return MainLayer().Outline(); }
  const TOutlineBase& MainOutline() const { return const_cast<TGlyphContainer*>(this)->MainLayer().Outline(); }
  // The layer to draw at a location: the master layer there, else one generated for it and kept
  // in aInstance; no location (or a glyph without layers): the main layer.
  TBaseGlyphLayer& LayerAt(const TBaseLayer* aLayer, std::unique_ptr<TLayerInstance>& aInstance);
  // True for the glyph itself and for a glyph that reaches it through components (of any layer).
  bool UsesGlyph(int32_t aGlyphIndex) const { return aGlyphIndex == fIndex || Layers().UsesGlyph(aGlyphIndex); }
  // The layers report an outline change: the glyph is changed for the current update (loading aside).
  void LayersChanged() {
    if (!Has(gsLoading)) States.Include(gsOutlineChanged);
  }
  // The glyph's own tag or a layer's tag changed.
  void TagPropertyChanged() { DoStateChange({gsTagChanged}, {}); }
  // The anchors of the glyph changed (the layout model's glyph anchors tell it).
  void AnchorsChanged() { DoStateChange({gsAnchorChanged}, {}); }
  // A change of the anchors that nothing shows (their reference counts, internal marks): no state
  // is entered and nothing is reported.
  void InternalPropertyChangedAnchors() {}
  // The glyph's anchor selection changed (its change notification calls this).
  void AnchorSelectionChanged() { DoStateChange({gsAnchorSelectionChanged}, {}); }
  void SelectionChanged(const void* /*aSender*/) { AnchorSelectionChanged(); }
  // The glyph's layers changed in the current update, or a glyph one of its outlines uses as a
  // component did (every component asked; that outline then reports itself changed). The answer
  // is kept in the states (gsOutlineChanged, gsProcessedOutlineChanged) until they are reset, so
  // shared and cyclic members are asked once; members past kMaxComponentDepth count as unchanged.
  bool HasMemberChanges(int32_t aDepth = 0);
  // A glyph that some outline of this glyph uses as a component (directly or through its own
  // components) has been marked changed in the current update; kept in the states like
  // HasMemberChanges (gsChanged, gsProcessedChanged).
  bool HasChangedDependancy(int32_t aDepth = 0);
  // The union of the states of the glyphs this glyph's outlines use, directly or through their
  // components (within the walk's limits).
  TGlyphContainerStates HasChangingDependancy() const;
  // Leaves gsChanging for gsChanged.
  void MarkChanged() { DoStateChange({gsChanged}, {gsChanging}); }
  // Once per update (gsProcessedLinkedMetrics): leaves gsChanging, with aInvalidateBoundingBoxes
  // reports every layer's outline changed, then every layer's metrics evaluate their expressions
  // (see TOutlineMetrics::UpdateLinkedMetrics).
  void UpdateLinkedMetrics(bool aInvalidateBoundingBoxes);
  // When the first component of the default layer takes its metrics from its glyph (use my
  // metrics, an identity transform, the same rounded advance), the glyph's LSB and AW expressions
  // become "base()" (no state change) and the default layer's LSB and AW follow the glyph's
  // expressions.
  void SetUseMetricsExpressions();
  // Use my metrics goes to the first component of the default layer, in member order, placed by an
  // identity transform whose glyph has a default layer of the same rounded advance; the other
  // components lose it.
  void UpdateUseMyMetrics();
  // The metrics of the default master's layer; null without one.
  TOutlineMetrics* DefaultMetrics() {
    TGlyphLayerMaster* main = Layers().DefaultMaster();
    return main ? &main->Metrics() : nullptr;
  }

  // The production name the font is exported with: the name of the preferred code point (standard
  // list, else uniXXXX / uXXXXX; none in the private use area), else one built from the ligature
  // parts of the name or from the composite members, else the name made valid.
  std::u16string ReleaseName();
  std::u16string CompositeReleaseName();

  // "#<index>", then " <name>" for a named glyph.
  std::u16string DisplayName() const;
  // The general category of the preferred code point (gcUnassigned without one or without data).
  TGeneralCategory GeneralCategory();
  // The lowest code point is a nonspacing mark; IsMarkEx asks the class in use first.
  bool IsMark() const;
  bool IsMarkEx() const { return OTTypeUsed() == gotMark || IsMark(); }
  // Some mapped character expects ink the main outline lacks.
  bool IsIncomplete();
  // With code points: some mapped character expects ink; without: the name stands for a visible
  // character (FallbackCodePoint holds it, -1 otherwise).
  bool MissingOutlines();
  int32_t FallbackCodePoint() const { return fFallbackCodePoint; }
  // The character records of the glyph's code points go to aList; ClearCodePoints drops the
  // glyph's mappings from the font.
  void AddCharactersToRange(std::vector<TCharacterContainer*>& aList);
  void ClearCodePoints();
  void Reference() { ++fReferenceCounter; }
  void Dereference() { --fReferenceCounter; }
  void ClearReferences() { fReferenceCounter = 0; }
  // The default master layer's selection; null without one.
  TGlyphLayerSelection* MainSelection() {
    TGlyphLayerMaster* main = Layers().DefaultMaster();
    return main ? &main->Selection() : nullptr;
  }
  // The tag is the font's tag aTagIndex.
  bool HasTag(int32_t aTagIndex) {
    const TTagObject* tag = TagIfAny();
    return tag && tag->TagType() == ttIndex && tag->TagIndex() == aTagIndex;
  }
  // State marks of the update bracket.
  void MarkChanging() { DoStateChange({gsChanging}, {}); }
  void MarkAnchors() { DoStateChange({gsProcessedAnchors}, {}); }
  void PropertyChanged() { DoStateChange({gsPropertyChanged}, {}); }
  void TypePropertyChanged() { DoStateChange({gsPropertyChanged}, {}); }
  void DoFlagChange(TGlyphContainerFlags aEnter, TGlyphContainerFlags aLeave) { Flags = (Flags | aEnter) - aLeave; }
  void ClearFlags() { Flags.Clear(); }
  // Composite members connected to the glyphs their stored indexes name (a member left without
  // one is dropped), in every layer; every layer's outline emptied when it uses the glyph itself.
  void InitCompositeConnections();
  void FixCompositeRecursion() { Layers().FixCompositeRecursion(); }
  // Per layer: outlines holding both paths and components decomposed; open contours deleted;
  // elements beyond the coordinate range dealt with (TOutlineElements::ProcessElementsOutOfBounds).
  void DecomposeHybrids() { Layers().DecomposeHybrids(); }
  void DeleteOpenContours() { Layers().DeleteOpenContours(); }
  void ProcessElementsOutOfBounds() { Layers().ProcessElementsOutOfBounds(); }
  // The main outline strokes its open paths singly; every layer's outline doubly.
  void PerformSingleStroke();
  void PerformDoubleStroke();
  // Curves of every layer: kept compatible across the layers (aKeepCompatible), else each layer
  // converted on its own and its contours optimised (tolerance 0.5).
  void SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance, bool aKeepCompatible);
  // The selected elements (indexes of the main outline's elements) converted in every layer alike,
  // so that the layers stay interpolation-compatible.
  void SetAllBezierCurvesSel(const TElementSelection& aElementSelection, TBezierCurve aBezierCurve);
  // Composites decomposed, cubic curves, single-point contours gone; or quadratic curves.
  void ForceCubicBezierCurves();
  void ForceQuadraticBezierCurves();
  // The layers' composites decomposed where their matrices differ between masters.
  void ConvertVariableComposites();

  // ---- what the glyph record carries besides layers and colour ----
  // The time of the last change (a date-time: days since 1899-12-30); the project stream keeps it
  // in whole seconds since 1904-01-01 00:00.
  double LastChange() const { return fRare ? fRare->LastChange : 0; }
  void SetLastChange(double aValue) {
    if (aValue != 0 || fRare) Rare().LastChange = aValue;
  }
  // The validation's result, kept for the editor.
  bool HasValidationIssues() const { return fHasValidationIssues; }
  void SetHasValidationIssues(bool aValue) { fHasValidationIssues = aValue; }
  // A free note (most glyphs have none, and hold no text for it).
  const std::u16string& GlyphNote() const;
  void SetGlyphNote(std::u16string aNote);
  // Made on first use: most glyphs have no tag.
  TTagObject& TagObject();
  // The assigned OpenType class and ligature component count, the export options and whether the
  // components are placed by their anchors. A setter that changes the value marks the glyph's
  // properties changed; a new class or count also makes the layers' compatibility be recomputed.
  TGlyphOpenTypeType OTType() const { return fOTType; }
  void SetOTType(TGlyphOpenTypeType aValue);
  int32_t LigaCompCount() const { return fLigaCompCount; }
  void SetLigaCompCount(int32_t aValue);
  TGlyphExportOptions ExportOptions() const { return fExportOptions; }
  void SetExportOptions(TGlyphExportOptions aValue);
  bool AutoAttach() const { return fAutoAttach; }
  void SetAutoAttach(bool aValue);
  // AutoAttach with a main outline that has components.
  bool CanAutoAttach() const { return fAutoAttach && MainOutline().HasComposites(); }
  // The glyph's own metric expressions, LSB, RSB, AW, TSB, BSB, AH (the language of
  // TBasicExpression), which the sides of its layers whose target is etGlyph follow. Read only:
  // SetExpression trims blanks and controls from both ends and marks the glyph's properties changed
  // (also for the same text); ClearExpressions sets all six empty; the glyph's records assign them.
  TGlyphExpressions Expressions;
  void SetExpression(TExpressionDestination aSide, std::u16string_view aExpression);
  // SetExpression of "base()" for LSB and AW: the glyph takes those from its first member.
  void SetBaseExpressions();
  void ClearExpressions();
  // The glyph's SVG document (an 'SVG ' table document), empty when none. A new document marks the
  // glyph's properties changed; the stream readers assign it directly.
  const std::vector<uint8_t>& ColorSVGDocument() const { return fRare ? fRare->SVGDocument : NoDocument(); }
  void SetColorSVGDocument(std::vector<uint8_t> aDocument);

  // The glyph record of the project stream (little-endian unless said): Int32 record size and the
  // offsets of the layer and colour data; Int64 last change; name and note (big-endian UInt16 byte
  // length, UTF-16BE); the tag object; UInt16 class, ligature component count and export options;
  // Boolean auto attach; six expressions (Int32 count, UTF-16LE); the layers (project form); the
  // colour layers (Int32 count, then glyph index and palette entry index per layer); the SVG
  // document (big-endian UInt32 size and bytes). Offsets and sizes are checked against the stream
  // before the reader moves; a colour layer of a glyph or palette entry the font lacks is dropped.
  void SaveGlyphToStreamQS14(TStream& aStream);
  void LoadGlyphFromStreamQS14(TStream& aStream, uint32_t aVersion);

  // ---- classification (glyphclassification.cpp) ----
  // The class calculated for a glyph whose OTType is gotAuto, and its ligature component count. A
  // font with pending glyphs calculates the classes when the first of them is asked for (or before
  // what they are calculated from changes: see TFontContainer::InitOTTypeCalc), with the answers
  // the pass would have given when it was called.
  TGlyphOpenTypeType OTTypeCalc() const {
    if (fOTTypeCalcPending) [[unlikely]]
      SettleOTTypeCalc();
    return fOTTypeCalc;
  }
  void SetOTTypeCalc(TGlyphOpenTypeType aValue) {
    if (fOTTypeCalcPending) [[unlikely]]
      SettleOTTypeCalc();
    fOTTypeCalc = aValue;
  }
  int32_t LigaCompCountCalc = 0;
  TGlyphOpenTypeType OTTypeUsed() const { return fOTType == gotAuto ? OTTypeCalc() : fOTType; }
  // A ligature's component count (at least 1); 1 for every other class.
  int32_t LigaCompCountUsed() const;
  // LigaCompCountCalc := 0; with aRecalcOTType also OTTypeCalc from the first code point, else
  // from the glyph named without the suffixes or like the first ligature part, else a mark when the
  // unmapped glyph has mark anchors.
  void InitOTTypeCalc(bool aRecalcOTType);
  // The pass's part for a glyph whose class waits (TFontContainer::InitOTTypeCalc): the class as
  // InitOTTypeCalc(true) gives it, the ligature component count left as it is.
  void CalcWaitingOTType();
  // The class composite building uses: a set base, ligature or mark class, else the code point's,
  // else the first ligature part's glyph's.
  TGlyphOpenTypeType OTTypeComplex();
  // A composite's class and component count from its members' OTTypeComplex: base first member,
  // ligature with every further base member.
  void SetOTType2BasedOnCompositeMembers();
  bool IsMarkOrModifer();
  // aGlyph's class in use is a mark, or this glyph has mark anchors, or its preferred code point is
  // a nonspacing mark or a modifier symbol.
  bool GlyphIsMark(const TGlyphContainer& aGlyph);
  // The main outline's members' glyph names joined with "+".
  std::u16string ToFormula() const;
  // The script of the preferred code point, else the scripts of the ligature parts' glyphs
  // combined (4 for a part without one; 8 for mixed real scripts), else 4. Cached until the name
  // is written (SetName, also with the same name) or differs, or the code points change.
  uint32_t GetScript();
  // The preferred code point's script is aScript, or it lies in a range of marks and letters that
  // script shares (combining diacritics for Latin, Cyrillic and Greek; a script's own block).
  bool UsedWithScript(uint32_t aScript);

  // ---- transfer records and older project blocks (glyphtransfer.cpp) ----
  // The glyph transfer record that copies a glyph between fonts (little-endian): Int32 size and
  // eight section offsets (name, note, type, auto attach, expressions, code points, colour layers,
  // SVG document), the name, the note with the tag and export options, the class byte and UInt16
  // ligature count, auto attach, six expressions, the code points (Int32 count and values), the
  // colour layers by name and the SVG block. The reader checks every offset and count against the
  // record, reads all of it, then takes the sections aGlyphPropertyFlags selects (the name made
  // unique in this font) and maps the code points as aCharacterPropertyFlag says; a record that
  // fails to read changes nothing.
  void SaveGlyphDataToStream(TStream& aStream);
  void LoadGlyphDataFromStream(TStream& aStream, TGlyphPropertyFlags aGlyphPropertyFlags,
                               TMetricsPropertyFlags aMetricsPropertyFlags, TCharacterPropertyFlag aCharacterPropertyFlag);
  // The older project generation (big-endian): the glyph's properties (name; Int32 tag, n > 0 the
  // tag index n - 1; [v > 1] Int32 class and ligature count; [v > 2] Int32BE LSB and AW, TSB and AH
  // of the default layer; [v > 3] UInt16BE export options; [v > 4] auto attach; [v > 5] the LSB,
  // RSB and AW expressions, whose sides then follow the glyph's expression), and the default
  // layer's outline ([v < 2] followed by Int32BE LSB and AW). Fields are checked against the
  // stream before they are read.
  void LoadPropertiesFromStreamQS13(TStream& aStream, uint32_t aVersion);
  void LoadGlyphOutlineFromProjectStreamQS13(TStream& aStream, uint32_t aVersion);
  // A copy of aSource (of this or another font with the same masters): last change, name, note,
  // tag, class, ligature count, export options, auto attach, expressions, the layers (through their
  // project form), the colour layers by glyph index in this font (EListError outside it) and the
  // SVG document (appended).
  void Assign(TGlyphContainer& aSource);
  // The layer transfer record: two Int32 offsets (layer data, anchor data), the layer block of the
  // glyph at aBaseLayer (its layer there, or one generated for it), then the anchors (none are
  // written without a layout model). The reader takes the block into the layer of aMaster, made
  // when missing (see TGlyphLayers::LoadFromUniversalStream for the flags).
  void SaveInstanceToUniversalStream(TStream& aStream, const TBaseLayer& aBaseLayer);
  void LoadInstanceFromUniversalStream(TStream& aStream, TFontMaster& aMaster, bool aSameFont, double aScale,
                                       TGlyphPropertyFlags aGlyphPropertyFlags, TMetricsPropertyFlags aMetricsPropertyFlags);
  // Colour layers by index (Int32 count, glyph index and palette entry per layer; entries of
  // glyphs or palette entries the font lacks are dropped) and by name (UInt16BE count, per layer
  // the glyph name as UTF-16BE with its byte length and a UInt32BE palette entry; a name the font
  // lacks drops the layer, a bad entry becomes 0).
  void SaveColorDataToStream(TStream& aStream) const;
  void LoadColorDataFromStream(TStream& aStream);
  void SaveColorDataToStreamCB(TStream& aStream) const;
  void LoadColorDataFromStreamCB(TStream& aStream);
  // The SVG block: UInt32BE size, then the document (a size past the stream raises).
  void ColorSVGDocumentToStreamEx(TStream& aStream) const;
  void ColorSVGDocumentFromStreamEx(TStream& aStream);
  // The document := the next aSize bytes of the stream (none for a size of 0 or less; EReadError
  // when the stream holds fewer, the document then unchanged).
  void ColorSVGDocumentFromStream(TStream& aStream, int32_t aSize);

  // ---- colour ----
  // The SVG document becomes the colour layers as path elements in an svg element (y flipped),
  // filled, or stroked round aStrokeWidth wide with aSingleLine, in the colours of palette
  // aColorPaletteIndex ("currentColor" for the foreground; with aIncludeCPAL as CSS variables
  // "--colorN" falling back to the colour); lines end with CR LF. Without colour layers the
  // document is empty. A palette or entry index outside its list raises EListError.
  void ConvertCOLRtoSVG(bool aIncludeCPAL, bool aSingleLine, int32_t aStrokeWidth, int32_t aColorPaletteIndex);
  // Most glyphs have no colour layers: their list is made when first asked for through a mutable
  // glyph; a const glyph without one shows an empty list.
  TColorGlyphs& ColorGlyphs();
  const TColorGlyphs& ColorGlyphs() const;
  // Colour layers or an SVG document.
  bool HasColor() const { return ColorGlyphs().Count() > 0 || !ColorSVGDocument().empty(); }
  // The colour layers and the SVG document emptied.
  void ClearColor();
  // The selected anchors, shared by all layers; made when first asked for. Each change of it calls
  // AnchorSelectionChanged.
  TAnchorSelection& AnchorSelection() {
    std::unique_ptr<TAnchorSelection>& selection = Rare().AnchorSelection;
    if (!selection) {
      selection = std::make_unique<TAnchorSelection>();
      selection->OnNotify = [this] { AnchorSelectionChanged(); };
    }
    return *selection;
  }
  // Some colour layer paints with that palette entry.
  bool UsesColor(int32_t aIndex) const;
  void ClearColorGlyphs();
  // Drops the colour layers whose glyph is pending deletion, last first.
  void RemoveDeletedGlyphsFromColor();
  // gdmColorIfAvailable as the glyph can draw: its colour layers, else its SVG document, else
  // monochrome; other modes as they are.
  TGlyphDrawMode ModeNormalized(TGlyphDrawMode aMode) const;

 private:
  // The sorts by sort names are the only writers of the sort name.
  friend class TFontContainer;
  friend class TGlyphContainerList;
  void SetSortName(std::u16string aSortName) {
    if (!aSortName.empty()) Rare().SortName = std::move(aSortName);
    else if (fRare) fRare->SortName = std::u16string();
  }
  // The tag, or no tag for a glyph without one.
  const TTagObject& TagOrNone() const {
    static const TTagObject kNone(nullptr);
    const TTagObject* tag = TagIfAny();
    return tag ? *tag : kNone;
  }
  // What a glyph without a sort name or an SVG document shows.
  static const std::u16string& NoText() {
    static const std::u16string kNone;
    return kNone;
  }
  static const std::vector<uint8_t>& NoDocument() {
    static const std::vector<uint8_t> kNone;
    return kNone;
  }
  // The SVG document to write to, made when missing.
  std::vector<uint8_t>& SVGDocumentToWrite() { return Rare().SVGDocument; }
  // Sets the SVG document (an empty one leaves none).
  void SetSVGDocumentBytes(std::vector<uint8_t> aDocument) {
    if (!aDocument.empty()) SVGDocumentToWrite() = std::move(aDocument);
    else if (fRare) fRare->SVGDocument = std::vector<uint8_t>();
  }

  // The font calculates the waiting classes (the glyph's among them).
  void SettleOTTypeCalc() const;
  friend class TFontContainer;
  TGlyphOpenTypeType fOTTypeCalc = gotUnassigned;
  bool fOTTypeCalcPending = false;  // the class waits for the font's deferred pass
  // A font holds its glyphs by the thousand: the small fields share their words.
  TFontContainer* fFontContainer;
  int32_t fIndex;
  TGlyphOpenTypeType fOTType = gotAuto;
  bool fHasValidationIssues = false;
  bool fAutoAttach = false;
  bool fNameChanged = false;
  TCharacterSelection fCodepoints;
  int32_t fGlyphReorderIndex = 0;
  int32_t fReferenceCounter = 0;
  int32_t fLigaCompCount = 2;
  TGlyphExportOptions fExportOptions{eoAll};
  int32_t fFallbackCodePoint = 0;
  void ReadIfPending() const {
    if (fPendingIndex >= 0) ReadPending();
  }
  void ReadPending() const;
  void InitCallbacks();

  int32_t fPendingIndex = -1;
  // The layer list, made when first asked for: a glyph still pending (or never given a layer)
  // holds none, and a font loaded read-only keeps most of its glyphs so.
  mutable std::unique_ptr<TGlyphLayers> fLayers;
  TGlyphLayers& OwnLayers() const {
    if (!fLayers) [[unlikely]]
      fLayers = std::make_unique<TGlyphLayers>(const_cast<TGlyphContainer*>(this));
    return *fLayers;
  }
  // GetScript's answer and the name it was computed from, made by its first call (the code points'
  // changed mark tells whether they changed since).
  struct TScriptCache {
    uint32_t Script = 0;
    std::u16string Name;
  };
  // What most glyphs have none of, made when the first of it is set: the note, the sort name, the
  // SVG document (empty: none), the anchor selection, GetScript's cache, the colour layers, the tag
  // (null: none) and the time of the last change (0: none). A font loads its glyphs by the
  // thousand: what they lack costs each of them no room of its own.
  struct TRareParts {
    std::u16string Note, SortName;
    std::vector<uint8_t> SVGDocument;
    std::unique_ptr<TAnchorSelection> AnchorSelection;
    std::unique_ptr<TScriptCache> Script;
    std::unique_ptr<TColorGlyphs> ColorGlyphs;
    std::unique_ptr<TTagObject> TagObject;
    double LastChange = 0;
  };
  std::unique_ptr<TRareParts> fRare;
  TRareParts& Rare() {
    if (!fRare) fRare = std::make_unique<TRareParts>();
    return *fRare;
  }
  TColorGlyphs* ColorGlyphsIfAny() const { return fRare ? fRare->ColorGlyphs.get() : nullptr; }
  TTagObject* TagIfAny() const { return fRare ? fRare->TagObject.get() : nullptr; }
};

// Marks a glyph as being loaded (gsLoading) while it lives, unless the glyph already was: changes
// made meanwhile are part of loading and report nothing.
class TLoadingGlyph {
 public:
  explicit TLoadingGlyph(TGlyphContainer& aGlyph) : fGlyph(aGlyph), fWasLoading(aGlyph.Has(gsLoading)) {
    aGlyph.DoStateChange({gsLoading}, {});
  }
  ~TLoadingGlyph() {
    if (!fWasLoading) fGlyph.DoStateChange({}, {gsLoading});
  }
  TLoadingGlyph(const TLoadingGlyph&) = delete;
  TLoadingGlyph& operator=(const TLoadingGlyph&) = delete;

 private:
  TGlyphContainer& fGlyph;
  bool fWasLoading;
};

}  // namespace vm::fe
