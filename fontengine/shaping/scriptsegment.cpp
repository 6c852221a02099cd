#include "fontengine/shaping/scriptsegment.h"

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

namespace {

TBidiClass SegmentBidi(TBidiClass aClass) {
  return aClass == bcLeftToRight || aClass == bcRightToLeft || aClass == bcArabicLetter ? aClass : bcUnknown;
}

bool IsLetter(TGeneralCategory c) {
  return c == gcUppercaseLetter || c == gcLowercaseLetter || c == gcTitlecaseLetter || c == gcModifierLetter ||
         c == gcOtherLetter;
}

// Whether a neighbour of this joining type joins towards the glyph after it, or the one before it.
bool JoinsForward(TOpenTypeJoiningTypes aType) {
  return aType == OTJTLeftJoining || aType == OTJTDualJoining || aType == OTJTJoinCausing;
}
bool JoinsBackward(TOpenTypeJoiningTypes aType) {
  return aType == OTJTRightJoining || aType == OTJTDualJoining || aType == OTJTJoinCausing;
}

int32_t JoiningForm(TOpenTypeJoiningTypes aType, bool aPrevJoins, bool aNextJoins) {
  switch (aType) {
    case OTJTRightJoining:
      return aPrevJoins ? 5 : 2;
    case OTJTLeftJoining:
      return aNextJoins ? 3 : 2;
    case OTJTDualJoining:
    case OTJTJoinCausing:
      return aPrevJoins && aNextJoins ? 4 : aPrevJoins ? 5 : aNextJoins ? 3 : 2;
    case OTJTNonJoining:
      return 1;
    default:
      return 0;
  }
}

// A glyph that its neighbours join with or not (marks and transparent glyphs are passed over).
bool TakesPartInJoining(const TGlyphPositioning& aGlyph) {
  return !aGlyph.ActsAsMark() && aGlyph.JoiningType() != OTJTTransparent;
}

}  // namespace

TScriptSegment::TScriptSegment(TGlyphRun* aRun, uint32_t aScript, TBidiClass aBidiClass, const TBaseLayer* aLayer)
    : fBidiClass(SegmentBidi(aBidiClass)), fRoot(aRun), fScript(aScript) {
  fLayerInstance.SetLayer(const_cast<TBaseLayer*>(aLayer));
  const TFontMasters& masters = aRun->Font().Container().FontMasters();
  if (const TBaseLayer* at = aLayer ? aLayer : masters.DefaultMaster()) fMetricsInstance = masters.MetricsNeeded(*at);
  fDebugData = aRun->DebugRoot().Add<TOTLFDebugData>();
}

TScriptSegment::~TScriptSegment() = default;

void TScriptSegment::RaiseListIndex(int32_t aIndex) { throw EListError(Format("List index out of bounds (%d)", {aIndex})); }

void TScriptSegment::UpdateScriptAndDirection(uint32_t aScript, TBidiClass aBidiClass) {
  fScript = aScript;
  fBidiClass = SegmentBidi(aBidiClass);
}

void TScriptSegment::FixBidi() {
  if (fScript == ScriptTagValue("arab") && SegmentBidi(fBidiClass) == bcUnknown) fBidiClass = bcArabicLetter;
}

const TGlyphIdSet& TScriptSegment::PresentGlyphs() {
  if (!fPresentKnown) {
    fPresent.Clear();
    for (const auto& g : fGlyphs) fPresent.Add(g->Glyph()->GlyphIndex());
    fPresentKnown = true;
  }
  return fPresent;
}

const int32_t* TScriptSegment::BuildGlyphIds() {
  if (!fGlyphIdsKnown) {
    fGlyphIds.clear();
    for (const auto& g : fGlyphs) fGlyphIds.push_back(g->Glyph()->GlyphIndex());
    fGlyphIdsKnown = true;
  }
#ifndef NDEBUG
  for (size_t i = 0; i < fGlyphs.size(); ++i)
    if (fGlyphIds.size() != fGlyphs.size() || fGlyphIds[i] != fGlyphs[i]->Glyph()->GlyphIndex())
      throw EListError("The segment's glyph ids are out of step with its glyphs");
#endif
  return fGlyphIds.data();
}

void TScriptSegment::GlyphChanged(const TShapingGlyph* aGlyph) {
  NoteGlyph(aGlyph);
  fGlyphIdsKnown = false;
  JoiningMayChange();
}

