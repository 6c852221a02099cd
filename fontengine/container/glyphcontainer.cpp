/*
 * Keeps a glyph's own data and hands work on its drawing to its layer list, mostly layer by layer.
 * Going through Layers() first reads a glyph whose layers still sit in the font's source; code
 * that uses fLayers or OwnLayers() directly avoids that read. Parts few glyphs have (tag, colour
 * layers, note, SVG document) live in a block made on demand, so queries go through a pointer that
 * may be null or a shared empty value. Changes are gathered as marks in States, where the walks
 * over components also keep their answers until ResetStates empties them.
 */
#include "fontengine/container/glyphcontainer.h"

#include <algorithm>

#include "common/utils/readerwriter.h"

#include "fontengine/container/compatiblecurves.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

TGlyphContainer::TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex, bool aTemp)
    : TGlyphContainer(aFontContainer, aIndex, TPending{-1}) {
  // The delegated constructor has already entered gsNew, so a temporary glyph has to take it out
  // again.
  if (aTemp) States.Exclude(gsNew);
}

TGlyphContainer::TGlyphContainer(TFontContainer* aFontContainer, int32_t aIndex, TPending aPending)
    : fFontContainer(aFontContainer), fIndex(aIndex) {
  // A glyph without a font is not made pending, whatever index comes in: ReadPending goes through
  // fFontContainer without a null test.
  fPendingIndex = aFontContainer && aPending.SourceIndex >= 0 ? aPending.SourceIndex : -1;
  // No layer yet: InsertGlyph gives one of the default master, a glyph of SetGlyphCount gets its
  // layers from what fills it (an import, a project stream, a copy) or its main layer when first
  // asked for one.
  States.Include(gsNew);
}

TGlyphContainer::~TGlyphContainer() { Check(fCodepoints.Empty(), "At this point fCodepoints should be empty!"); }

void TGlyphContainer::DoStateChange(TGlyphContainerStates aEnter, TGlyphContainerStates aLeave) {
  Check(!fFontContainer || fFontContainer->IsUpdating(), "Do not change the state outside begin-end-updates!");
  // Leaving is applied last, so a state named in both sets ends up left.
  States = (States | aEnter) - aLeave;
}

void TGlyphContainer::InitCallbacks() {
  if (TTagObject* tag = TagIfAny()) tag->SetOnChange([this] { TagPropertyChanged(); });
}

TTagObject& TGlyphContainer::TagObject() {
  std::unique_ptr<TTagObject>& tag = Rare().TagObject;
  if (!tag) {
    tag = std::make_unique<TTagObject>(fFontContainer ? &fFontContainer->TagSettings() : nullptr);
    // Called after the tag is stored, because InitCallbacks finds it through TagIfAny and would do
    // nothing for a tag still held in a local.
    InitCallbacks();
  }
  return *tag;
}

TColorGlyphs& TGlyphContainer::ColorGlyphs() {
  std::unique_ptr<TColorGlyphs>& layers = Rare().ColorGlyphs;
  if (!layers) {
    layers = std::make_unique<TColorGlyphs>();
    layers->SetOnChange([this](TColorGlyphs*) { PropertyChanged(); });
    // OwnLayers() rather than Layers(), so that selecting a colour layer does not read a pending
    // glyph.
    layers->SetOnSelectionChange([this](TColorGlyphs*) { OwnLayers().ColorSelectionChanged(); });
  }
  return *layers;
}

const TColorGlyphs& TGlyphContainer::ColorGlyphs() const {
  static const TColorGlyphs kNone;
  const TColorGlyphs* layers = ColorGlyphsIfAny();
  return layers ? *layers : kNone;
}

void TGlyphContainer::ClearColorGlyphs() {
  // An empty list reports its change as a cleared one does.
  if (TColorGlyphs* layers = ColorGlyphsIfAny()) layers->Clear();
  else PropertyChanged();
}

