/*
 * Carries the container's requests to the layout model: glyph naming, copies for another font,
 * undo records, and the changes that follow masters and axes. Naming works from a snapshot of
 * lookups, suffixes and producing lookups, which BeginGlyphNaming keeps for the run; outside a run
 * each request gathers its own. The axis undo writer and reader share one record layout and walk
 * the feature variations in the same order, so they must change together. Lookups the import left
 * unread are read in one go, and the glyph flags are marked again after that.
 */
#include "fontengine/import/importedlayout.h"

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/checkedreads.h"
#include "fontengine/container/glyphnamedata.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/gsublookups.h"

namespace vm::fe {

TImportedLayout::TNamingSources TImportedLayout::CollectNamingSources() const {
  TNamingSources out;
  // The reference counters sit in the lookups themselves and serve as scratch space below, hence
  // the cast in a const method.
  auto& set = const_cast<TOpenTypeFeatureSet&>(FeatureSet);
  out.Lookups.assign(set.Lookups().begin(), set.Lookups().end());
  std::vector<std::string>& suffixes = out.Suffixes;
  suffixes.resize(out.Lookups.size());
  // The features in order, each counting the lookups it reaches on its own.
  for (TOpenTypeFeature* feature : set.Features()) {
    // Without clearing here, a lookup reached by the first feature would still count as reached in
    // the second round and take that feature's tag too.
    set.Lookups().ClearReferences();
    feature->ReferenceLookups(true);
    const std::string tag = TagToTrimmedStr(feature->Tag().Tag);
    for (size_t i = 0; i < out.Lookups.size(); ++i)
      if (out.Lookups[i]->RefCount() > 0) suffixes[i] = TFeatureSetEditor::MergedSuffixTag(suffixes[i], tag);
  }
  // With no features the loop above never touched the counters, so there is nothing to recount.
  if (!set.Features().IsEmpty()) set.UpdateReferenceCounters();
  // Every glyph an output class of a single or ligature rule holds: the lookup is asked about it.
  for (size_t i = 0; i < out.Lookups.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    auto note = [&](const TGlyphClassReferenceList& aOutput) {
      for (const TGlyphClass* c : aOutput)
        if (c)
          for (const TLayoutGlyph* g : c->Glyphs()) {
            std::vector<int32_t>& producers = out.Producers[g->GlyphIndex()];
            // Lookups are visited by rising index, so a repeat can only be the last entry. A glyph
            // put out by two rules of lookup 3 and one of lookup 5 ends up with {3, 5}.
            if (producers.empty() || producers.back() != index) producers.push_back(index);
          }
    };
    out.Lookups[i]->SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) {
      if (auto* lig = dynamic_cast<TGSUBLigatureLookupSub*>(&s))
        for (int32_t k = 0; k < lig->Count(); ++k) note(lig->Items(k).Output());
      else if (auto* single = dynamic_cast<TGSUBSingleLookupSub*>(&s))
        for (int32_t k = 0; k < single->Count(); ++k) note(single->Items(k).Output());
    });
  }
  return out;
}

void TImportedLayout::DeleteMarkedGlyphs() { TFeatureSetEditor(FeatureSet).DeleteMarkedGlyphs(); }

void TImportedLayout::PrepareForGlyphDeletion() { TFeatureSetEditor(FeatureSet).PrepareForGlyphDeletion(); }

std::unique_ptr<IContainerFeatureSet> TImportedLayout::CopyFor(TFontContainer& aTarget) {
  auto copy = std::make_unique<TImportedLayout>(aTarget);
  copy->GlyphClasses = GlyphClasses;
  // The same axis count goes into saving and loading the store, so both sides agree on its shape.
  const int32_t axes = Font.Container().VariationAxes().Used();
  std::vector<uint8_t> store;
  if (!ItemVariationStore.IsEmpty()) {
    ItemVariationStore.SaveToStream(store, axes);
    copy->ItemVariationStore.LoadFromStream(store, axes);
  }
  // The copy is tied to its own store and to aTarget's masters, not to this object's, and this
  // happens before the block is loaded into it.
  if (FeatureSet.FontMasters()) copy->FeatureSet.SetVariationSources(&aTarget.FontMasters(), &copy->ItemVariationStore);
  TMemoryStream block;
  SaveToProjectStream(block);
  copy->LoadFromProjectBlock(block.Bytes());
  copy->FeatureSet.SetIsReadOnly(FeatureSet.IsReadOnly());
  return copy;
}

void TImportedLayout::SaveToUndoStreamMasters(TStream& aStream) { SaveFeatureSetToUndoStreamMasters(FeatureSet, aStream); }

void TImportedLayout::LoadFromUndoStreamMasters(TStream& aStream) { LoadFeatureSetFromUndoStreamMasters(FeatureSet, aStream); }

