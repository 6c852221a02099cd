#pragma once
// The whole font in memory. This first form holds the glyph list with the glyphs' TrueType
// outlines (reading and writing 'glyf'/'loca', resolving composite references by index), the
// update bracket with its change flags, and the events it sends to listeners.
//
// Update bracket: changes happen between BeginUpdate and EndUpdate; only the outermost EndUpdate
// acts. It takes the glyphs marked gsDeletePending out of the list (last first), renumbers the
// glyphs, and when asked dispatches in this order: glyphs deleted, font changed (the change flags
// as TFontChangeStates), glyphs inserted, glyphs changed, glyph properties changed, outline
// selection changed, selection sync; then it resets every glyph's transient states (also when a
// listener raises). Before the reports, deletions, layout, encoding and validation changes and
// changed glyphs update the usage flags, and deletions, layout changes and changed outlines,
// properties or anchors run ProcessAutoAttach. A glyph counts as changed when one of its layers
// changed (their combined states), when its anchors changed, or when a glyph it uses as a
// component changed (a composite follows its members); a new glyph is only inserted; the outline
// selection list takes the glyphs whose layer selection or anchor selection changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <unordered_map>

#include "fontengine/container/characterlist.h"
#include "fontengine/container/containerfeatures.h"
#include "fontengine/container/containerlists.h"
#include "fontengine/container/fonteventmanager.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlists.h"
#include "fontengine/core/fontglobalmetrics.h"
#include "fontengine/core/tagsettings.h"
#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/variations/vardatatypes.h"
#include "fontengine/variations/variationbase.h"

namespace vm::fe {

struct TCFFCIDKeying;

// What reading the outlines of a font found wrong, glyph by glyph; the other glyphs stay readable.
struct TGlyfLoadReport {
  struct TItem {
    int32_t GlyphIndex = 0;
    std::string Message;
  };
  std::vector<TItem> Items;
};

// What to do with the components of the font's glyphs.
enum TComponentAction : uint8_t {
  comNoChange, comDecomposeAll, comDecomposeScaled, comDecomposeOverlapping, comDecomposeOverScal
};

// What holds the glyphs a font has not read yet (an import that decodes its glyphs on first use):
// ReadGlyph gives a pending glyph its layers, and the glyphs it needs theirs, as the import would
// have given them, and leaves them no longer pending.
class TPendingGlyphSource {
 public:
  virtual ~TPendingGlyphSource() = default;
  virtual void ReadGlyph(TFontContainer& aFont, TGlyphContainer& aGlyph) = 0;
  // The bytes the source keeps for the glyphs still to read.
  virtual size_t HeldBytes() const = 0;
  // Calls aVisit with the index of every glyph the main outline of entry aSourceIndex uses as a
  // component, without reading it.
  virtual void ForEachComponent(int32_t aSourceIndex, const std::function<void(int32_t)>& aVisit) const = 0;
  // A pending glyph's advance width and horizontal offset at its main layer exactly as reading it
  // will leave them, without reading it; nothing where the source cannot be sure.
  struct THorizontalMetrics {
    int32_t AdvanceWidth = 0;
    double HorizontalOffset = 0;
    bool operator==(const THorizontalMetrics&) const = default;
  };
  virtual std::optional<THorizontalMetrics> PendingMetrics(const TFontContainer& aFont, const TGlyphContainer& aGlyph) const {
    (void)aFont, (void)aGlyph;
    return std::nullopt;
  }
};

class TFontContainer {
 public:
  TFontContainer();
  TFontContainer(const TFontContainer&) = delete;
  TFontContainer& operator=(const TFontContainer&) = delete;

  // A process-wide counter, not a time.
  uint32_t FontId() const { return fFontId; }
  int32_t GlyphCount() const { return static_cast<int32_t>(fGlyphs.size()); }
  bool ValidGlyphIndex(int32_t aIndex) const { return aIndex >= 0 && aIndex < GlyphCount(); }
  // Raises EListError outside the list.
  TGlyphContainer& Glyph(int32_t aIndex) const;
  // Appends a glyph: its index is set directly and nothing is sent. Inside an update it is new
  // (reported as inserted).
  TGlyphContainer& AddGlyph(std::u16string aName = {});
  // Inserts a glyph at aIndex (0 .. count); inside the list the indexes change, reported at once
  // (font changed, fsIndexes) when no update runs. Raises EListError outside the range.
  TGlyphContainer& InsertGlyph(int32_t aIndex);
  // Moves a glyph; the indexes are renumbered at the next UpdateIndexes.
  void MoveGlyph(int32_t aCurIndex, int32_t aNewIndex);
  void UpdateIndexes();
  void ClearGlyphs() {
    fCharacters.Clear();
    fGlyphs.clear();
  }
  // Empties the features, the palettes, the character mapping, the variation sequences, gasp
  // ranges, hinting and unknown tables, the glyph list, the named instances, style attributes and
  // variable-font definitions and the axes, resets the tags, and leaves one fresh default master,
  // which ImportMaster takes for the master a font without masters gets. The global metrics stay.
  void ClearAll();
  // Empties only the features, the palettes, the character mapping and the variation sequences.
  void Empty();
  // A new minimal font, announced to the listeners: ".notdef" with the missing-glyph box and
  // "space" (advance 550) mapped to U+0020 and U+00A0 (a symbol font: U+F020 only, and the symbol
  // code page), 2048 units per em, revision 1.0, dated now, vendor "VM  ", one gasp range (and the
  // default master's gsp0 0xFFFF), the family "New Font", and a selected default instance with the
  // typographic subfamily "Regular" and the text or symbol PANOSE.
  void Init(bool aIsSymbol, int32_t aFontEmbedding);
  bool IsSymbol() const { return fIsSymbol; }
  // A change converts the character mapping into the symbol area U+F000..U+F0FF (through the ANSI
  // code page) or back; characters without a counterpart go to the update's deleted characters,
  // duplicates that arise are freed (the first of a code point stays). Run inside an update.
  void SetIsSymbol(bool aIsSymbol);
  // IsSymbol set, then every named instance classified for its kind (SetSymbolClassification or
  // SetTextClassification) and the Unicode and code-page ranges recalculated (AutoCalcCharRanges).
  void ConvertToSymbolEx();
  void ConvertToUnicodeEx();
  // Every named instance: the PANOSE 05 00 01 00 01 00 00 00 00 00 and family class 0x0C00 of a
  // symbol font, or the PANOSE 02 00 .. 00 and family class 0 of a text font.
  void SetSymbolClassification();
  void SetTextClassification();
  // Removes the references to glyphs marked for deletion from the character mapping, the features
  // and the variation sequences.
  void DeleteMarkedGlyphs();