// Const because the const Layers() also has to fill a pending glyph; the cast confines that to
// this one place.
void TGlyphContainer::ReadPending() const { fFontContainer->ReadPendingGlyph(const_cast<TGlyphContainer&>(*this)); }

TDoubleRect TGlyphContainer::BoundingBoxInk(const TBaseLayer& aLayer) {
  // The instance owns the layer measured below and has to live until the box has been returned by
  // value.
  const std::unique_ptr<TLayerInstance> instance = Layers().InstanceNeededEx(aLayer);
  return instance->Layer().Outline().BoundingBoxInk();
}

void TGlyphContainer::ClearMask() {
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].ClearMask();
}

void TGlyphContainer::CopyToMask() {
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].CopyToMask(false);
}

void TGlyphContainer::SwapWithMask() {
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].SwapWithMask();
}

bool TGlyphContainer::UsesColor(int32_t aIndex) const {
  // In a const method this picks the const overload, so asking a glyph without colour layers does
  // not make a list for it.
  const TColorGlyphs& layers = ColorGlyphs();
  for (int32_t i = 0; i < layers.Count(); ++i)
    if (layers[i].PaletteEntryIndex() == aIndex) return true;
  return false;
}

void TGlyphContainer::RemoveDeletedGlyphsFromColor() {
  TColorGlyphs* layers = ColorGlyphsIfAny();
  if (!layers) return;
  // Walks backwards because Delete moves the later layers down. Layers without a glyph stay. It
  // has to run while the deletion marks stand, since ResetStates on the member glyphs clears
  // gsDeletePending.
  for (int32_t i = layers->Count() - 1; i >= 0; --i)
    if ((*layers)[i].Glyph() && (*layers)[i].Glyph()->Has(gsDeletePending)) layers->Delete(i);
}

TGlyphDrawMode TGlyphContainer::ModeNormalized(TGlyphDrawMode aMode) const {
  if (aMode != gdmColorIfAvailable) return aMode;
  // Colour layers win over an SVG document: a glyph with both gives gdmColorCOLR, one with just
  // the document gdmColorSVG, one with neither gdmMonochrome.
  if (ColorGlyphs().Count() > 0) return gdmColorCOLR;
  return ColorSVGDocument().empty() ? gdmMonochrome : gdmColorSVG;
}

void TGlyphContainer::SetColorSVGDocument(std::vector<uint8_t> aDocument) {
  // Compared before the move below empties aDocument. An empty document for a glyph that has none
  // also returns here, without a mark.
  if (aDocument == ColorSVGDocument()) return;
  SetSVGDocumentBytes(std::move(aDocument));
  States.Include(gsPropertyChanged);
}

// Marks the properties changed even for a glyph without colour, because ClearColorGlyphs reports a
// missing list as well.
void TGlyphContainer::ClearColor() {
  ClearColorGlyphs();
  SetColorSVGDocument({});
}

void TGlyphContainer::SetOTType(TGlyphOpenTypeType aValue) {
  if (aValue == fOTType) return;
  fOTType = aValue;
  States.Include(gsPropertyChanged);
  // Uses fLayers rather than Layers(), which would read a pending glyph just because its class was
  // assigned.
  if (fLayers) fLayers->InvalidateCompatibility();  // a list made later computes it afresh
}

// The value is stored unchecked and whatever the class is. LigaCompCountUsed consults it for an
// assigned gotLigature and turns 0 or less into 1.
void TGlyphContainer::SetLigaCompCount(int32_t aValue) {
  if (aValue == fLigaCompCount) return;
  fLigaCompCount = aValue;
  States.Include(gsPropertyChanged);
  if (fLayers) fLayers->InvalidateCompatibility();
}

void TGlyphContainer::SetExportOptions(TGlyphExportOptions aValue) {
  if (aValue == fExportOptions) return;
  fExportOptions = aValue;
  States.Include(gsPropertyChanged);
}

