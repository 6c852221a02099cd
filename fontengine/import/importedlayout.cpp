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
  auto first = [](const TGlyphClassReferenceList& aList) -> TGlyphClass* { return aList.IsEmpty() ? nullptr : aList.Items(0); };
  for (TOpenTypeFeature* feature : const_cast<TOpenTypeFeatureSet&>(FeatureSet).Features()) {
    const std::u16string tag = Utf8ToUtf16(TagToTrimmedStr(feature->Tag().Tag));
    for (TAbstractFeatureSetLookup* lookup : feature->Lookups()) {
      lookup->SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) {
        if (auto* lig = dynamic_cast<TGSUBLigatureLookupSub*>(&s)) {
          for (int32_t i = 0; i < lig->Count(); ++i) {
            const TGSUBSimpleItem& item = lig->Items(i);
            TGlyphClass* produced = first(item.Output());
            if (!produced || produced->Count() == 0 || item.Input().IsEmpty()) continue;
            TNamingSource source{{}, false, tag};
            for (const TGlyphClass* c : item.Input())
              if (c->Count() > 0) source.Glyphs.push_back(c->PrimaryGlyph()->GlyphIndex());
            out[produced->PrimaryGlyph()->GlyphIndex()].push_back(std::move(source));
          }
        } else if (auto* single = dynamic_cast<TGSUBSingleLookupSub*>(&s)) {
          for (int32_t i = 0; i < single->Count(); ++i) {
            const TGSUBSimpleItem& item = single->Items(i);
            TGlyphClass *in = first(item.Input()), *produced = first(item.Output());
            if (!in || !produced) continue;
            const TGlyphList& from = in->Glyphs();
            const TGlyphList& to = produced->Glyphs();
            for (size_t k = 0; k < to.size() && k < from.size(); ++k)
              out[to[k]->GlyphIndex()].push_back({{from[k]->GlyphIndex()}, true, tag});
          }
        }
      });
    }
  }
  return out;
}

void TImportedLayout::DeleteMarkedGlyphs() { TFeatureSetEditor(FeatureSet).DeleteMarkedGlyphs(); }

void TImportedLayout::PrepareForGlyphDeletion() { TFeatureSetEditor(FeatureSet).PrepareForGlyphDeletion(); }

std::unique_ptr<IContainerFeatureSet> TImportedLayout::CopyFor(TFontContainer& aTarget) {
  auto copy = std::make_unique<TImportedLayout>(aTarget);
  copy->GlyphClasses = GlyphClasses;
  const int32_t axes = Font.Container().VariationAxes().Used();
  std::vector<uint8_t> store;
  if (!ItemVariationStore.IsEmpty()) {
    ItemVariationStore.SaveToStream(store, axes);
    copy->ItemVariationStore.LoadFromStream(store, axes);
  }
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
    WriteInteger(aStream, 0);
    int32_t count = 0;
    TVarConditions& conditions = v->Conditions();
    for (int32_t p = 0; p < conditions.Count(); ++p) {
      const TVarCondition* c = conditions[p];
      if (!c->Axis() || !c->Axis()->MarkedForDeletion) continue;
      WriteInteger(aStream, p);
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
    checked::Need(aStream, int64_t{count} * 24);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t p = ReadInteger(aStream);
      TVariationAxis& axis = axes[ReadInteger(aStream)];
      const double lo = ReadDouble(aStream), hi = ReadDouble(aStream);
      v->Conditions().Insert(p, std::make_unique<TVarCondition>(&FeatureSet, &axis, lo, hi));
    }
  }
}

void TImportedLayout::BeginGlyphNaming() { fNamingSources = CollectNamingSources(); }

void TImportedLayout::GetSuggestedGlyphNameInfo(TGlyphNameData& aData) const {
  std::optional<TNamingSources> fresh;
  if (!fNamingSources) fresh = CollectNamingSources();
  const TNamingSources& all = fNamingSources ? *fNamingSources : *fresh;
  const auto it = all.find(aData.Glyph->Index());
  if (it == all.end()) return;
  TFontContainer& container = Font.Container();
  for (const TNamingSource& s : it->second) {
    TGNDSubst& source = s.Single ? aData.AddFromSingle() : aData.AddFromLigature();
    for (int32_t g : s.Glyphs) source.Glyphs.push_back(container.ValidGlyphIndex(g) ? &container.Glyph(g) : nullptr);
    aData.SetSuffix(s.Feature);
  }
}

namespace {

// aChange on the layers of every anchor set of every glyph.
void ForEachAnchorLayers(TGlyphAnchors& aAnchors, const std::function<void(TVarAnchorLayers&)>& aChange) {
  for (int32_t i = 0; i < aAnchors.Count(); ++i)
    aAnchors.Items(i).VarAnchorSetList().ForEach([&](TVarAnchorSet& aSet) { aChange(aSet.AnchorsLayers()); });
}

}  // namespace

void TImportedLayout::ForceDefault(TFontMaster& aMaster) {
  FeatureSet.ForceDefault(&aMaster);
  ForEachAnchorLayers(FeatureSet.Anchors(), [&](TVarAnchorLayers& aLayers) { aLayers.ForceDefault(&aMaster); });
  // The container makes aMaster its default right after this: a varying value is then the one
  // of aMaster's layer.
  for (TAbstractFeatureSetLookup* l : FeatureSet.Lookups())
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
      sub->ForEachValueLayers([&](TOTGPOSValue& aValue, TGPOSValueLayers& aLayers) {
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
  ForEachAnchorLayers(FeatureSet.Anchors(), [](TVarAnchorLayers& aLayers) { aLayers.ForceIntersections(); });
}

void TImportedLayout::DeleteVarLayers() {
  FeatureSet.DeleteVarLayers();
  FeatureSet.Variations().Clear();
}

}  // namespace vm::fe