  TGlobalMetrics& GlobalMetrics() { return fGlobalMetrics; }
  // The design space: the axes and the masters over them (a new container has its default master),
  // and the tag definitions that glyphs and layers refer to.
  TVariationAxes& VariationAxes() { return fVariationAxes; }
  TFontMasters& FontMasters() { return fFontMasters; }
  TTagSettings& TagSettings() { return fTagSettings; }
  TVarInstances& VarInstances() { return fVarInstances; }
  TStyleAttributes& StyleAttributes() { return fStyleAttributes; }
  TVFVariableFonts& VariableFonts() { return fVariableFonts; }
  // The current layer: a master, or a location of its own. A new container stands on its default
  // master; operations that free masters leave it on the default.
  TBaseLayerInstance& LayerInstance() { return fLayerInstance; }
  const TBaseLayerInstance& LayerInstance() const { return fLayerInstance; }
  // The font's item variation store.
  TItemVariationStore& ItemVariationStore() { return fItemVariationStore; }
  // The font carries vertical metrics (kept by Assign and the project stream).
  bool IncludesVertical() const { return fIncludesVertical; }
  void SetIncludesVertical(bool aIncludes) { fIncludesVertical = aIncludes; }
  TPalettesList& Palettes() { return fPalettes; }
  IContainerFeatureSet& FeatureSet() { return *fFeatureSet; }
  // Attaches the layout features; a null set gives back the empty one. A layout block kept from a
  // project stream is loaded into the new features (what that raises passes on; the features are
  // attached all the same, as they were given).
  void SetFeatureSet(std::unique_ptr<IContainerFeatureSet> aFeatureSet);

  TUniVarSequences& UniVarSequences() { return fUniVarSequences; }
  TGaspRanges& GaspRanges() { return fGaspRanges; }
  TUnknownTables& UnknownTables() { return fUnknownTables; }
  THintingTables& HintingTables() { return fHintingTables; }
  // The CID keying of the CID-keyed CFF font the glyphs were read from (its ROS, Font DICTs and
  // the Font DICT of each CID), for a CFF table written from the font; none for other fonts.
  // Emptied by ClearAll, kept by Assign.
  const std::shared_ptr<const TCFFCIDKeying>& CIDKeying() const { return fCIDKeying; }
  void SetCIDKeying(std::shared_ptr<const TCFFCIDKeying> aKeying) { fCIDKeying = std::move(aKeying); }

  // ---- character mapping and lookup ----
  TCharacterList& Characters() { return fCharacters; }
  // Maps aCodepoint to the glyph at aGlyphIndex (EListError outside the glyph list); the same code
  // point may be mapped twice until duplicates are removed.
  void AddCharacter(int32_t aCodepoint, int32_t aGlyphIndex);
  void AddCharacters(const std::vector<int32_t>& aCodepoints, int32_t aGlyphIndex);
  // (code point, glyph index) pairs, as AddCharacter each in turn would add them, in one sort.
  void AddCharacters(std::span<const std::pair<int32_t, int32_t>> aMappings);
  TCharacterContainer* CharacterByCodepoint(int32_t aCodepoint);
  // Removes every mapping of aGlyph.
  void DeleteByGlyph(TGlyphContainer& aGlyph);
  // Every mapped code point of the list is unmapped into the update's deleted characters (inside
  // an update only).
  void DeleteCharactersByCodepoint(const std::vector<int32_t>& aCodepoints);
  struct TCharRangeInfo {
    int32_t CountDefined = 0, CountUndefined = 0;
  };
  using TCharacterRange = std::vector<TCharacterContainer*>;
  // The mapping records from aCodepointStart (at least 32: controls are never counted) to
  // aCodepointEnd, counted as defined or undefined and appended to aCharacterRange when given; a
  // symbol font counts nothing.
  TCharRangeInfo GetCharacterRangeEx(int32_t aCodepointStart, int32_t aCodepointEnd,
                                     TCharacterRange* aCharacterRange = nullptr);
  int32_t GetCharacterRange(int32_t aCodepointStart, int32_t aCodepointEnd, TCharacterRange* aCharacterRange) {
    return GetCharacterRangeEx(aCodepointStart, aCodepointEnd, aCharacterRange).CountDefined;
  }
  // The first and last mapped code points whose glyph is not glyph 0, with those glyphs' indexes
  // (0, 0, -1, -1 without any).
  void GetMinMaxIndexValues(int32_t& aFirstIndex, int32_t& aLastIndex, int32_t& aFirstCharIndexIndex,
                            int32_t& aLastCharIndexIndex);
  bool GlyphByCodepoint(int32_t aCodepoint, TGlyphContainer*& aGlyph);
  int32_t GlyphIndexByCodepoint(int32_t aCodepoint);
  // The name trimmed of blanks and controls; the first glyph of that name other than aCurrentGlyph.
  bool GlyphByNameEx(std::u16string_view aName, const TGlyphContainer* aCurrentGlyph, TGlyphContainer*& aGlyph);
  bool GlyphByName(std::u16string_view aName, TGlyphContainer*& aGlyph) { return GlyphByNameEx(aName, nullptr, aGlyph); }
  // The first glyph whose name is aGlyph's (aGlyph itself when none before it has the name), as
  // GlyphByName(aGlyph.Name) finds it for a name without blanks or controls at its ends; inside a
  // fast search the snapshot tells it without looking the name up.
  TGlyphContainer* FirstGlyphNamedAs(TGlyphContainer& aGlyph);
  int32_t GlyphIndexByName(std::u16string_view aName);
  // Inside the bracket names are looked up in a snapshot of the glyph names.
  void BeginFastGlyphNameSearch();
  void EndFastGlyphNameSearch();
  // A glyph name, or a code point as a glyph name, decimal, "$"/"0x" hexadecimal, "uniXXXX" or
  // "uXXXX".."uXXXXXX"; the glyph of that name or mapped to that code point.
  bool GlyphFromDefinition(std::u16string_view aText, TGlyphContainer*& aGlyph);