void TGlyphContainer::SetAutoAttach(bool aValue) {
  if (aValue == fAutoAttach) return;
  fAutoAttach = aValue;
  States.Include(gsPropertyChanged);
}

// Appends to aMasters and skips masters already in it, so one list can be passed to several glyphs
// in turn. Layers without a master add nothing.
void TGlyphContainer::CollectMasters(std::vector<TFontMaster*>& aMasters) const {
  for (int32_t i = 0; i < Layers().Count(); ++i)
    if (TFontMaster* m = Layers()[i].Master(); m && std::find(aMasters.begin(), aMasters.end(), m) == aMasters.end())
      aMasters.push_back(m);
}

bool TGlyphContainer::HasColorMetricsIssues() {
  for (int32_t i = 0; i < Layers().Count(); ++i)
    if (Layers()[i].HasColorMetricsIssues()) return true;
  return false;
}

bool TGlyphContainer::HasOutlineMetricsIssues() {
  // Depends on Flags, so an unmapped glyph is judged by the usage marks it has at this moment.
  if (!IsUsed()) return false;
  for (int32_t i = 0; i < Layers().Count(); ++i)
    if (Layers()[i].HasOutlineMetricsIssues()) return true;
  // A no-break space advances as far as the space.
  if (!fFontContainer || !fCodepoints.Contains(0xA0)) return false;
  TGlyphContainer* space = nullptr;
  // Without a glyph for U+0020, or without a default layer on either side, there is nothing to
  // compare and no issue is reported. A glyph mapped to both code points is compared with itself
  // and passes.
  if (!fFontContainer->GlyphByCodepoint(0x20, space) || !space || !DefaultMetrics() || !space->DefaultMetrics()) return false;
  return DefaultMetrics()->IntValueAW() != space->DefaultMetrics()->IntValueAW();
}

TGlyphLayerMaster& TGlyphContainer::MainLayer() {
  if (TGlyphLayerMaster* l = Layers().DefaultMaster()) return *l;
  if (!Layers().Empty()) return Layers()[0];
  // Made while loading, so that no change is reported for it: the glyph had no drawing to change
  // (what its list reported before, such as its layers cleared, stays).
  const bool quiet = !fLayers || fLayers->States().Empty();
  // While this lives, LayersChanged does not enter gsOutlineChanged, so the layer made next does
  // not count as an edit.
  const TLoadingGlyph loading(*this);
  TGlyphLayerMaster& layer = Layers().ForceMaster(fFontContainer ? fFontContainer->FontMasters().DefaultMaster() : nullptr, false);
  // Drops what making the layer left in the list's states. Skipped when the list already had
  // states, as those report real changes.
  if (quiet) fLayers->ResetStates();
  return layer;
}

void TGlyphContainer::SetName(std::u16string_view aName) {
  // Cut at the first of them, in one pass over the name (a font names its glyphs by the thousand).
  size_t end = 0;
  while (end < aName.size() && aName[end] != u'\0' && aName[end] != u'\n' && aName[end] != u'\r') ++end;
  aName = aName.substr(0, end);
  // Set ahead of the comparison, so that writing the same name also makes GetScript drop its
  // cached answer.
  fNameChanged = true;
  if (aName == Name) return;
  if (fFontContainer) fFontContainer->SettleOTTypeCalc();  // the classes waiting read the old name
  // The temporary copies the text before Name is written, so aName may be a view into Name itself.
  Name = std::u16string(aName);
  States.Include(gsPropertyChanged);
}