void TImportedLayout::SaveToUndoStreamAxis(TStream& aStream) {
  for (TOpenTypeFeatureVariation* v : FeatureSet.Variations()) {
    const int64_t at = aStream.Position();
    // A placeholder, since the count is known only after the scan. A variation without matching
    // conditions still leaves a 0 here, which keeps the reader in step with the variation list.
    WriteInteger(aStream, 0);
    int32_t count = 0;
    TVarConditions& conditions = v->Conditions();
    for (int32_t p = 0; p < conditions.Count(); ++p) {
      const TVarCondition* c = conditions[p];
      if (!c->Axis() || !c->Axis()->MarkedForDeletion) continue;
      WriteInteger(aStream, p);
      // The reader uses this number as an index into the container's axes, so the axis must be
      // back at that index before the record is loaded.
      WriteInteger(aStream, c->Axis()->ItemIndex);
      WriteDouble(aStream, c->MinValue());
      WriteDouble(aStream, c->MaxValue());
      ++count;
    }
    checked::WriteInt32At(aStream, at, count);
  }
}

void TImportedLayout::LoadFromUndoStreamAxis(TStream& aStream) {
  TVariationAxes& axes = Font.Container().VariationAxes();
  for (TOpenTypeFeatureVariation* v : FeatureSet.Variations()) {
    const int32_t count = checked::ReadInt32(aStream);
    // A record takes 24 bytes: two Int32 and two Double. The product is formed in 64 bits, as a
    // count of 100,000,000 would already overflow 32.
    checked::Need(aStream, int64_t{count} * 24);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t p = ReadInteger(aStream);
      TVariationAxis& axis = axes[ReadInteger(aStream)];
      // The two declarators are evaluated left to right, so the minimum is read first, as it was
      // written.
      const double lo = ReadDouble(aStream), hi = ReadDouble(aStream);
      // Places were saved in rising order from the full list, so inserting in that order rebuilds
      // it: with B left of A, B, C, putting A at 0 and then C at 2 gives A, B, C again.
      v->Conditions().Insert(p, std::make_unique<TVarCondition>(&FeatureSet, &axis, lo, hi));
    }
  }
}

// The snapshot holds plain pointers to the lookups, so none may be deleted before EndGlyphNaming
// drops it.
void TImportedLayout::BeginGlyphNaming() { fNamingSources = CollectNamingSources(); }

void TImportedLayout::GetSuggestedGlyphNameInfo(TGlyphNameData& aData) const {
  // Declared outside the condition so that a gathering made for this call outlives the reference
  // taken to it below.
  std::optional<TNamingSources> fresh;
  if (!fNamingSources) fresh = CollectNamingSources();
  const TNamingSources& all = fNamingSources ? *fNamingSources : *fresh;
  // As the feature set answers: the suffix carries from one producing lookup to the next.
  if (const auto it = all.Producers.find(aData.Glyph->Index()); it != all.Producers.end()) {
    std::string suffix;
    for (int32_t i : it->second)
      if (all.Lookups[i]->AddGlyphNameData(aData)) {
        suffix = TFeatureSetEditor::MergedSuffixTag(suffix, all.Suffixes[i]);
        aData.SetSuffix(Utf8ToUtf16(suffix));
      }
  }
  aData.SortByPreferredPrefix();
}

void TImportedLayout::ForceDefault(TFontMaster& aMaster) {
  // Comes first so that the walk below finds the layers this call gives aMaster.
  FeatureSet.ForceDefault(&aMaster);
  // The container makes aMaster its default right after this: a varying value is then the one
  // of aMaster's layer.
  for (TAbstractFeatureSetLookup* l : FeatureSet.Lookups())
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
      sub->ForEachValueLayers([&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
        // A value with no layers, or none for aMaster, keeps its plain value.
        if (const TGPOSValueLayerMasterPrimary* own = aLayers.IsEmpty() ? nullptr : aLayers.FindByLayer(&aMaster))
          aValue = own->Value();
      });
}

void TImportedLayout::ApplyVariations(const TBaseLayer& aLayer) {
  TOpenTypeFeatureVariation* variation = FeatureSet.Variations().FindReplacement(aLayer, ltGSUB);
  if (!variation) return;
  for (TVarFeatureSubstitution* s : variation->Substitutions())
    if (TOpenTypeFeature* to = s->FeatureTo())
      for (TAbstractFeatureSetLookup* l : to->Lookups()) l->MoveCodepoints();
}

void TImportedLayout::ForceIntersections() {
  FeatureSet.ForceIntersections();
}

void TImportedLayout::DeleteVarLayers() { FeatureSet.DeleteVarLayers(); }

void TImportedLayout::ReadPendingLookups() {
  if (!fUsageMarksPartial) return;
  // Dropped before the work starts, so a call arriving during it, or any later one, returns at
  // once.
  fUsageMarksPartial = false;
  FeatureSet.ReadPendingLookups();
  // Marked as the import's update marks them: before the member flags (a glyph of a variation
  // sequence is not reachable on that account yet), which come after.
  TFontContainer& font = Font.Container();
  font.ClearFlags({gfIsCompositeGlyphMember, gfIsColorGlyphMember, gfUVS});
  FeatureSet.MarkGlyphFlags(true);
  font.UpdateGlyphMemberFlags();
}

}  // namespace vm::fe