TGlyphPositioning* TScriptSegment::AddGlyphPositioning(std::unique_ptr<TGlyphPositioning> aGlyph) {
  NoteGlyph(aGlyph->Glyph());
  if (fGlyphIdsKnown) fGlyphIds.push_back(aGlyph->Glyph()->GlyphIndex());
  SequenceInserted(Count(), aGlyph->InSequence);
  JoiningMayChange();
  fGlyphs.push_back(std::move(aGlyph));
  return fGlyphs.back().get();
}

std::unique_ptr<TGlyphPositioning> TScriptSegment::ExtractLast() {
  std::unique_ptr<TGlyphPositioning> g = fGlyphs.pop_back();
  if (fGlyphIdsKnown) fGlyphIds.pop_back();
  JoiningMayChange();
  return g;
}

TGlyphPositioning* TScriptSegment::GetCurrent() const {
  for (const auto& g : fGlyphs)
    if (g->IsCurrent()) return g.get();
  return nullptr;
}

void TScriptSegment::OverrideFeatureSettings(TOpenTypeFeatureTagRecList& aFeatureTags) const {
  if (fClearCurrentFeatureTags) aFeatureTags.clear();
  aFeatureTags.DoInclude(fFeatureTagsInclude);
  aFeatureTags.DoExclude(fFeatureTagsExclude);
}

bool TScriptSegment::OutOfTime() const { return fRoot->OutOfTime(); }
bool TScriptSegment::AtBreakPoint() const { return fRoot->AtBreakPoint(); }

void TScriptSegment::WarnRunIndexBack() {
  fDebugData->StoreWarning("Illegal run index update!");  // a constant: no text made
}

// ---- skipping and navigation ----

int32_t TScriptSegment::GetNextCompGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const {
  for (int32_t i = std::max(aIndex + 1, 0); i < Count(); ++i)
    if (!IgnoreGlyph(i, aFlags, aFilterClass)) return i;
  return -1;
}

int32_t TScriptSegment::GetPrevCompGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const {
  for (int32_t i = std::min(aIndex, Count()) - 1; i >= 0; --i)
    if (!IgnoreGlyph(i, aFlags, aFilterClass)) return i;
  return -1;
}

int32_t TScriptSegment::GetPrecedingBaseGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass,
                                              TLookupKind aLookupKind) const {
  if (aIndex <= 0 || aIndex > Count()) return -1;
  for (int32_t i = aIndex - 1; i >= 0; --i) {
    if (IgnoreGlyph(i, aFlags, aFilterClass)) continue;
    const TGlyphOpenTypeType t = GlyphAt(i)->OTTypeUsed();
    switch (aLookupKind) {
      case 3:
        if (t == gotUnassigned || t == gotBase || t == gotLigature || t == gotComponent) return i;
        if (t == gotMark) continue;
        return -1;
      case 4:
        return t == gotUnassigned || t == gotMark ? i : -1;
      case 6:
        if (t == gotUnassigned || t == gotLigature) return i;
        if (t == gotMark) continue;
        return -1;
      case 7:
        if (t == gotUnassigned || t == gotBase || t == gotLigature || t == gotComponent) return i;
        continue;
      default:
        return i;
    }
  }
  return -1;
}

int32_t TScriptSegment::GetBaseGlyph(int32_t aIndex) const {
  for (int32_t i = std::min(aIndex, Count() - 1); i >= 0; --i) {
    const TGlyphOpenTypeType t = GlyphAt(i)->OTTypeUsed();
    if (t == gotBase || t == gotLigature || t == gotComponent) return i;
  }
  return -1;
}

int32_t TScriptSegment::GetMarkGlyph(int32_t aIndex, TOTLFLookupFlags aFlags, const TGlyphClass* aFilterClass) const {
  for (int32_t i = std::min(aIndex, Count() - 1); i >= 0; --i)
    if (!IgnoreGlyph(i, aFlags, aFilterClass)) return i;
  return -1;
}

int32_t TScriptSegment::GetLigatureGlyph(int32_t aIndex) const {
  for (int32_t i = std::min(aIndex, Count() - 1); i >= 0; --i) {
    const TGlyphOpenTypeType t = GlyphAt(i)->OTTypeUsed();
    if (t == gotLigature) return i;
    if (t == gotBase || t == gotComponent) return -1;
  }
  return -1;
}

TGlyphPositioning* TScriptSegment::GetNonMarkGlyphPrev(int32_t aIndex) const {
  for (int32_t i = std::min(aIndex, Count()) - 1; i >= 0; --i) {
    TGlyphPositioning& g = Items(i);
    if (TakesPartInJoining(g)) return &g;
  }
  return nullptr;
}

