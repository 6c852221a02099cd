#pragma once
// The layout features an import gives the font container: the layout model over the container's
// glyphs as shaping sees them, the glyph classes GDEF gave, and GDEF's item variation store.
#include <cstdint>
#include <vector>

#include "fontengine/container/containerfeatures.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/layout/featurevariations.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/variations/itemvariationstore.h"

namespace vm::fe {

class TImportedLayout final : public IContainerFeatureSet {
 public:
  explicit TImportedLayout(TFontContainer& aContainer) : Font(aContainer), FeatureSet(Font) {}

  void Clear(bool aFull) override { FeatureSet.Clear(aFull); }
  bool IsEmpty() const override { return FeatureSet.IsEmpty(); }
  void DeleteMarkedGlyphs() override {}
  void MarkGlyphFlags(bool aRecalcOTType) override { FeatureSet.MarkGlyphFlags(aRecalcOTType); }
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

  TShapingFont Font;  // before the feature set, which refers to it
  TOpenTypeFeatureSet FeatureSet;
  TItemVariationStore ItemVariationStore;
  // GDEF's glyph class of every glyph (0: none given).
  std::vector<uint8_t> GlyphClasses;
};

}  // namespace vm::fe