  // ---- update bracket and events ----
  void BeginUpdate();
  void EndUpdate(bool aDispatch);
  // From the outermost BeginUpdate until its EndUpdate has finished, its reports included.
  bool IsUpdating() const { return fIsUpdating; }
  void AddListener(IFontContainerEventListener* aListener) { fEvents.AddListener(aListener); }
  void RemoveListener(IFontContainerEventListener* aListener) { fEvents.RemoveListener(aListener); }
  TFontContainerEventManager& Events() { return fEvents; }
  void FontOptionsChanged() { fHaveOptionsChanged = true; }
  void FontSettingsChanged() { fHaveSettingsChanged = true; }
  void EncodingChanged() { fHaveEncodingChanged = true; }
  void AnchorsChanged() { fHaveOpenTypeFeaturesChanged = true; }
  void OpenTypeFeaturesChanged();
  // Axes or masters changed (flagged for the next dispatch), or masters moved (no flag): the
  // interpolations are invalidated and the used axes' ranges and defaults recomputed from the
  // masters; changed masters also put the current layer back on the default master.
  void AxesChanged();
  void MastersChanged();
  void MastersLocationChanged();
  void ForceSyncSelection() { fHaveGlyphSelectionChanged = true; }
  // Run by the dispatch at the end of an update when glyphs were deleted, the layout changed or a
  // glyph's outline, properties or anchors changed: every glyph enters gsChanging (and leaves
  // gsAutoAttachProcessed and gsProcessedLinkedMetrics), then, inside a fast-name-search bracket,
  // every glyph whose components are placed automatically is handed to OnPositionGlyphMembers in
  // glyph order (the placement itself lives above the container, which installs nothing there);
  // then, with AutoUpdateLinkedMetrics and in the same bracket, the linked-metrics pass runs.
  void ProcessAutoAttach();
  // Rounds over the glyphs in list order until one processes none: a glyph in gsChanging whose
  // dependencies are not changing itself updates its linked metrics (with its member changes) and
  // is marked changed. A glyph waits for the glyphs it uses as components; a glyph whose
  // expressions name other glyphs brings their linked metrics up to date first (see
  // TOutlineMetrics::ExpressionCallback), so expressions are evaluated after the ones they read.
  // Glyphs in a cycle of components stay changing.
  void ProcessLinkedMetrics();
  std::function<void(TGlyphContainer&)> OnPositionGlyphMembers;
  // Flagged for the next dispatch; no glyph has validation issues any more.
  void ClearValidationIssues();
  // The caret offset and the italic angle (degrees, within -60..60) at a layer: the metrics there,
  // or the user value of a used "slnt" axis. The reverse-slanted boxes take the angle out.
  TSlantData SlantData(const TBaseLayer& aLayer) const;
  double ItalicAngle(const TBaseLayer& aLayer) const { return SlantData(aLayer).SlantAngle; }
  // At the default master (0 without one).
  double ItalicAngle() const;

  // ---- font-wide passes over the glyphs (fontcontaineroperations.cpp) ----
  // Connects every composite member to the glyph its stored index names, then breaks recursive
  // references in every layer, then ends every glyph's loading.
  void InitCompositeConnections();
  // Every glyph's reorder index := its index + 1008197300.
  void InitGlyphReordering();
  // Every glyph leaves aFlags; an empty set clears all flags.
  void ClearFlags(TGlyphContainerFlags aFlags);
  void ClearReferences();
  // Some glyph's layers use the glyph as a component.
  bool HasDependancy(int32_t aGlyphIndex) const;
  // The default-master layers that use the glyph are decomposed; other layers stay.
  void DecomposeCompositesThatUseGlyph(int32_t aGlyphIndex);
  // In every main outline, the components placing aMember move by aDiffX.
  void MoveCompositeMembers(const TGlyphContainer* aMember, double aDiffX);
  // Decomposes the layers of every glyph that the action names (all, scaled or overlapping
  // components, or both of the latter).
  void ProcessComponentAction(TComponentAction aComponentAction);
  // The boxes of every outline of every layer are measured again.
  void ItalicAngleChanged();
  // Every glyph's default layer moves to the LSB an older project stored (TOutlineMetrics::FixLSB).
  void FixLSB();
  // Every glyph's TGlyphContainer::SetUseMetricsExpressions, TGlyphContainer::UpdateUseMyMetrics.
  void SetUseMetricsExpressions();
  void UpdateUseMyMetrics();
  // A glyph without ink gets, per master, the missing-glyph box sized by the master's cap height.
  void ForceNotdefOutline(TGlyphContainer& aGlyph);
  void AdjustKerningPairs(int32_t, double, double) {}
  // Reorders the glyph list in one of the six orders (glyphsortorders.h); the new positions become
  // the glyphs' indexes, announced when the update closes.
  void SortGlyphs(TGlyphSortBy aSortBy);
  void CalcCombinedStates();
  // One glyph operation applied to every glyph in list order:
  //  - ClearAnchorSelections: the glyph's anchor selection is emptied;
  //  - ConvertVariableComposites: a glyph whose masters differ in a component's transform (an
  //    interpolation issue of the component matrix) has its composites decomposed in every layer;
  //  - DecomposeHybrids: every layer holding both paths and components is decomposed;
  //  - DeleteOpenContours: every layer's open contours go;
  //  - FlattenComponents: every layer with components nested two deep or more gets them flattened;
  //  - ForceCubicBezierCurves: every layer is decomposed, its curves made cubic (the layers kept
  //    compatible, tolerance 0.5) and its single-point contours deleted;
  //  - ForceQuadraticBezierCurves: every layer's curves made quadratic, likewise;
  //  - ForceSupportedComponents: every layer's components that 'glyf' cannot hold are decomposed,
  //    and a layer that changed loses its hinting;
  //  - InvalidateValidationIssues: every layer's outline issues are found again when next asked;
  //  - ProcessElementsOutOfBounds: every layer's elements beyond the coordinate range are dealt
  //    with (see TOutlineElements::ProcessElementsOutOfBounds).
  // The operations that change outlines drop the glyph's interpolated instances.
  void ClearAnchorSelections();
  void ConvertVariableComposites();
  void DecomposeHybrids();
  void DeleteOpenContours();
  void FlattenComponents();
  void ForceCubicBezierCurves();
  void ForceQuadraticBezierCurves();
  void ForceSupportedComponents();
  void InvalidateValidationIssues();
  void ProcessElementsOutOfBounds();
  // The main outline of every glyph strokes its open paths singly; every layer of every glyph
  // doubly.
  void PerformSingleStroke();
  void PerformDoubleStroke();

  // ---- variable-font subsets (variablefontsubset.cpp) ----
  // The design space cut to the subsets of a variable-font definition (an axis without a subset,
  // or a discrete one without a value, is pinned at its default); the dummy instance takes the
  // definition's name. A subset that leaves no master, or whose range lies outside an axis's,
  // raises FontException "No masters found in subset %s" and changes nothing.
  void SubSet(const TVFVariableFont& aVariableFont);
  // The common core, with user-space limits per used axis (location order). False, with nothing
  // changed, when no master would remain or a range lies outside its axis's (or its default
  // outside the range). Pinning a discrete axis where no master stands raises "No default master
  // defined at location (%s) for variable font with discrete axis.", also before any change.
  bool LimitDesignSpace(const TVarCoordinates& aUserMin, const TVarCoordinates& aUserDefault,
                        const TVarCoordinates& aUserMax);
  // Named instances, feature variations and STAT records cut to the axes' current ranges.
  void TruncateVariableFont();
  // Static at the default location: one master, the first instance at it, STAT at its point.
  void RemoveVar();
  // Every used axis's minimum, maximum and default from its value maps, the masters and the
  // feature-variation conditions; the masters' tuples recomputed.
  void UpdateAxesValues();
  // A master and every glyph's layer at it.
  void DeleteFontMaster(int32_t aIndex);