TGlyphPositioning* TScriptSegment::GetNonMarkGlyphNext(int32_t aIndex) const {
  for (int32_t i = std::max(aIndex + 1, 0); i < Count(); ++i) {
    TGlyphPositioning& g = Items(i);
    if (TakesPartInJoining(g)) return &g;
  }
  return nullptr;
}

int32_t TScriptSegment::GetJoiningForm(int32_t aIndex) const {
  Items(aIndex);  // range check
  return JoiningFormOf(aIndex);
}

int32_t TScriptSegment::JoiningFormFromNeighbours(int32_t aIndex) const {
  const TGlyphPositioning* p = GetNonMarkGlyphPrev(aIndex);
  const TGlyphPositioning* n = GetNonMarkGlyphNext(aIndex);
  return JoiningForm(Items(aIndex).JoiningType(), p && JoinsForward(p->JoiningType()), n && JoinsBackward(n->JoiningType()));
}

const int8_t* TScriptSegment::JoiningForms() const {
  if (!fJoiningFormsKnown) {
    if (fJoiningFormWalks >= kJoiningFormWalks) return nullptr;
    ++fJoiningFormWalks;
    // The forward walk notes whether the glyph's nearest joining neighbour before it joins
    // forward, the backward walk whether the one after it joins backward.
    const size_t n = fGlyphs.size();
    fJoiningForms.assign(n, 0);
    bool joins = false;
    for (size_t i = 0; i < n; ++i) {
      const TGlyphPositioning& g = *fGlyphs[i];
      fJoiningForms[i] = joins ? 1 : 0;
      if (TakesPartInJoining(g)) joins = JoinsForward(g.JoiningType());
    }
    joins = false;
    for (size_t i = n; i-- > 0;) {
      const TGlyphPositioning& g = *fGlyphs[i];
      fJoiningForms[i] = static_cast<int8_t>(JoiningForm(g.JoiningType(), fJoiningForms[i] != 0, joins));
      if (TakesPartInJoining(g)) joins = JoinsBackward(g.JoiningType());
    }
    fJoiningFormsKnown = true;
  }
  return fJoiningForms.data();
}

int32_t TScriptSegment::JoiningFormOf(int32_t aIndex) const {
  const int8_t* forms = JoiningForms();
  if (!forms) return JoiningFormFromNeighbours(aIndex);
#ifndef NDEBUG
  if (fJoiningForms.size() != fGlyphs.size() || forms[aIndex] != JoiningFormFromNeighbours(aIndex))
    throw EListError("The segment's joining forms are out of step with its glyphs");
#endif
  return forms[aIndex];
}

int32_t TScriptSegment::WantedJoiningForm(uint32_t aTag) const {
  static constexpr uint32_t isol = ScriptTagValue("isol"), init = ScriptTagValue("init"), medi = ScriptTagValue("medi"),
                            fina = ScriptTagValue("fina");
  if (fScript == ScriptTagValue("latn") || (fBidiClass != bcRightToLeft && fBidiClass != bcArabicLetter)) return 0;
  return aTag == isol ? 2 : aTag == init ? 3 : aTag == medi ? 4 : aTag == fina ? 5 : 0;
}

bool TScriptSegment::RunToCandidate(const TGlyphIdSet* aFirst) {
  const int32_t count = Count();
  if (fDebugData->On() || fRunIndex < 0 || fRunIndex >= count) return Running();
  const int32_t step = fRunModeIsReverse ? -1 : 1, stop = fRunModeIsReverse ? -1 : count;
  // At the start of a pass: a lookup that starts at none of the glyphs the segment has held goes
  // past all of them at once.
  if (aFirst && fRunIndex == (fRunModeIsReverse ? count - 1 : 0) && !aFirst->Intersects(PresentGlyphs())) {
    fRunIndex = stop;
    return false;
  }
  const int32_t* ids = aFirst ? GlyphIds() : nullptr;
  const int32_t form = WantedJoiningForm(CurrentFeatureTag());
  if (!form) {
    if (aFirst) fRunIndex = aFirst->FindFirst(ids, fRunIndex, count, step);
    return Running();
  }
  int32_t at = fRunIndex;
  if (const int8_t* forms = JoiningForms()) {
    while (at != stop && (forms[at] != form || (aFirst && !aFirst->Holds(ids[at])))) at += step;
  } else {
    while (at != stop && ((aFirst && !aFirst->Holds(ids[at])) || JoiningFormFromNeighbours(at) != form)) at += step;
  }
#ifndef NDEBUG
  if (at != stop) JoiningFormOf(at);  // checks the forms
#endif
  fRunIndex = at;
  return Running();
}