void TGlyphContainer::SetNameUtf8(std::string_view aName) {
  // ASCII, as nearly every table's names are, is cut, compared and widened straight into the name.
  size_t end = 0;
  bool ascii = true;
  // Bytes past the cut do not count: "A", a line feed and then a non-ASCII letter still takes the
  // ASCII path and gives "A". Stopping at these bytes is sound in UTF-8, whose multi-byte
  // characters contain none of them.
  for (; end < aName.size() && aName[end] != '\0' && aName[end] != '\n' && aName[end] != '\r'; ++end)
    ascii = ascii && static_cast<unsigned char>(aName[end]) < 0x80;
  if (!ascii) {
    // Passes the whole text, as SetName makes the same cut after conversion and sets fNameChanged
    // itself.
    SetName(Utf8ToUtf16(aName));
    return;
  }
  fNameChanged = true;
  // The length is compared first because std::equal reads as many bytes of aName as Name has
  // characters.
  if (Name.size() == end && std::equal(Name.begin(), Name.end(), aName.begin(), [](char16_t a, char b) { return a == static_cast<char16_t>(b); }))
    return;
  if (fFontContainer) fFontContainer->SettleOTTypeCalc();  // the classes waiting read the old name
  // TGlyphName offers its characters read-only; the base class reference allows them to be written
  // in place.
  std::u16string& name = Name;
  name.resize(end);
  for (size_t i = 0; i < end; ++i) name[i] = static_cast<char16_t>(aName[i]);
  States.Include(gsPropertyChanged);
}

int32_t TGlyphContainer::PreferredCodePoint() {
  // The loop relies on ascending order: controls come first, then private use, so a private use
  // code point replaces any control kept before it.
  fCodepoints.Sort();
  int32_t candidate = -1;
  for (int32_t cp : fCodepoints) {
    // The first ordinary code point ends the search: {0x09, 0x41} gives 0x41 and {0xE000, 0xFB01}
    // gives 0xFB01. Private use planes above the BMP count as ordinary.
    if (cp >= 0x20 && (cp < 0xE000 || cp > 0xF8FF)) return cp;
    if (cp >= 0xE000) {
      // Overwrites each time, so the last one stays: {0x09, 0xE001, 0xE005} gives 0xE005.
      candidate = cp;
    } else if (candidate != 0x00 && candidate != 0x09 && candidate != 0x0A && candidate != 0x0D) {
      // A control replaces the candidate until one of the four named above is held: {0x01, 0x09,
      // 0x1F} goes from 0x01 to 0x09 and stays there.
      candidate = cp;
    }
  }
  return candidate;
}

// Being positioned by GPOS does not make a glyph used, while substitution, membership or a
// variation sequence does.
bool TGlyphContainer::IsUsed() const {
  for (TGlyphContainerFlag f : {gfOTLFGSUB, gfIsCompositeGlyphMember, gfIsColorGlyphMember, gfUVS})
    if (Flags.Contains(f)) return true;
  // For a mapped glyph the code points decide alone: one mapped just to U+0000 is unused, even at
  // index 0.
  if (!fCodepoints.Empty()) return std::any_of(fCodepoints.begin(), fCodepoints.end(), [](int32_t cp) { return cp > 0; });
  return fIndex == 0 && (Name == u".notdef" || Name.empty());
}

void TGlyphContainer::ProcessHorDiff() { Layers().ProcessHorDiff(); }

bool TGlyphContainer::HasChangedDependancy(int32_t aDepth) {
  if (Has(gsChanged)) return true;
  // A glyph beyond the depth limit or still pending answers false without being marked processed,
  // so a later call on a shorter path can still examine it.
  if (Has(gsProcessedChanged) || aDepth > kMaxComponentDepth || IsPending()) return false;
  // Entered before the walk: when A uses B and B uses A, the question coming back to A finds the
  // mark and answers false instead of recursing.
  States.Include(gsProcessedChanged);
  if (!Layers().HasChangedDependancy(aDepth)) return false;
  States.Include(gsChanged);
  return true;
}

TGlyphContainerStates TGlyphContainer::HasChangingDependancy() const {
  return IsPending() || !fLayers ? TGlyphContainerStates{} : fLayers->HasChangingDependancy();
}

