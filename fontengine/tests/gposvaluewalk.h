#pragma once
// The GPOS values of a feature set's single and pair adjustments: entry by entry (one value record
// each, as a font stores them), or glyph by glyph with the names of the glyphs, as the variation
// tests compare them with fontTools' lines ("single <glyph> - 1", "pair <first> <second> <1|2>");
// and the anchors of its glyphs at a layer.
#include <functional>
#include <string>

#include "fontengine/layout/glyphanchors.h"
#include "fontengine/shaping/gposlookups.h"

namespace vm::fe::testing {

// Every value record with its layers: each single entry's value, each pair's first and second.
inline void ForEachGPOSEntry(TOpenTypeFeatureSet& aSet,
                             const std::function<void(const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers)>& aVisit) {
  for (int32_t l = 0; l < aSet.Lookups().Count(); ++l)
    for (TAbstractFeatureSetLookupSub* sub : aSet.Lookups().Items(l)->SubTables()) {
      if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(sub))
        for (const TGPOSSingle& e : single->Entries()) aVisit(e.Value, e.Layers);
      if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(sub))
        for (const TGPOSPair& p : pairs->Pairs()) {
          aVisit(p.ValueFirst, p.fLayersFirst);
          aVisit(p.ValueSecond, p.fLayersSecond);
        }
    }
}

using TGPOSValueVisit = std::function<void(const char* aKind, const std::string& aFirst, const std::string& aSecond,
                                           int aSide, const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers)>;

// Every value for every glyph (single) or glyph pair it applies to.
inline void ForEachGPOSValue(TOpenTypeFeatureSet& aSet, const TGPOSValueVisit& aVisit) {
  for (int32_t l = 0; l < aSet.Lookups().Count(); ++l)
    for (TAbstractFeatureSetLookupSub* sub : aSet.Lookups().Items(l)->SubTables()) {
      if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(sub))
        for (const TGPOSSingle& e : single->Entries())
          for (const TLayoutGlyph* g : e.Class->Glyphs()) aVisit("single", g->GlyphName(), "-", 1, e.Value, e.Layers);
      if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(sub))
        for (const TGPOSPair& p : pairs->Pairs())
          for (const TLayoutGlyph* a : p.fClassFirst->Glyphs())
            for (const TLayoutGlyph* b : p.fClassSecond->Glyphs()) {
              aVisit("pair", a->GlyphName(), b->GlyphName(), 1, p.ValueFirst, p.fLayersFirst);
              aVisit("pair", a->GlyphName(), b->GlyphName(), 2, p.ValueSecond, p.fLayersSecond);
            }
    }
}

using TAnchorVisit =
    std::function<void(const TLayoutGlyph& aGlyph, const TAnchorClass* aClass, bool aMark, const TOTGPOSAnchor& aAnchor)>;

// Every defined anchor (of component 0) of every glyph's base and mark sets, class by class, at
// aLayer: interpolated between the masters.
inline void ForEachAnchorAt(TOpenTypeFeatureSet& aSet, const TLayoutFont& aFont, const TBaseLayer* aLayer,
                            const TAnchorVisit& aVisit) {
  for (int32_t c = 0; c < aSet.AnchorClasses().Count(); ++c) {
    const TAnchorClass* cls = aSet.AnchorClasses().Items(c);
    for (int32_t g = 0; g < aFont.GlyphCount(); ++g)
      for (bool mark : {false, true}) {
        if (!aSet.Anchors().FindAnchorSet(aFont.Glyph(g), cls, mark)) continue;
        const auto instance = aSet.Anchors().InstanceNeededEx(aFont.Glyph(g), cls, mark, aLayer);
        const TOTGPOSAnchor* a = instance->Layer().Anchors().FindAnchor(0);
        if (TOTGPOSAnchor::IsDefined(a)) aVisit(*aFont.Glyph(g), cls, mark, *a);
      }
  }
}

}  // namespace vm::fe::testing