bool TScriptSegment::DoProcess(uint32_t aTag, int32_t aIndex) const {
  static constexpr uint32_t isol = ScriptTagValue("isol"), init = ScriptTagValue("init"), medi = ScriptTagValue("medi"),
                            fina = ScriptTagValue("fina");
  if (aTag != isol && aTag != init && aTag != medi && aTag != fina) return true;
  if (fScript == ScriptTagValue("latn")) {
    const TGlyphPositioning& g = Items(aIndex);
    if (!IsLetter(g.OriginalGeneralCategory())) return false;
    const TGlyphPositioning* p = GetNonMarkGlyphPrev(aIndex);
    const TGlyphPositioning* n = GetNonMarkGlyphNext(aIndex);
    const bool start = !p || p->OriginalGeneralCategory() == gcSpaceSeparator;
    const bool end = !n || n->OriginalGeneralCategory() == gcSpaceSeparator;
    if (aTag == isol) return start && end;
    if (aTag == init) return start && !end;
    if (aTag == medi) return !start && !end;
    return !start && end;
  }
  if (const int32_t form = WantedJoiningForm(aTag)) {
    Items(aIndex);  // range check
    return JoiningFormOf(aIndex) == form;
  }
  return true;
}

// ---- input sequence ----

void TScriptSegment::ResetSequence() {
  const int64_t to = std::min<int64_t>(fSequenceTo, Count());
  for (int64_t i = std::max<int64_t>(fSequenceFrom, 0); i < to; ++i) fGlyphs[static_cast<size_t>(i)]->InSequence = false;
  fSequenceFrom = INT64_MAX / 2;
  fSequenceTo = 0;
}

int32_t TScriptSegment::SequenceIndex(int32_t aSequence) const {
  if (aSequence < 0) return -1;
  int32_t seen = 0;
  const int64_t to = std::min<int64_t>(fSequenceTo, Count());
  for (int64_t i = std::max<int64_t>(fSequenceFrom, 0); i < to; ++i)
    if (fGlyphs[static_cast<size_t>(i)]->InSequence && seen++ == aSequence) return static_cast<int32_t>(i);
  return -1;
}

// ---- trace ----

void TScriptSegment::StoreInstance() {
  if (fDebugData->On()) fDebugData->StoreRootPlain("Instance: " + fRoot->Font().LayerName(Layer()));
}

void TScriptSegment::StoreGlyphNames(const std::string& aTitle, bool aShowOriginal) {
  // The glyphs as they stand now; their names are written when the text is first read.
  if (!fDebugData->On()) return;
  struct TShown {
    const TShapingGlyph* Glyph;
    int32_t Codepoint;  // shown by its default name instead of the glyph's (-1: the glyph's name, -2: a line break)
  };
  std::vector<TShown> shown;
  shown.reserve(fGlyphs.size());
  for (const auto& g : fGlyphs)
    shown.push_back({g->Glyph(), g->IsNewLine() ? -2
                                 : aShowOriginal && g->Glyph()->GlyphIndex() == 0 && g->OriginalCodepoint() >= 0
                                     ? g->OriginalCodepoint()
                                     : -1});
  fDebugData->StoreRootPlainLater([title = aTitle, shown = std::move(shown)] {
    std::string s = title + ":";
    for (const TShown& g : shown) {
      s += " /";
      s += g.Codepoint >= 0 ? Utf16ToUtf8(GetDefaultGlyphName(g.Codepoint)) : g.Codepoint == -2 ? "newline" : g.Glyph->GlyphName();
    }
    return s;
  });
}

void TScriptSegment::StoreExtendedGlyphInfo() {
  if (!fDebugData->On()) return;
  for (int32_t i = 0; i < Count(); ++i) {
    const TGlyphPositioning& g = Items(i);
    fDebugData->StoreRootPlain(Format("%d %s", {i, g.ExtendedGlyphInfo()}));
    fDebugData->StoreRootPlain(Format("LigatureIndex: %d ComponentIndex: %d", {g.fLigatureIndex, g.fComponentIndex}));
  }
}

std::string TScriptSegment::ToText() const {
  std::string s;
  for (const auto& g : fGlyphs) s += g->ToText();
  return s;
}

}  // namespace vm::fe