void TGlyphContainer::UpdateLinkedMetrics(bool aInvalidateBoundingBoxes) {
  if (Has(gsProcessedLinkedMetrics)) return;
  // Entered before any work, so that a call coming back to this glyph meanwhile returns at once.
  States.Include(gsProcessedLinkedMetrics);
  States.Exclude(gsChanging);
  if (aInvalidateBoundingBoxes)
    for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].Outline().Changed();
  // A separate loop, so that every outline has reported its change before the first layer's
  // expressions are evaluated.
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].Metrics().UpdateLinkedMetrics();
}

void TGlyphContainer::SetUseMetricsExpressions() {
  TGlyphLayerMaster* main = Layers().DefaultMaster();
  if (!main) return;
  const std::vector<TCompositeMember*>& members = main->Outline().Elements().OutlineComponents();
  if (members.empty() || !members[0]->UseMetrics || !members[0]->IdentityMatrix() || !members[0]->Glyph()) return;
  const TOutlineMetrics* base = members[0]->Glyph()->DefaultMetrics();
  // Following the member is allowed only when it leaves the advance alone: 600 against 600 goes
  // on, 610 against 600 returns with the glyph's own metrics kept.
  if (!base || base->IntValueAW() != main->Metrics().IntValueAW()) return;
  Expressions.FollowBase();
  main->Metrics().SetTargetLSB(etGlyph);
  main->Metrics().SetTargetAW(etGlyph);
}

void TGlyphContainer::UpdateUseMyMetrics() {
  TGlyphLayerMaster* main = Layers().DefaultMaster();
  if (!main) return;
  const std::vector<TCompositeMember*>& members = main->Outline().Elements().OutlineComponents();
  // Cleared on all members first, because the loop stops at the first match. In a composite 600
  // wide with untransformed members of 300 and 600, the second one gets the flag; with no match,
  // none has it.
  ResetUseMyMetrics(members);
  for (TCompositeMember* m : members) {
    TOutlineMetrics* base = m->Glyph() ? m->Glyph()->DefaultMetrics() : nullptr;
    if (!base || !m->IdentityMatrix() || base->IntValueAW() != main->Metrics().IntValueAW()) continue;
    m->UseMetrics = true;
    return;
  }
}

void TGlyphContainer::SetExpression(TExpressionDestination aSide, std::u16string_view aExpression) {
  const std::u16string_view text = TrimBlanks(aExpression);
  // Writing through Text makes a set of six strings, which an empty text for a glyph without
  // expressions does not need.
  if (!text.empty() || Expressions.Any()) Expressions.Text(aSide) = text;
  States.Include(gsPropertyChanged);
}

void TGlyphContainer::SetBaseExpressions() {
  // Changes the glyph's texts alone. A layer's side follows them when its target is etGlyph, which
  // SetUseMetricsExpressions sets and this does not.
  Expressions.FollowBase();
  States.Include(gsPropertyChanged);
}

void TGlyphContainer::ClearExpressions() {
  Expressions = TGlyphExpressions();
  States.Include(gsPropertyChanged);
}

bool TGlyphContainer::HasMemberChanges(int32_t aDepth) {
  if (Has(gsOutlineChanged)) return true;
  if (IsPending()) return false;  // not read: nothing of it changed
  if (Has(gsProcessedOutlineChanged) || aDepth > kMaxComponentDepth) return false;
  States.Include(gsProcessedOutlineChanged);
  const bool changed = Layers().HasMemberChanges(aDepth);
  if (changed) States.Include(gsOutlineChanged);
  return changed;
}

// Also removes gsNew, gsDeletePending and the processed marks, so whatever acts on them has to do
// so first; afterwards the dependency walks ask afresh. A pending glyph or one without a list has
// no layer states to empty.
void TGlyphContainer::ResetStates() {
  States.Clear();
  if (TColorGlyphs* layers = ColorGlyphsIfAny()) layers->ResetStates();
  if (!IsPending() && fLayers) fLayers->ResetStates();
}