  // ---- maintenance ----
  // Cuts the list to aCount glyphs, then appends aCount new glyphs numbered from 0 (on an empty
  // container: exactly aCount glyphs 0 .. aCount - 1); the indexes are clean afterwards. Inside an
  // update the new glyphs are marked new, so that the update reports them inserted.
  void SetGlyphCount(int32_t aCount);
  // ---- glyphs read on first use ----
  // Replaces the glyphs with aCount pending glyphs, numbered from 0, each the entry of its own
  // index in the pending glyph source (see TGlyphContainer::TPending); inside an update they are
  // marked new, as SetGlyphCount marks them.
  void SetPendingGlyphCount(int32_t aCount);
  // The source the pending glyphs are read from; it lives until every glyph is read or the font is
  // cleared. A pending glyph read without a source becomes an empty glyph.
  void SetPendingGlyphSource(std::unique_ptr<TPendingGlyphSource> aSource);
  TPendingGlyphSource* PendingGlyphSource() const { return fPendingGlyphs.get(); }
  // Reads a pending glyph (TGlyphContainer::Layers does on first use).
  void ReadPendingGlyph(TGlyphContainer& aGlyph);
  // A pending glyph's advance and horizontal offset as the source tells them before the read
  // (TPendingGlyphSource::PendingMetrics); nothing for a glyph read or without a source to tell.
  std::optional<TPendingGlyphSource::THorizontalMetrics> PendingGlyphMetrics(const TGlyphContainer& aGlyph) const {
    if (!aGlyph.IsPending() || !fPendingGlyphs) return std::nullopt;
    return fPendingGlyphs->PendingMetrics(*this, aGlyph);
  }
  // Reads every pending glyph and lets the source go. The first update of the font does this
  // before it begins, so that edits never meet a pending glyph.
  void ReadAllPendingGlyphs();
  int32_t PendingGlyphCount() const;
  bool ValidGlyphId(int32_t aGlyphIndex) const { return ValidGlyphIndex(aGlyphIndex); }
  // Glyphs pending deletion move to the end (last first), the undo marks go, the references to the
  // pending glyphs are removed and the indexes renumbered.
  void DataForUndoStored();
  // Marks for deletion every glyph that has no layer at aLayer and is no component of one that
  // has, inside an update that ends without dispatching.
  void RemoveGlyphsWithoutLayer(const TBaseLayer& aLayer);
  // Unmaps the character and keeps it in the update's deleted characters until the update ends.
  void RemoveCharacter(TCharacterContainer& aCharacter);
  // The layout features prepare for the deletion of the glyphs pending deletion.
  void PrepareForGlyphDeletion() { fFeatureSet->PrepareForGlyphDeletion(); }
  int32_t DeletedCharacterCount() const { return static_cast<int32_t>(fDeletedCharacters.size()); }
  void RemoveAllGlyphOutlines();
  void RemoveDeletedGlyphsFromColor();
  void ResetAllGlyphStates();
  // The glyphs' automatic classes are calculated (with aRecalcOTType) and the layout features mark
  // the glyphs they use, then the member flags are set anew.
  void UpdateUsageFlags(bool aRecalcOTType);
  // gfIsCompositeGlyphMember, gfIsColorGlyphMember and gfUVS recomputed for every glyph.
  void UpdateGlyphMemberFlags();
  // ---- colour palettes, colour layers and draw options ----
  // A palette of the 19 default colours appended.
  void AddDefaultPalette();
  // The default palette when there is none, then the selection reset: palette 0 and its entry
  // nearest opaque blue (EListError without palettes).
  void InitPalette();
  void ResetColorSelection();
  TFontPalette& InsertPalette(int32_t aIndex);
  void DeletePalette(int32_t aIndex);
  // A colour inserted into (deleted from) every palette at aIndex; the colour layers keep naming
  // the same colours (a layer of the deleted entry then names the colour after it); the foreground
  // index stays.
  void InsertPaletteColor(int32_t aIndex, TAlphaColor aColor);
  void DeletePaletteColor(int32_t aIndex);
  int32_t PaletteColorsCount() const { return fPalettes.Empty() ? 0 : fPalettes.First().Count(); }
  // Read: an index outside the palettes (entries of palette 0) becomes 0 first.
  int32_t ColorPaletteIndex();
  // A different value is stored in an update bracket and reported as a settings change.
  void SetColorPaletteIndex(int32_t aIndex);
  int32_t ColorPaletteEntryIndex();
  void SetColorPaletteEntryIndex(int32_t aIndex) { fColorPaletteEntryIndex = aIndex; }
  // A colour layer of glyph aGlyphIndex appended (EListError for a glyph index outside the list).
  void AddColorLayer(int32_t aBaseGlyphIndex, int32_t aGlyphIndex, int32_t aPaletteIndex);
  void ClearColorGlyphs();
  // Every glyph using the palette entry appended to aGlyphList in glyph order; true when the list
  // is not empty afterwards.
  bool ColorInUse(int32_t aColorIndex, TGlyphListEx& aGlyphList);
  // The palette entry of the first colour layer drawn with that glyph, else the entry of palette 0
  // nearest opaque blue (EListError without palettes or for a glyph index outside the list).
  int32_t GetBestColorIndex(int32_t aGlyphIndex);
  void InitOutlineDrawOptions(TOutlineDrawOptions& aOptions, int32_t aCurrentPPI, TGlyphDrawMode aGlyphDrawMode,
                              TGlyphOutlineMode aGlyphOutlineMode, bool aFilledOutline, bool aInEditor);
  static TGlyphOutlineMode OutlineMode(TOpenContours aOpenContours, int32_t aGlyphOutlineFillMode);

  // Every glyph without an SVG document gets its colour layers as one (stroke width units per em
  // div 32, the selected palette; see TGlyphContainer::ConvertCOLRtoSVG).
  void ConvertCOLRtoSVG(bool aIncludeCPAL, bool aSingleLine);
  // An entry of the first palette, or 0xFFFF (the text's foreground colour).
  bool ValidPaletteId(int32_t aPaletteIndex) const;
  // The font name trimmed, and for a static font whose default style is not "Regular" the trimmed
  // style after a blank; "Font" when that is empty.
  std::u16string DisplayName();
  // The PostScript-style file name of the font name and the default style ("Family-Style").
  std::u16string CalcFileName();
  // The font name and the default instance's full and PostScript names (default language) :=
  // aFontName.
  void SetFontTestName(const std::u16string& aFontName);
  // Every entry of every name list (ids 0-25) takes its text with the placeholders filled for the
  // default instance.
  void ReplaceNameVariables();
  // "%.4X;name" per character (list order) whose glyph has a name other than uniXXXX and whose code
  // point is 32 or above and outside U+E000..U+F8FF; the caller writes it where the user chose.
  std::string CodepointGlyphNamePairs();
  // Those lines written to a file (also when there are none); EWriteError when it cannot be.
  void StoreCodepointGlyphNamePairs(const std::filesystem::path& aFilename);

  // ---- calculated properties (calculatedproperties.cpp) ----
  // The maxima and minima of the glyphs' outlines and metrics at aLayer (counts, instructions,
  // advances, side bearings, extents from the point boxes), the first and last characters, the
  // break character, the average advance and the font box.
  TCalculatedProperties CalcCalculatedProperties(const TBaseLayer& aLayer);
  // The union of the point boxes of the glyphs with outlines at aLayer, with the glyphs that give
  // each side (all zero and -1 without any).
  TBoundingBoxInfo CalculateFontBoundingBox(const TBaseLayer& aLayer);

