/*
 * Keeps one font's layout model consistent while its scripts, features, lookups, classes and
 * anchors are added, deleted, counted and renamed. References run from scripts to language systems
 * to features to lookups, and from lookups to glyph classes and anchors, so clearing goes from the
 * referring side to the referred one. Reference counts are never adjusted here piece by piece:
 * they are zeroed and counted again from the scripts and variations, and an open update bracket
 * postpones that recount to its outermost end.
 */
#include "fontengine/layout/featureset.h"

#include <algorithm>
#include <mutex>

namespace vm::fe {

// The object lists are made with true and own what they hold; the attachment and filtering class
// lists only refer to glyph classes. Each list receives this while the set is still being built,
// so a list constructor may keep the pointer but must not call into the set.
TOpenTypeFeatureSet::TOpenTypeFeatureSet(TLayoutFont& aFontContainer)
    : fFontContainer(aFontContainer),
      fScripts(std::make_unique<TOpenTypeFeatureScriptList>(this, true)),
      fFeatures(std::make_unique<TOpenTypeFeatureList>(this, true)),
      fLookups(std::make_unique<TFeatureSetLookupList>(this, true)),
      fVarFeatures(std::make_unique<TOpenTypeFeatureList>(this, true)),
      fVariations(std::make_unique<TOpenTypeFeatureVariationList>(this, true)),
      fTempRevLookups(std::make_unique<TFeatureSetLookupList>(this, true)),
      fAnchorClasses(std::make_unique<TAnchorClassList>()),
      fAnchors(std::make_unique<TGlyphAnchors>(aFontContainer, *fAnchorClasses)),
      fGlyphClasses(std::make_unique<TGlyphClassList>(this, true)),
      fAttachClasses(std::make_unique<TGlyphClassReferenceList>(this)),
      fFilterClasses(std::make_unique<TGlyphClassReferenceList>(this)),
      fFeatureParams(std::make_unique<TFeatureParams>()) {}

TOpenTypeFeatureSet::~TOpenTypeFeatureSet() {
  // References first, then what they point at.
  fShapingStore.reset();
  fFeatureParams.reset();
  fAttachClasses.reset();
  fFilterClasses.reset();
  fAnchors.reset();
  fAnchorClasses.reset();
  fVariations.reset();
  fScripts.reset();
  fFeatures.reset();
  fVarFeatures.reset();
  fLookups.reset();
  fTempRevLookups.reset();
  // The explicit order matters: the members' own destruction runs against their declaration order
  // and would free the glyph classes before the lookups that use them.
  fGlyphClasses.reset();
}

void TOpenTypeFeatureSet::SetIsReadOnly(bool aReadOnly) {
  fIsReadOnly = aReadOnly;
  // The number grows even when the flag keeps its value: two calls with true raise it by 2, and
  // rule indexes derived after the first no longer hold.
  ++fReadOnlyGeneration;
  fGlyphClasses->SetIsReadOnly(aReadOnly);
}

// The acquire load pairs with the release store below, so a thread that sees the pointer also sees
// the finished store, without locking. The mutex is shared by all feature sets and is not
// recursive, so aMake must not ask any set for its store. Once a store exists, aMake is ignored;
// if aMake throws, nothing is published and the next call tries again.
TOpenTypeFeatureSet::TShapingStore& TOpenTypeFeatureSet::ShapingStore(std::unique_ptr<TShapingStore> (*aMake)()) const {
  if (TShapingStore* made = fShapingStoreMade.load(std::memory_order_acquire)) return *made;
  static std::mutex making;
  std::lock_guard<std::mutex> lock(making);
  // A thread that waited for the lock may find the store already made by the one before it.
  if (!fShapingStore) {
    fShapingStore = aMake();
    fShapingStoreMade.store(fShapingStore.get(), std::memory_order_release);
  }
  return *fShapingStore;
}

void TOpenTypeFeatureSet::Clear(bool aFull) {
  // The variations and the features point at lookups and features: they go before what they name.
  fVariations->Clear();
  fScripts->Clear();
  fFeatures->Clear();
  fLookups->Clear();
  fFeatureParams->Clear();
  fAttachClasses->Clear();
  fFilterClasses->Clear();
  fGlyphClasses->Clear();
  if (aFull) {
    fAnchors->Clear();
    fAnchorClasses->Clear();
  }
}

// Anchor classes count as content, so a set can still report false after Clear(false), which keeps
// them.
bool TOpenTypeFeatureSet::IsEmpty() const {
  return fScripts->IsEmpty() && fFeatures->IsEmpty() && fLookups->IsEmpty() && fGlyphClasses->IsEmpty() &&
         fAttachClasses->IsEmpty() && fFilterClasses->IsEmpty() && fAnchorClasses->IsEmpty();
}

// With two nested brackets the count goes from 2 to 1 without a recount, then from 1 to 0 with a
// single one.
void TOpenTypeFeatureSet::EndUpdate() {
  --fUpdateCount;
  Changed();
}

TOpenTypeFeature* TOpenTypeFeatureSet::AddFeature(TOpenTypeFeatureTagRec aTag, bool aAtStart) {
  return fFeatures->Insert(aAtStart ? 0 : fFeatures->Count(), std::make_unique<TOpenTypeFeature>(this, aTag));
}

TOpenTypeFeature* TOpenTypeFeatureSet::AddVarFeature(TOpenTypeFeatureTagRec aTag) {
  return fVarFeatures->Add(std::make_unique<TOpenTypeFeature>(this, aTag));
}

TOpenTypeFeatureScript* TOpenTypeFeatureSet::AddScript(TOpenTypeScriptTag aTag) {
  TOpenTypeFeatureScript* s = fScripts->Add(std::make_unique<TOpenTypeFeatureScript>(this, aTag));
  // The sort can move any script to another index, so callers go on with the returned pointer.
  fScripts->SortByName();
  return s;
}

// Taking the first waiting lookup each time keeps their order: L0, L1 with R0, R1 waiting becomes
// L0, L1, R0, R1, and the indexes of L0 and L1 do not change.
void TOpenTypeFeatureSet::MoveRevToActualLookups() {
  while (!fTempRevLookups->IsEmpty()) fLookups->Add(fTempRevLookups->Extract(0));
}

void TOpenTypeFeatureSet::BreakClass(TGlyphClass* aClass) {
  if (aClass && !aClass->IsSingleClass()) fLookups->BreakClass(aClass);
}

void TOpenTypeFeatureSet::BreakReferencedClasses() {
  // Counting down, the loop does not visit classes appended while another one is broken.
  for (int32_t i = fGlyphClasses->Count() - 1; i >= 0; --i) BreakClass(fGlyphClasses->Items(i));
}

void TOpenTypeFeatureSet::DoLoadFromFontStream(TOpenTypeFeatureFontStream&) {
  LogDebug("DoLoadFromFontStream not implemented in \"" + std::string(ClassName()) + "\"");
}

// Both feature lists and the other lookups let go of the lookup before the list frees it, after
// which aLookup must not be used. While some lookup is still unread, the counts stay as they were
// until a later recount.
void TOpenTypeFeatureSet::DeleteLookup(TAbstractFeatureSetLookup* aLookup) {
  fFeatures->RemoveLookup(aLookup);
  fVarFeatures->RemoveLookup(aLookup);
  fLookups->RemoveLookup(aLookup);
  fLookups->Remove(aLookup);
  // The recount would read every lookup whose subtables wait for their first use (an import that
  // drops a lookup while reading on first use would read them all at load).
  if (std::none_of(fLookups->begin(), fLookups->end(), [](const TAbstractFeatureSetLookup* l) { return l->SubTablesPending(); }))
    Changed();
}

void TOpenTypeFeatureSet::DeleteMaster(TFontMaster* aMaster) {
  fAnchors->DeleteMaster(aMaster);
  fLookups->DeleteMaster(aMaster);
}

void TOpenTypeFeatureSet::ForceDefault(TFontMaster* aMaster) {
  fLookups->ForceDefault(aMaster);
  fAnchors->ForceDefault(aMaster);
}

void TOpenTypeFeatureSet::ForceIntersections() {
  fLookups->ForceIntersections();
  fAnchors->ForceIntersections();
}

void TOpenTypeFeatureSet::DeleteVarLayers() {
  fAnchors->DeleteVarLayers();
  fLookups->DeleteVarLayers();
  // Feature variations are selected by axis position, so they go along with the layers of the
  // other masters.
  Variations().Clear();
}

void TOpenTypeFeatureSet::Reinterpolate(TFontMaster* aMaster) {
  for (TAbstractFeatureSetLookup* l : *fLookups) l->Reinterpolate(aMaster);
  fAnchors->Reinterpolate(aMaster);
}

void TOpenTypeFeatureSet::DeleteEmptyLookups() { fLookups->DeleteEmptyLookups(); }

// A missing script gives nullptr and is not created, but a missing language system is added, so a
// search that finds no feature can still change the model.
TOpenTypeFeature* TOpenTypeFeatureSet::FindFeature(TOpenTypeScriptTag aScript, TOpenTypeLanguageTag aLanguage,
                                                   TOpenTypeFeatureTagRec aOpenTypeFeatureTagRec) {
  TOpenTypeFeatureScript* s = fScripts->FindByTag(aScript);
  if (!s) return nullptr;
  return s->ForceLanguage(aLanguage)->Features().FindByTag(aOpenTypeFeatureTagRec);
}

// One right-to-left script is enough: a feature shared by Latin and Arabic gives true.
bool TOpenTypeFeatureSet::FeatureInRTL(const TOpenTypeFeature* aFeature) {
  return std::any_of(fScripts->begin(), fScripts->end(), [&](const TOpenTypeFeatureScript* s) {
    return IsRightToLeftScript(s->Tag().Signature) && s->ContainsFeature(aFeature);
  });
}

// Reference lists are copied between sets by id, so stale ids would pick the wrong feature. The
// axes belong to the font, yet are renumbered here too.
void TOpenTypeFeatureSet::RebuildIds() {
  fScripts->RebuildIds();
  fFeatures->RebuildIds();
  fLookups->RebuildIds();
  fGlyphClasses->RebuildIds();
  fAnchorClasses->RebuildIds();
  fVariations->RebuildIds();
  fFontContainer.Axes().RebuildIds();
}

void TOpenTypeFeatureSet::ClearReferences() {
  fLookups->ClearReferences();
  fFeatures->ClearReferences();
  fGlyphClasses->ClearReferences();
}

void TOpenTypeFeatureSet::UpdateReferenceCounters() {
  fFeatures->ClearReferences();
  fLookups->ClearReferences();
  fGlyphClasses->ClearReferences();
  // The lookups count a reference on every anchor class they use as well as on its anchors: the
  // classes start from 0 too, or every recount would add to the last one.
  fAnchorClasses->ClearReferences();
  fAnchors->ClearReferences();
  fScripts->ReferenceFeatures();
  fScripts->ReferenceLookups();
  fVariations->ReferenceFeatures();
  fVariations->ReferenceLookups();
  fLookups->ReferenceAnchors();
}

void TOpenTypeFeatureSet::UpdateReferenceAnchorCounters() {
  // The anchor classes start from 0 with their anchors, as in UpdateReferenceCounters.
  fAnchorClasses->ClearReferences();
  fAnchors->ClearReferences();
  fLookups->ReferenceAnchors();
}

void TOpenTypeFeatureSet::ReadPendingLookups() {
  // Reading a lookup may add the lookups of its reverse chaining rules at the end.
  for (int32_t i = 0; i < fLookups->Count(); ++i)
    if (TAbstractFeatureSetLookup* l = fLookups->Items(i); l->SubTablesPending()) l->ReadPendingSubTables();
}

void TOpenTypeFeatureSet::MarkGlyphFlags(bool aRecalcOTType) {
  if (!fMarkReadLookupsOnly) ReadPendingLookups();
  for (int32_t i = 0; i < fFontContainer.GlyphCount(); ++i) {
    TLayoutGlyph* g = fFontContainer.Glyph(i);
    g->SetFlag(lgfOTLFGPOS, false);
    g->SetFlag(lgfOTLFGSUB, false);
  }
  fFontContainer.InitOTTypeCalc(aRecalcOTType);
  fLookups->ClearReferences();
  fScripts->ReferenceLookups();
  fVariations->ReferenceLookups();
  // A single pass may not do: a glyph that lookup 5 produces can be input for lookup 2, which has
  // already run in that pass. The pass that returns 0 ends the loop.
  while (fLookups->MarkGlyphFlags() != 0) {
  }
}

void TOpenTypeFeatureSet::CreatePrettyNamesEx(bool aForce, bool aSort) {
  // Sorting precedes naming, so names are made over the lists in their final order. Lookups are
  // not sorted, because their list order is the order of application.
  if (aSort) {
    fScripts->SortByName();
    fScripts->SortScriptLanguagesByName();
    fFeatures->SortByNaturalName();
  }
  fFeatures->CreatePrettyNames(aForce);
  fLookups->CreatePrettyNames(aForce);
}

void TOpenTypeFeatureSet::ForceValidNames() {
  fFeatures->ForceValidNames();
  fLookups->ForceValidNames();
  for (int32_t i = 0; i < fAnchorClasses->Count(); ++i) fAnchorClasses->Items(i)->ForceValidName();
  fGlyphClasses->ForceValidNames();
}

void TOpenTypeFeatureSet::Optimize() {
  fLookups->Optimize();
  Changed();
}

}  // namespace vm::fe