void TGlyphContainer::MarkGeneric(const TBaseLayer& aLayer) {
  States.Include(gsGeneric);
  // Holds the layer whose members the loop walks, so it has to outlive the recursion below.
  auto instance = Layers().InstanceNeededEx(aLayer);
  for (TCompositeMember* m : instance->Layer().Outline().Elements().OutlineComponents())
    if (m->Glyph() && !m->Glyph()->Has(gsGeneric)) m->Glyph()->MarkGeneric(aLayer);
}

void TGlyphContainer::RemoveAllOutlines() {
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].Outline().Clear();
}

// Flags of members no longer used stay set, so a full recount needs ClearFlags on the glyphs
// beforehand.
void TGlyphContainer::UpdateGlyphMemberFlags() {
  if (IsPending()) {
    // The source names the components without reading the glyph.
    if (const TPendingGlyphSource* source = fFontContainer->PendingGlyphSource())
      source->ForEachComponent(fPendingIndex, [&](int32_t aIndex) {
        // The index comes from the source's data, so it is checked before it is used to reach a
        // glyph.
        if (fFontContainer->ValidGlyphIndex(aIndex)) fFontContainer->Glyph(aIndex).DoFlagChange({gfIsCompositeGlyphMember}, {});
      });
  } else {
    const auto& members = MainOutline().Elements().OutlineComponents();
    for (auto it = members.rbegin(); it != members.rend(); ++it)
      if ((*it)->Glyph()) (*it)->Glyph()->DoFlagChange({gfIsCompositeGlyphMember}, {});
  }
  // The const view keeps a glyph without colour layers from getting a list made for it.
  const TColorGlyphs& layers = std::as_const(*this).ColorGlyphs();
  for (int32_t i = layers.Count() - 1; i >= 0; --i)
    if (layers[i].Glyph()) layers[i].Glyph()->DoFlagChange({gfIsColorGlyphMember}, {});
}

void TGlyphContainer::AddMissingGlyphOutlines(int32_t aWidth, int32_t aHeight, int32_t aThickness,
                                              int32_t aBearings) {
  MainLayer().AddMissingGlyphOutlines(aWidth, aHeight, aThickness, aBearings);
}

int32_t TGlyphContainer::FirstCodePoint() const {
  // Searches instead of sorting, as a const glyph must leave its list in place. For {0x41, 0x09}
  // this gives 0x09, where PreferredCodePoint gives 0x41.
  return fCodepoints.Empty() ? -1 : *std::min_element(fCodepoints.begin(), fCodepoints.end());
}

const std::u16string& TGlyphContainer::GlyphNote() const {
  static const std::u16string kNone;
  return fRare ? fRare->Note : kNone;
}

// Enters no state, unlike SetName. An empty note for a glyph without the rare block does not
// create one.
void TGlyphContainer::SetGlyphNote(std::u16string aNote) {
  if (!aNote.empty()) Rare().Note = std::move(aNote);
  else if (fRare) fRare->Note = std::u16string();
}

std::u16string TGlyphContainer::DisplayName() const {
  std::u16string out = u"#";
  for (char c : std::to_string(fIndex)) out += static_cast<char16_t>(c);
  if (!Name.empty()) out += u" " + Name;
  return out;
}

TGeneralCategory TGlyphContainer::GeneralCategory() {
  const int32_t cp = PreferredCodePoint();
  const TUnicodeMapping* m = cp >= 0 ? UnicodeNames().GetUnicodeCodePointInfo(cp) : nullptr;
  return m ? m->GeneralCategory : gcUnassigned;
}

bool TGlyphContainer::IsMark() const {
  const int32_t cp = FirstCodePoint();
  // Covers both the unmapped glyph (-1) and one whose lowest code point is NUL.
  if (cp <= 0) return false;
  const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(cp);
  return m && m->GeneralCategory == gcNonspacingMark;
}