  // ---- derived metrics (calculatedmetrics.cpp) ----
  int32_t CalculateAvgCharWidth();
  // The union of the ink boxes of the glyphs with outlines (".notdef" aside), or only of those
  // mapped from U+0020..U+007F and U+00A0..U+00FF (a symbol font: all); zeros without any.
  TDoubleRect CalculateMetricsBoundingBoxAll(const TBaseLayer& aLayer);
  TDoubleRect CalculateMetricsBoundingBox(const TBaseLayer& aLayer);
  // The average top of the ink boxes of the capitals A-Z, or of the small letters without
  // ascenders; units per em x 0.7 without any.
  int32_t CalcCapHeightAverage(const TBaseLayer& aLayer);
  int32_t CalcxHeightAverage(const TBaseLayer& aLayer);
  // Every primary master's sub- and superscript sizes and offsets (from the figures and their
  // super- and subscript forms when the font has them), strikeout and underline metrics (from the
  // em dash and the low line when it has them). The x offsets follow the italic angle's tangent.
  void AutoCalcAdditionalMetrics();
  // Cap, x and base references from the glyphs "H", "h" or "x" with the layer's glyph's suffixes;
  // the Ex form falls back to the master's cap height and x-height when neither was found.
  TGlyphMetrics GetMetricsByGlyphName(TBaseGlyphLayer& aLayer);
  TGlyphMetrics GetMetricsByGlyphNameEx(TBaseGlyphLayer& aLayer);

  // ---- line metrics, suggested heights and gasp defaults (derivedmetrics.cpp) ----
  // In y upward coordinates: the descender and WinDescent are negative below the baseline (the
  // masters' WinDescent gets it negated).
  struct TLineMetrics {
    int32_t Ascender = 0, Descender = 0, LineGap = 0, WinAscent = 0, WinDescent = 0;
  };
  // From the ink of all glyphs and of the text glyphs over every master: the win metrics hold all
  // ink; the typographic ascender and descender the text's (all ink when the text spans less than
  // a tenth of an em), stretched to one em when shorter; the gap what the win metrics have beyond
  // them, at most a fifth of an em.
  TLineMetrics CalculateLineMetrics();
  // Every primary master takes the line metrics: typographic and win metrics, and the extended
  // ascender and descender (the win metrics) with no line gap.
  void PerformMetricsHorizontal();
  // Every primary master's cap height and x-height := the suggested ones there.
  void PerformMetricsCapx();
  // The ink top of the glyph of "H" ("x") at the layer; 0.7 (0.5) em without it or for a top of 0.
  int32_t SuggestedAdditionalMetricsCapHeight(const TBaseLayer& aLayer);
  int32_t SuggestedAdditionalMetricsxHeight(const TBaseLayer& aLayer);
  // The win height (1.2 times the vertical typographic width), or one em (1.2 em) where that is
  // below a tenth of an em.
  int32_t GetSafeLineHeight(const TVariationMetrics& aActiveMetrics) const;
  // aSize, or aUnitsPerEm where aSize is below a tenth of it.
  static int32_t SafeLineSize(int32_t aSize, int32_t aUnitsPerEm) { return 10LL * aSize >= aUnitsPerEm ? aSize : aUnitsPerEm; }
  int32_t GetSafeLineWidth(const TVariationMetrics& aActiveMetrics) const;
  // A font without gasp ranges gets the default ones (weight 400), and every primary master's gsp0
  // .. gsp9 their limits; a font with ranges stays as it is.
  void UpdateGasp();

  // ---- axis value records, master names and instance classes (axisvalues.cpp) ----
  // A format 1 record of the style attributes for (axis, value) with its default-language label;
  // null, adding nothing, for a value outside the axis (an unused axis takes any). Linked: format
  // 3 when the linked value is inside too. Range: format 2 with 16.16 fixed limits. Combi: format
  // 4 with a second pair, whose value is not checked.
  TStatAxisValue* AddAxisValue(TVariationAxis& aVariationAxis, double aValue, const std::u16string& aName, bool aElided);
  TStatAxisValue* AddAxisValueLinked(TVariationAxis& aVariationAxis, double aValue, double aLinkedValue,
                                     const std::u16string& aName, bool aElided);
  TStatAxisValue* AddAxisValueRange(TVariationAxis& aVariationAxis, int32_t aMin, double aValue, int32_t aMax,
                                    const std::u16string& aName, bool aElided);
  TStatAxisValue* AddAxisValueCombi(TVariationAxis& aVariationAxis1, double aValue1, TVariationAxis& aVariationAxis2,
                                    double aValue2, const std::u16string& aName, bool aElided);
  // Records taken from the included instances' style names: axis by axis (in STAT order), the
  // instances grouped by their value there give the leading words each group shares as its label;
  // those words leave the names, and an axis whose groups share no words is tried again after the
  // others. An unlabelled value is the elidable "Regular" ("Normal", "Roman", "Default").
  void GenerateAxisValuesFromInstances();
  // The built-in records of the registered axes the font varies along ("wght", "wdth", "opsz",
  // "ital", "CASL", "slnt", "FILL", "MONO", "WONK"), each only inside its axis.
  void GenerateDefaultAxisValues();
  // Every master without a name is named after the instance at its location, else from the axis
  // value records that cover it (style words or "tag=value" for the others); then the names are
  // made unique and the colours assigned.
  void ProcessFontMasters();
  // The weight class from the "wght" coordinate (halves to even), the width class from "wdth",
  // and for a Latin PANOSE family the PANOSE weight from the weight class.
  void UpdateAxisValues(TVarInstance& aVarInstance);

