/*
 * Keeps one layout record per container glyph, at the container's index, and answers what shaping
 * asks by reading the container through it. Searches by name, code point or definition go to the
 * container first and are then mapped to the record with the same index, so the records must be
 * bound again when glyphs are added or removed. Metrics at a layer come from a layer instance made
 * for the call and handed to the free Layer functions.
 */
#include "fontengine/shaping/shapingfont.h"

#include <algorithm>

#include "common/utils/readerwriter.h"
#include "fontengine/container/glyphlayers.h"
#include "fontengine/unicode/names.h"

namespace vm::fe {

std::string TShapingGlyph::GlyphName() const { return Utf16ToUtf8(fGlyph->Name); }

std::vector<uint32_t> TShapingGlyph::CodePoints() const {
  std::vector<uint32_t> out;
  // Negative values are dropped before the cast, which would turn -1 into 4294967295.
  for (int32_t cp : fGlyph->CodePoints())
    if (cp >= 0) out.push_back(static_cast<uint32_t>(cp));
  return out;
}

// Every flag but lgfOTLFGPOS lands on gfOTLFGSUB, so a new layout flag needs its own case here.
static TGlyphContainerFlag ContainerFlag(TLayoutGlyphFlag aFlag) { return aFlag == lgfOTLFGPOS ? gfOTLFGPOS : gfOTLFGSUB; }

bool TShapingGlyph::HasFlag(TLayoutGlyphFlag aFlag) const { return fGlyph->Flags.Contains(ContainerFlag(aFlag)); }

void TShapingGlyph::SetFlag(TLayoutGlyphFlag aFlag, bool aOn) {
  if (aOn)
    fGlyph->DoFlagChange({ContainerFlag(aFlag)}, {});
  else
    fGlyph->DoFlagChange({}, {ContainerFlag(aFlag)});
}

int32_t LayerAdvanceWidth(TBaseGlyphLayer& aLayer) { return aLayer.Metrics().IntValueAW(); }

int32_t LayerLeftSideBearing(TBaseGlyphLayer& aLayer) {
  if (!aLayer.Outline().HasOutlines()) return 0;
  return aLayer.Metrics().IntValueLSB();
}

TDoubleRect LayerInkBox(TBaseGlyphLayer& aLayer) {
  if (!aLayer.Outline().HasOutlines()) return {};
  return aLayer.Outline().BoundingBoxInk();
}

// A glyph without layers answers with its main layer even when aLayer is given. The caller owns
// the instance and must keep it while using Layer(), since an interpolated layer goes with it.
std::unique_ptr<TLayerInstance> TShapingGlyph::InstanceNeededEx(const TBaseLayer* aLayer) const {
  if (!aLayer || fGlyph->Layers().Empty()) return std::make_unique<TLayerInstance>(fGlyph->MainLayer());
  return fGlyph->Layers().InstanceNeededEx(*aLayer);
}

// The temporary instance lives to the end of the full expression, long enough for the value to be
// read.
int32_t TShapingGlyph::AdvanceWidth(const TBaseLayer* aLayer) const { return LayerAdvanceWidth(InstanceNeededEx(aLayer)->Layer()); }
int32_t TShapingGlyph::LeftSideBearing(const TBaseLayer* aLayer) const {
  return LayerLeftSideBearing(InstanceNeededEx(aLayer)->Layer());
}
TDoubleRect TShapingGlyph::InkBox(const TBaseLayer* aLayer) const { return LayerInkBox(InstanceNeededEx(aLayer)->Layer()); }

int32_t TShapingMetrics::SafeLineHeight() const { return TFontContainer::SafeLineSize(Ascender - Descender, UnitsPerEm); }

TShapingFont::TShapingFont(TFontContainer& aContainer) : fContainer(aContainer) { Rebind(); }

// Frees the old records: pointers taken from Glyph or Of before the call are invalid afterwards,
// even if no glyph changed.
void TShapingFont::Rebind() {
  fGlyphs.clear();
  fGlyphs.reserve(static_cast<size_t>(std::max(fContainer.GlyphCount(), 0)));
  for (int32_t i = 0; i < fContainer.GlyphCount(); ++i) fGlyphs.emplace_back(fContainer.Glyph(i));
}

TShapingGlyph* TShapingFont::GlyphByName(const std::string& aName) const {
  TGlyphContainer* g = nullptr;
  return fContainer.GlyphByName(Utf8ToUtf16(aName), g) ? Of(g) : nullptr;
}

void TShapingFont::InitOTTypeCalc(bool aRecalc) {
  const TUnicodeNames& names = UnicodeNames();
  for (TShapingGlyph& glyph : fGlyphs) {
    TShapingGlyph* g = &glyph;
    if (!aRecalc && g->OTTypeUsed() != gotUnassigned) continue;
    const int32_t cp = g->FirstCodePoint();
    if (cp < 0) continue;
    TGeneralCategory category = gcUnassigned;
    TBidiClass bidi = bcUnknown;
    // A code point whose categories aren't found counts as a base.
    const bool mark = names.CategoriesOf(cp, category, bidi) && (category == gcNonspacingMark || category == gcEnclosingMark);
    // With aRecalc, U+0301 given as gotBase stays gotBase for lookups and gets gotMark only as its
    // calculated type.
    if (g->OTTypeGiven()) {
      g->SetOTTypeCalc(mark ? gotMark : gotBase);
      continue;
    }
    g->SetOTTypeUsed(mark ? gotMark : gotBase);
    g->SetOTTypeCalc(g->OTTypeUsed());
  }
}

double TShapingFont::UserToNormalized(const TVariationAxis& aAxis, double aValue) const { return aAxis.UserToNormalized(aValue); }
double TShapingFont::NormalizedToUserRounded(const TVariationAxis& aAxis, double aValue) const {
  return aAxis.NormalizedToUserRounded(aValue);
}
double TShapingFont::DesignSpaceToUser(const TVariationAxis& aAxis, double aValue) const { return aAxis.DesignSpaceToUser(aValue); }

TShapingGlyph* TShapingFont::GlyphByCodepoint(int32_t aCodepoint) const {
  TGlyphContainer* g = nullptr;
  return fContainer.GlyphByCodepoint(aCodepoint, g) ? Of(g) : nullptr;
}

TShapingGlyph* TShapingFont::GlyphFromDefinition(std::u16string_view aText) const {
  TGlyphContainer* g = nullptr;
  return fContainer.GlyphFromDefinition(aText, g) ? Of(g) : nullptr;
}

std::string TShapingFont::LayerName(const TBaseLayer* aLayer) const {
  if (!aLayer) return "Default";
  const std::u16string n = fContainer.GetLayerName(*aLayer);
  return n.empty() ? "Default" : Utf16ToUtf8(n);
}

}  // namespace vm::fe
