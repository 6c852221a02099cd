#pragma once
// The layout features an import gives the font container: the layout model over the container's
// glyphs as shaping sees them, the glyph classes GDEF gave, and GDEF's item variation store.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fontengine/container/containerfeatures.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/featurevariations.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

class TImportedLayout final : public IContainerFeatureSet {
 public:
  explicit TImportedLayout(TFontContainer& aContainer) : Font(aContainer), FeatureSet(Font) {}

  void Clear(bool aFull) override { FeatureSet.Clear(aFull); }
  bool IsEmpty() const override { return FeatureSet.IsEmpty(); }
  void DeleteMarkedGlyphs() override;
  void MarkGlyphFlags(bool aRecalcOTType) override { FeatureSet.MarkGlyphFlags(aRecalcOTType); }
  // A read-only import reads each lookup on its first use, and the glyphs' layout usage flags
  // (gfOTLFGPOS, gfOTLFGSUB) at load come from the lookups read by then: this reads the others and
  // marks the flags the whole import gives (nothing when every lookup is read).
  void ReadPendingLookups() override;
  // The import's marks were made with lookups left to be read (ReadPendingLookups marks anew).
  void SetUsageMarksPartial(bool aOn) { fUsageMarksPartial = aOn; }
  void SubSetVariations(const TVarCoordinates& aMin, const TVarCoordinates& aMax) override {
    FeatureSet.Variations().SubSet(aMin, aMax);
  }
  void ForEachVariationCondition(const std::function<void(TVariationAxis*, double, double)>& aVisit) const override {
    for (TOpenTypeFeatureVariation* v : const_cast<TOpenTypeFeatureSet&>(FeatureSet).Variations())
      for (TVarCondition* c : v->Conditions()) aVisit(c->Axis(), c->MinValue(), c->MaxValue());
  }
  void SaveToProjectStream(TStream& aStream) override { SaveFeatureSetToProjectStream(FeatureSet, aStream); }
  void LoadFromProjectBlock(const std::vector<uint8_t>& aBlock) override {
    if (aBlock.empty()) return;
    TMemoryStream s(aBlock);
    LoadFeatureSetFromProjectStream(FeatureSet, s);
  }
  // Undo records: the glyph deletion's is the feature set's undo stream; the masters' are the
  // anchors' layers of the masters marked for deletion (after the ids are rebuilt); the axes' are,
  // per feature variation in list order, an Int32 count and per condition on an axis marked for
  // deletion its Int32 place in the condition list, Int32 axis item index, Double minimum and
  // maximum. Reading the axis record puts each condition back at its place, on the axis of that
  // item index (EListError for an index or place the font or the list lacks).
  void SaveToUndoStream(TStream& aStream) override { SaveFeatureSetToUndoStream(FeatureSet, aStream); }
  void LoadFromUndoStream(TStream& aStream) override { LoadFeatureSetFromUndoStream(FeatureSet, aStream); }
  void SaveToUndoStreamMasters(TStream& aStream) override;
  void LoadFromUndoStreamMasters(TStream& aStream) override;
  void SaveToUndoStreamAxis(TStream& aStream) override;
  void LoadFromUndoStreamAxis(TStream& aStream) override;
  // The feature set's suggestion for the glyph (the lookups that produce it, in order, with the
  // suffixes of the features that reach them): within a naming run from what its start gathered
  // for every glyph at once, outside one from a gathering afresh at each call.
  void GetSuggestedGlyphNameInfo(TGlyphNameData& aData) const override;
  void BeginGlyphNaming() override;
  void EndGlyphNaming() override { fNamingSources.reset(); }
  void DeleteVariationAxis(int32_t aAxisIndex) override { FeatureSet.Variations().DeleteVariationAxis(aAxisIndex); }
  // The lookups' values per master and the anchors' layers follow the container's masters. A
  // master about to become the default gets layers (interpolated where it has none), and every
  // varying value then reads its layer there, so the plain values are those at the new default.
  void DeleteMaster(const TFontMaster& aMaster) override { FeatureSet.DeleteMaster(const_cast<TFontMaster*>(&aMaster)); }
  void ForceDefault(TFontMaster& aMaster) override;
  void ForceIntersections() override;
  void DeleteVarLayers() override;
  void ApplyVariations(const TBaseLayer& aLayer) override;
  // A glyph made after the import has no layout glyph, and so no anchors.
  void TransformAnchors(const TGlyphContainer& aGlyph, const TBaseLayer* aLayer, const TCM& aMatrix) override {
    if (aGlyph.Index() >= 0 && aGlyph.Index() < Font.GlyphCount())
      FeatureSet.Anchors().TransMatrix(Font.Of(&aGlyph), aLayer, aMatrix);
  }
  void ClearInternalFlags() override { FeatureSet.Anchors().ClearInternalFlags(); }
  void PrepareForGlyphDeletion() override;
  // A layout model over aTarget's glyphs: the features through the project block, the glyph
  // classes and GDEF's item variation store as they are, the variation sources on aTarget's
  // masters when this set has them.
  std::unique_ptr<IContainerFeatureSet> CopyFor(TFontContainer& aTarget) override;
  // The anchors of aSource's glyphs that this font has by name, and the values of its single and
  // pair adjustment lookups that this font has by name, at aSrcMaster, on aDstMaster.
  void ImportMaster(TFontMaster& aDstMaster, IContainerFeatureSet& aSource, const TFontMaster& aSrcMaster) override {
    if (auto* source = dynamic_cast<TImportedLayout*>(&aSource))
      TFeatureSetEditor(FeatureSet).ImportMaster(&aDstMaster, source->FeatureSet, const_cast<TFontMaster*>(&aSrcMaster));
  }

  TShapingFont Font;  // before the feature set, which refers to it
  TOpenTypeFeatureSet FeatureSet;
  TItemVariationStore ItemVariationStore;
  // GDEF's glyph class of every glyph (0: none given).
  std::vector<uint8_t> GlyphClasses;

  // What a naming run asks the layout for at once: every lookup with the merged tag of the
  // features that reach it (in feature order), and for every glyph the lookups whose single or
  // ligature substitutions may produce it (by lookup order; each asked once per glyph).
  struct TNamingSources {
    std::vector<TAbstractFeatureSetLookup*> Lookups;
    std::vector<std::string> Suffixes;  // per lookup
    std::unordered_map<int32_t, std::vector<int32_t>> Producers;  // glyph -> lookup indexes
  };
  TNamingSources CollectNamingSources() const;

 private:
  bool fUsageMarksPartial = false;
  std::optional<TNamingSources> fNamingSources;  // during a naming run
};

}  // namespace vm::fe