  // ---- the design space (designspace.cpp) ----
  // Some axis takes part in the variations.
  bool IsVariable() const;
  // A new axis at aIndex (appended for aIndex < 0); a used one (not aIsGlobal) gives every master
  // and named instance a coordinate at its location index.
  TVariationAxis& AddVariationAxis(int32_t aIndex, bool aIsGlobal);
  // EListError outside the list, before anything changes. The axis values on it go; a used axis's
  // coordinate leaves the masters and named instances, and its conditions the feature variations.
  // The caller reports it with AxesChanged, which drops the cached interpolations.
  void DeleteVariationAxis(int32_t aIndex);
  // EListError outside the list; a used axis's coordinate moves with it.
  void MoveVariationAxis(int32_t aIndexFrom, int32_t aIndexTo);
  // Every axis becomes global; no coordinate changes.
  void ForceGlobalAxes();
  // EListError outside the list; the master leaves every glyph's layers, the layout features and
  // the master list.
  void DeleteMaster(int32_t aIndex);
  // The layout features and every glyph get the master (glyph layers interpolated), which becomes
  // the default. The caller reports it with MastersChanged, which drops the cached interpolations.
  void ForceDefault(TFontMaster& aMaster);
  // Every layer but the default master's goes, from the layout features and the glyphs.
  void ForceSingleInstance();
  // A named instance at the axes' defaults.
  TVarInstance& AddVarInstance();
  void DeleteInstance(int32_t aIndex);
  // The named instances of every combination of the axis values, axis by axis in STAT order: each
  // single-axis value of an axis, else the combinations including it, else its default; the style
  // name from the values' labels (the elidable ones left out), else the elided fallback name, the
  // master's name there or "Regular"; OS/2 classes from "wght" and "wdth". Sorted by coordinates.
  void GenerateInstancesFromAxisValues(TVarInstances& aVarInstances);
  // A master's name; else the style name of the named instance at the layer's location, the name
  // of the master there, or the axes' description of it.
  std::u16string GetLayerName(const TBaseLayer& aLayer);
  // The masters' interpolated metrics and every glyph's instances and compatibility are dropped.
  void InvalidateVariations();
  // The layout's feature variation that applies at aLayer moves the characters of the glyphs its
  // single substitutions replace onto their substitutes (the font's characters as seen there).
  void ApplyVariations(const TBaseLayer& aLayer) { fFeatureSet->ApplyVariations(aLayer); }
  // A primary master of an italic font (angle not 0) takes as its caret offset half the difference
  // of the glyph's side bearings measured along the slant. All masters with the glyph of "I", when
  // the default master has no caret offset yet.
  void CalcCaretOffset(TFontMaster& aMaster, TGlyphContainer& aGlyph);
  void CalcCaretOffsets();
  // Another font's default master as a new master at aCoordinates (the default master when the font
  // has no master of its own, see HoldsStandInMaster), with its name, metrics and note, and its default named instance at aCoordinates; its
  // glyphs' layers go to the matching glyphs (ImportMasterData), or, into a font without glyphs
  // and with this one master, the source's glyphs, mapping and layout features themselves. The update bracket
  // ends without dispatching, also when a step raises; the new master stays.
  TFontMaster& ImportMaster(TFontContainer& aSource, const TVarCoordinates& aCoordinates);
  // Every source glyph's layer at aSrcMaster goes to this font's glyph of its preferred code point
  // (else of its name) as its layer of aDstMaster, unless that layer has an outline already; a tag
  // the target lacks comes as this font's tag of its colour.
  void ImportMasterData(TFontMaster& aDstMaster, TFontContainer& aSrcContainer, const TFontMaster& aSrcMaster);

  // ---- the project stream (projectstream.cpp) ----
  static constexpr int32_t kProjectStreamVersion = 20;
  // An 80-byte header (version 20, font id, symbol and vertical flags, the sections' offsets from
  // the header), then the axes, masters, named instances, style attributes, global metrics,
  // palettes, tags, glyph block, characters, layout features, variation sequences, gasp,
  // unknown and hinting tables, and the variable-font definitions when there are any.
  void SaveToProjectStreamEx(TStream& aStream);
  // Reads a project stream into a new container, which takes the stream's font id. Every offset
  // is checked against the stream before its section is read; a damaged, truncated or foreign
  // stream raises and nothing is returned, so the caller's container stays as it was. The older
  // streams' sections are read too: the naming block and the default master's note.
  static std::unique_ptr<TFontContainer> LoadFromProjectStreamEx(TStream& aStream);
  // After a project is read: the default master becomes the current layer and is selected, and so
  // is the named instance at its coordinates (else the first instance).
  void SelectDefaultLayer();
  // The older streams' naming block at aPosition (see projectnaming.h) into the default instance
  // (made at the axes' defaults when there is none), then FixFontNames.
  void LoadFontNamesFromStream(TStream& aStream, int64_t aPosition);

  // ---- project stream blocks (glyphrecords.cpp) ----
  static constexpr int32_t kGlyphBlockVersion = 10;
  // The glyph block: Int32 version (10), glyph count N, N again, N end offsets (relative to the
  // block, each just past a glyph record padded to an absolute multiple of 4), the records. The
  // reader checks the offsets against the stream before the glyph list changes, then replaces the
  // glyph list inside an update that sends nothing, and connects the composites.
  void SaveGlyphOutlinesToProjectStream(TStream& aStream);
  void LoadGlyphOutlinesFromStreamQS14(TStream& aStream);
  // The character block: big-endian count, then code point and glyph index per mapping in code
  // point order (mappings of one code point by glyph index). Loading empties the mapping first (the undo form adds to it); a glyph index
  // outside the glyph list raises EListError.
  void SaveCharactersToStream(TStream& aStream);
  void LoadChararactersFromStream(TStream& aStream);
  void LoadChararactersUndo(TStream& aStream);
  // The variation-sequence block (TUniVarSequences::SaveToStream writes it): loading empties the
  // sequences first (the undo form adds), and skips a sequence whose glyph index is outside.
  void LoadUVSFromStream(TStream& aStream);
  void LoadUVSUndo(TStream& aStream);

  // Replaces the glyph list by aNumGlyphs glyphs read from the 'loca' and 'glyf' tables
  // (aIndexToLocFormat from 'head': 0 short offsets, 1 long). A 'loca' table too short for the
  // glyphs raises FontException and leaves the container as it was; a bad entry gives its glyph a
  // warning (and the outline read up to the fault), the rest stays readable. Components are then
  // resolved: a member naming a missing glyph keeps its index and no glyph, with a warning.
  TGlyfLoadReport LoadTrueTypeOutlines(std::span<const uint8_t> aLoca, std::span<const uint8_t> aGlyf,
                                       int32_t aIndexToLocFormat, int32_t aNumGlyphs);
  // Takes advance widths and left side bearings from the 'hmtx' bytes (aNumberOfHMetrics from
  // 'hhea'; the glyphs past them share the last advance) and moves each outline so that its point
  // box starts at its side bearing. Entries the table does not hold leave their glyphs as they are.
  void InitHmtxMetrics(std::span<const uint8_t> aHmtx, int32_t aNumberOfHMetrics);
  // Writes every glyph's main outline: the 'glyf' bytes and the offsets of its 'loca' (the
  // offsets choose their table format, see TOffsets::Finalize).
  void SaveTrueTypeOutlines(std::vector<uint8_t>& aGlyf, TOffsets& aLoca, bool aIncludeHinting = true) const;

