// The font container's passes over all glyphs: composite connections, flags and references,
// component decomposition by use or kind, and the missing-glyph outline.
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace vm::fe {

void TFontContainer::InitCompositeConnections() {
  for (const auto& g : fGlyphs)
    for (int32_t i = 0; i < g->Layers().Count(); ++i)
      for (TCompositeMember* m : g->Layers()[i].Outline().Elements().OutlineComponents())
        m->fGlyph = ValidGlyphIndex(m->GlyphIndexOrg) ? fGlyphs[m->GlyphIndexOrg].get() : nullptr;
  // Every connection exists before recursion is looked for.
  for (const auto& g : fGlyphs) g->Layers().FixCompositeRecursion();
  for (const auto& g : fGlyphs) g->States.Exclude(gsLoading);
}

void TFontContainer::InitGlyphReordering() {
  for (const auto& g : fGlyphs) g->GlyphReorderIndex = g->Index() + 1008197300;
}

void TFontContainer::ClearFlags(TGlyphContainerFlags aFlags) {
  for (const auto& g : fGlyphs) {
    if (aFlags.Empty()) g->Flags.Clear();
    else g->Flags -= aFlags;
  }
}

void TFontContainer::ClearReferences() {
  for (const auto& g : fGlyphs) g->ReferenceCounter = 0;
}

bool TFontContainer::HasDependancy(int32_t aGlyphIndex) const {
  for (const auto& g : fGlyphs)
    if (g->Layers().UsesGlyph(aGlyphIndex)) return true;
  return false;
}

void TFontContainer::DecomposeCompositesThatUseGlyph(int32_t aGlyphIndex) {
  for (const auto& g : fGlyphs) {
    TGlyphLayerMaster* main = g->Layers().DefaultMaster();
    if (main && main->Outline().UsesGlyph(aGlyphIndex)) main->Decompose();
  }
}

void TFontContainer::MoveCompositeMembers(const TGlyphContainer* aMember, double aDiffX) {
  for (const auto& g : fGlyphs) {
    TOutlineBase* main = g->Layers().MainOutline();
    if (!main) continue;
    bool moved = false;
    for (TCompositeMember* m : main->Elements().OutlineComponents()) {
      if (m->Glyph() != aMember) continue;
      m->Move(aDiffX, 0);
      moved = true;
    }
    if (moved) main->Changed();
  }
}

void TFontContainer::ProcessComponentAction(TComponentAction aComponentAction) {
  if (aComponentAction == comNoChange) return;
  const bool scaled = aComponentAction == comDecomposeScaled || aComponentAction == comDecomposeOverScal;
  const bool overlapping = aComponentAction == comDecomposeOverlapping || aComponentAction == comDecomposeOverScal;
  for (const auto& g : fGlyphs) {
    TGlyphLayers& layers = g->Layers();
    if (aComponentAction == comDecomposeAll || (scaled && layers.ContainsScaledComponent()) ||
        (overlapping && layers.ContainsOverlappingComponents()))
      layers.Decompose();
  }
}

void TFontContainer::ItalicAngleChanged() {
  for (const auto& g : fGlyphs)
    for (int32_t i = 0; i < g->Layers().Count(); ++i) g->Layers()[i].Outline().Changed();
}

void TFontContainer::ForceNotdefOutline(TGlyphContainer& aGlyph) {
  const TOutlineBase* main = aGlyph.Layers().MainOutline();
  if (main && !main->IsEmpty()) return;
  aGlyph.Layers().Clear();
  const int32_t upm = fGlobalMetrics.UnitsPerEm;
  for (int32_t i = 0; i < fFontMasters.Count(); ++i) {
    TFontMaster& master = fFontMasters[i];
    int32_t h = fFontMasters.MetricsNeeded(master)->Metrics().CapHeight;
    if (upm / 4.0 > h) h = static_cast<int32_t>(std::nearbyint(upm * 0.7));
    const int32_t t = static_cast<int32_t>(std::nearbyint(h * 0.0125)) * 10;
    aGlyph.Layers().ForceMaster(&master, false).AddMissingGlyphOutlines(h * 3 / 4, h, t, t);
  }
}

void TFontContainer::CalcCombinedStates() {
  for (const auto& g : fGlyphs) g->Layers().CalcCombinedStates();
}

}  // namespace vm::fe