bool TGlyphContainer::IsIncomplete() {
  if (!fFontContainer) return false;
  for (int32_t cp : fCodepoints)
    if (const TCharacterContainer* c = fFontContainer->CharacterByCodepoint(cp); c && c->IsIncomplete()) return true;
  return false;
}

bool TGlyphContainer::MissingOutlines() {
  // Reset first, so that a mapped glyph does not keep the fallback of an earlier call made while
  // it was unmapped.
  fFallbackCodePoint = -1;
  if (!fCodepoints.Empty()) {
    if (!fFontContainer) return false;
    for (int32_t cp : fCodepoints)
      if (const TCharacterContainer* c = fFontContainer->CharacterByCodepoint(cp); c && c->MissingOutlines()) return true;
    return false;
  }
  const TGlyphNameBaseSuffix name = TGlyphNameBaseSuffix::FromGlyphName(Name);
  fFallbackCodePoint = GlyphNameToCodePoint(name.Base);
  // An invisible character answers false, yet fFallbackCodePoint keeps its code point.
  return fFallbackCodePoint > 0 && !IsInvisibleCharacter(fFallbackCodePoint);
}

void TGlyphContainer::AddCharactersToRange(std::vector<TCharacterContainer*>& aList) {
  if (!fFontContainer) return;
  for (int32_t cp : fCodepoints)
    if (TCharacterContainer* c = fFontContainer->CharacterByCodepoint(cp)) aList.push_back(c);
}

void TGlyphContainer::ClearCodePoints() {
  // Goes through the font so that its character list and the glyph's code points stay in step;
  // without a font the code points remain.
  if (fFontContainer) fFontContainer->DeleteByGlyph(*this);
}

void TGlyphContainer::SetAllBezierCurves(TBezierCurve aBezierCurve, double aTolerance, bool aKeepCompatible) {
  if (aKeepCompatible) {
    ForceCompatibleCurves(Layers(), aBezierCurve, aTolerance);
    return;
  }
  // Every layer is converted and optimised by itself, so the layers may end up with different
  // points. The compatible path above does without this optimising.
  for (int32_t i = 0; i < Layers().Count(); ++i) {
    TOutlineElements& e = Layers()[i].Outline().Elements();
    e.SetAllBezierCurves(aBezierCurve, aTolerance);
    e.OptimizeContours(0.5);
  }
}

void TGlyphContainer::SetAllBezierCurvesSel(const TElementSelection& aElementSelection, TBezierCurve aBezierCurve) {
  KeepCompatibleCurves(Layers(), aElementSelection.Items(), aBezierCurve);
}

void TGlyphContainer::ForceCubicBezierCurves() {
  // Comes first so that the contours brought in from components are converted too; single-point
  // contours are removed last, from the final outlines.
  Layers().Decompose();
  SetAllBezierCurves(bcCubicCFF, 0.5, true);
  Layers().DeleteSinglePointContours();
}

void TGlyphContainer::InitCompositeConnections() {
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].InitCompositeConnections();
}

void TGlyphContainer::PerformSingleStroke() {
  // Takes the layer list's main outline, which may be null, rather than the glyph's MainOutline(),
  // which would make a layer just to stroke nothing.
  if (TOutlineBase* main = Layers().MainOutline()) main->Elements().PerformSingleStroke();
}

void TGlyphContainer::PerformDoubleStroke() {
  for (int32_t i = 0; i < Layers().Count(); ++i) Layers()[i].Outline().Elements().PerformDoubleStroke();
}

// Unlike the cubic conversion, this does not decompose composites beforehand and deletes no
// contours afterwards.
void TGlyphContainer::ForceQuadraticBezierCurves() { SetAllBezierCurves(bcQuadraticTTF, 0.5, true); }

void TGlyphContainer::ConvertVariableComposites() {
  if (Layers().InterpolationIssues().Contains(lciOutlineGlyphMatrix)) Layers().Decompose();
}

}  // namespace vm::fe