  // ---- glyph list, progress and mapping helpers (fontcontainercore.cpp) ----
  // InsertGlyph, named "_<index>", with the advance width units per em x 0.6.
  TGlyphContainer& InsertGlyphEx(int32_t aIndex);
  // A glyph of this container outside its list (index -1); the caller owns it.
  std::unique_ptr<TGlyphContainer> CreateTempGlyph();
  // The glyphs pending deletion move to the end of the list, the last first.
  void MoveGlyphsMarkedForDeletion();
  // A deep copy of aSource inside an update that sends nothing: palettes, identity and flags, the
  // design space, the current layer, tags, global metrics, the glyphs (each Assign), the character
  // mapping, raw tables, gasp ranges, variation sequences, and last the layout features (a copy
  // over this container's glyphs, see IContainerFeatureSet::CopyFor).
  void Assign(TFontContainer& aSource);
  void AssignGlyphs(TFontContainer& aSource);
  // The tags, global metrics, glyphs, character mapping, raw tables, gasp ranges and variation
  // sequences of aSource (the part of Assign that the glyphs need).
  void AssignGlyphData(TFontContainer& aSource);
  // Every glyph recalculates its automatic class, inside a fast-name-search bracket. In a font with
  // pending glyphs the classes wait (the ligature component counts are zeroed at once): they are
  // calculated with the first asked for (TGlyphContainer::OTTypeCalc), or before a glyph's name or
  // mapping, the glyph list or its order changes or an update begins (SettleOTTypeCalc), so that
  // they are what the pass gives at once.
  void InitOTTypeCalc(bool aRecalcOTType);
  void SettleOTTypeCalc() {
    if (fOTTypeCalcWaits) [[unlikely]]
      CalcWaitingOTTypes();
  }
  // Every glyph takes the calculated class of the source's glyph at its index (EListError when the
  // source has fewer glyphs).
  void AssignOtherFields(const TFontContainer& aSource);
  // A new glyph for the code point, named for it ("uXXXX" in a symbol font); a known character
  // gets its class (mark or base) and a base the advance width units per em x 0.6.
  TGlyphContainer& AddCharacterEx(int32_t aCodepoint);
  // (container, activity, percentage, forced)
  using TOnExtendedProgress = std::function<void(TFontContainer&, const std::string&, int32_t, bool)>;
  TOnExtendedProgress OnProgress;
  void DoProgress(const std::string& aActivity, int32_t aPercentage);
  // Kept for the editor; the container does not consult it.
  bool SyncCoordinates() const { return fSyncCoordinates; }
  void SetSyncCoordinates(bool aSync) { fSyncCoordinates = aSync; }
  bool AutoUpdateLinkedMetrics() const { return fAutoUpdateLinkedMetrics; }
  // Switched on, every glyph's linked metrics are brought up to date at once, in an update that
  // dispatches; switched off, nothing more.
  void SetAutoUpdateLinkedMetrics(bool aValue);
  // The named instance at the default master's coordinates; null when there is none.
  TVarInstance* GetDefaultVarInstance();
  // A default master and a selected named instance at its coordinates (a new one at the axes'
  // defaults, included when no axis is used, subfamily name id 17, PostScript name id 6); the
  // default master becomes the current layer.
  TVarInstance& ForceDefaultInstance();
  // The source's current layer as Assign takes it.
  void AssignLayerInstance(const TFontContainer& aSource);
  // This container's layout features := a copy of aSource's over this container's glyphs.
  void AssignFeatureSet(TFontContainer& aSource);

  // ---- font naming (fontnaming.cpp) ----
  // The name list of an OpenType name id (0-14, 16-25; in the global metrics or the default
  // instance); null for any other id or without a default instance.
  TSingleNameList* GetSingleNameListByNameID(int32_t aNameID);
  void AssignNameValuesByID(TSingleNameList& aSingleNameList, int32_t aNameID);
  void ForceNamingRecord(int32_t aLanguageID, int32_t aNameID, std::u16string aContent);
  // The text with the placeholders ("<Year>", "<Family>", "<Style>" ...; any letter case) filled;
  // the instance's ones only when an instance is given.
  std::u16string GetSingleNameOutput(const TVarInstance* aVarInstance, const TSingleName& aSingleName);
  static bool ExcludeSubfamily(std::u16string_view aSubfamily) { return aSubfamily.empty() || aSubfamily == u"Regular"; }
  // The family and style names completed from the default instance's style-map names (and those
  // emptied where equal); the default master is named after the style.
  void FixFontNames();
  // The default instance's names derived from the family and style names.
  void AutoCalcNaming(bool aAsVariable, bool aFamilyNames, bool aExtendedNames);
  // The product name and version written into the version string.
  static constexpr const char16_t* kApplicationName = u"Typara";
  static constexpr const char16_t* kApplicationVersion = u"1.0";

  // ---- glyph naming (glyphnaming.cpp) ----
  std::u16string GenerateGlyphNameBasic(int32_t aIndex);
  std::u16string GenerateGlyphNameBasicCo(int32_t aIndex);
  // Renames every glyph, each name unique in the font:
  //  1. a glyph with a character takes the character's standard glyph name; unmapped glyphs 0, 1
  //     and 2 may be ".notdef", ".null" (no outline, no advance) and "nonmarkingreturn" (no
  //     outline, an advance);
  //  2. a glyph whose former name had a suffix and the base of a glyph renamed in step 1 follows
  //     that rename (uni0041.sc becomes A.sc once uni0041 became A);
  //  3. a former name that spells its characters ("uni00660069", "f_i") is kept in their standard
  //     names (f_i);
  //  4. a glyph that a single substitution of the layout model reaches is named after its source
  //     glyph and the substitution's feature (a.smcp), a ligature after its components (f_i, with
  //     the position form of Arabic joining forms), repeatedly, so that names flow along chains of
  //     substitutions; the features are tried in a fixed order of preference (liga first);
  //  5. any other glyph gets its former name back, or its character's name, or "glyph" and its
  //     index.
  void AutoNameGlyphs();
  void ClearGlyphNames();
  void ForceBasicUniqueGlyphNames();
  // aName, or "Glyph.NNN" for an empty one, numbered ".NNN" on until no other glyph has it; the
  // glyph keeps its name.
  std::u16string ForceUniqueGlyphName(const TGlyphContainer& aGlyph, std::u16string aName);
  void ForceValidNames();
  void ForceValidPostScriptNames(bool aAsCFF);
  enum TGNCase : uint8_t { gncUndefined, gncUpper, gncLower, gncMixed };
  struct TGlyphNameExtendedInfo {
    std::u16string GlyphName;
    TGNCase GNCase = gncUndefined;
    std::u16string GNOtherCase;
    int32_t Members = 0;
  };
  TGlyphNameExtendedInfo GetGlyphNameInfo(std::u16string_view aName);
  // Counts the definitions of the lines whose glyph name is empty or whose glyph's existence
  // differs from aKeepMissing; a list cut at the entry limit is written back compressed when
  // aUpdateInput.
  int32_t CheckGlyphDefinitions(std::vector<std::u16string>& aStrings, bool aUpdateInput, bool aKeepMissing,
                                bool aRanges);
  // "name" or "name = part + part": a glyph made (aNew, at aIndex) or reused with those components.
  void DoAddGlyphByDefinition(std::u16string_view aDefinition, int32_t aIndex, bool aNew);

  // ---- older project blocks and undo records (containerrecords.cpp) ----
  // The glyph names block: per glyph a UInt16BE byte length and the UTF-16BE name.
  void SaveGlyphNamesToStream(TStream& aStream);
  void LoadGlyphNamesFromStream(TStream& aStream);
  // Per glyph (the first aGlyphCount, which must exist) its colour layers by index, or its SVG
  // block.
  void SaveGlyphColorToStream(TStream& aStream);
  void LoadGlyphColorFromStream(TStream& aStream, int32_t aGlyphCount);
  void SaveGlyphColorSVGToStream(TStream& aStream);
  void LoadGlyphColorSVGFromStream(TStream& aStream, int32_t aGlyphCount);
  // The palettes (format 20 above block version 1, else 19); then the colour selection is palette
  // 0 and its entry closest to opaque blue. A block without palettes raises EListError.
  void SavePalettesToStream(TStream& aStream);
  void LoadPalettesFromStream(TStream& aStream, int32_t aVersion);
  // Undo records of axis changes (the masters', named instances', axis values' and feature
  // variations' axis records) and of masters being deleted (every glyph's layers of those masters,
  // in glyph order, then the layout features' master record).
  void SaveToUndoStreamAxis(TStream& aStream) const;
  void LoadFromUndoStreamAxis(TStream& aStream);
  void SaveToUndoStreamMasters(TStream& aStream) const;
  void LoadFromUndoStreamMasters(TStream& aStream);
  // The layout features' undo record of a glyph deletion: written before the glyphs pending
  // deletion go, read after the deletion to undo it. The axis and master records above end with
  // the layout features' parts.
  void SaveOTLFMarkedForDeletion(TStream& aStream) { fFeatureSet->SaveToUndoStream(aStream); }
  // The undo records of the glyphs whose data goes into the current undo record
  // (gsStoreDataForUndo): their character mappings in the character block's form (read back with
  // LoadChararactersUndo) and their variation sequences in the sequence block's form (LoadUVSUndo).
  void SaveCharactersMarkedForDeletion(TStream& aStream);
  void SaveUVSMarkedForDeletion(TStream& aStream);
  // The glyph order by the glyphs' reorder indexes (InitGlyphReordering gives each glyph its own):
  // Int32 count, then each glyph's Int32 reorder index in list order. Restoring puts the glyphs
  // back in the recorded order and reports the indexes changed. A record cut short raises
  // EReadError; one whose count differs from the glyph count or whose indexes do not name every
  // glyph once raises FontException; either leaves the order as it was.
  void SaveGlyphOrderToStream(TStream& aStream);
  void RestoreGlyphOrderFromStream(TStream& aStream);
  void LoadKerningPairsUndo(TStream& aStream) { fFeatureSet->LoadFromUndoStream(aStream); }
  // Every mapping of the code point goes.
  void UnmapCodepoint(int32_t aCodepoint);
  // The older generation's glyph blocks: outlines (UInt32BE version, UInt32BE count and end
  // offsets; inside an update dispatching as aUpdate, glyph i reads its outline record) and
  // properties (Int32 version; not 0: an unused Int32, then the first aGlyphCount glyphs' records,
  // dispatched). The glyphs must exist (EListError); every offset is checked before a glyph
  // changes, and a record that fails puts the glyphs back as they were.
  void LoadGlyphOutlinesFromStreamQS13(TStream& aStream, bool aUpdate);
  void LoadGlyphPropsFromStreamQS13(TStream& aStream, int32_t aGlyphCount);


 private:
  void GlyphIndexesChanged();
  void DispatchChanges(const TGlyphListRef& aDeleted);
  // Every named instance takes the PANOSE and family class; the ranges are recalculated.
  void ClassifyInstances(const TPanose& aPanose, int32_t aFamilyClass);
  // The character block of every mapping, or of the mappings of glyphs in gsStoreDataForUndo.
  void SaveCharactersWhere(TStream& aStream, bool aStoredForUndo);

  // A new or cleared container keeps one default master for its glyphs' layers; while that is the
  // only master (glyphs added or not), the font has no master of its own to ImportMaster.
  // ForceDefaultInstance, Assign, a project stream and ImportMaster make the master the font's own.
  bool HoldsStandInMaster() const;
  void AddStandInMaster();

  uint32_t fFontId;
  bool fIsSymbol = false;
  bool fStandInMaster = false;
  TGlobalMetrics fGlobalMetrics;
  std::unique_ptr<IContainerFeatureSet> fFeatureSet = std::make_unique<TNullFeatureSet>();
  // Before the glyphs, whose layers refer to them.
  TVariationAxes fVariationAxes;
  TFontMasters fFontMasters{fVariationAxes};
  TBaseLayerInstance fLayerInstance;  // the current layer
  TItemVariationStore fItemVariationStore;
  bool fIncludesVertical = false;
  bool fSyncCoordinates = false;
  TTagSettings fTagSettings;
  TVarInstances fVarInstances{&fVariationAxes};
  TStyleAttributes fStyleAttributes{&fVariationAxes};
  TVFVariableFonts fVariableFonts;
  TPalettesList fPalettes;
  int32_t fColorPaletteIndex = 0, fColorPaletteEntryIndex = 0;
  std::vector<std::unique_ptr<TGlyphContainer>> fGlyphs;
  std::unique_ptr<TPendingGlyphSource> fPendingGlyphs;
  // The automatic classes wait for their pass (InitOTTypeCalc); a new glyph list drops the wait.
  bool fOTTypeCalcWaits = false;
  void CalcWaitingOTTypes();
  bool fReadingAllPending = false;
  TCharacterList fCharacters{this};  // after the glyphs: its records go first
  std::vector<std::unique_ptr<TCharacterContainer>> fDeletedCharacters;
  TUniVarSequences fUniVarSequences{this};
  TGaspRanges fGaspRanges;
  TUnknownTables fUnknownTables;
  THintingTables fHintingTables;
  std::shared_ptr<const TCFFCIDKeying> fCIDKeying;
  int32_t fFastGlyphNameSearchCount = 0;
  // The glyphs by name while a fast search runs: an open-addressed table of the names' hashes (their
  // upper half) and their first glyph (its place in the glyph list plus one; 0 for an empty slot), a
  // power of two long. Eight bytes a slot: a font of many glyphs walks a table half as large.
  struct TGlyphNameSlot {
    uint32_t Hash = 0;
    uint32_t Glyph = 0;
  };
  static uint32_t SlotHash(size_t aHash) { return static_cast<uint32_t>(static_cast<uint64_t>(aHash) >> 32); }
  std::vector<TGlyphNameSlot> fGlyphNameSearcher;
  std::vector<bool> fGlyphNameIsFirst;  // by glyph index: no glyph before it has its name
  void BuildGlyphNameSearcher();
  bool fGlyphNameSearcherBuilt = false;
  // Built, and for as many glyphs as the font has (a slot names a glyph by its place in the list).
  bool SearcherCurrent() const { return fGlyphNameSearcherBuilt && fGlyphNameIsFirst.size() == fGlyphs.size(); }
  TFontContainerEventManager fEvents;
  int32_t fUpdateCount = 0;
  bool fIsUpdating = false;
  bool fDirtyGlyphIndexes = false;
  bool fHaveOptionsChanged = false, fHaveSettingsChanged = false, fHaveGlyphIndexesChanged = false,
       fHaveEncodingChanged = false, fHaveOpenTypeFeaturesChanged = false, fHaveMastersChanged = false,
       fHaveAxesChanged = false, fHaveGlyphSelectionChanged = false, fHaveValidationChanged = false;
  bool fAutoUpdateLinkedMetrics = true;
};

}  // namespace vm::fe
