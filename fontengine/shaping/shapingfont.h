#pragma once
// The font as shaping sees it: the font container's glyphs as layout-model glyphs (so that glyph
// classes, lookups and glyph runs name the same objects), with what shaping reads of each glyph:
// the OpenType glyph type lookups see, and the glyph at a variation layer (its layer instance: the
// master's layer there, else one interpolated at the location) whose metrics and outline the glyph
// records read. The container's glyphs carry the font's GDEF classes as their own classes (the
// importer sets them); the layout model keeps the type it works with here: the one GDEF gives
// (SetOTTypeGiven, by the GDEF reader), else one set here (SetOTTypeUsed) or computed by
// InitOTTypeCalc from the glyph's characters (marks by their general category), together with the
// class and ligature component count its lookups calculate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/fontenums.h"
#include "fontengine/layout/layoutfont.h"

namespace vm::fe {

class TBaseLayer;
class TBaseGlyphLayer;
class TLayerInstance;

// What shaping reads of a glyph's layer, in font units: the advance from its metrics (rounded),
// the left side bearing and the ink box from its outline (0 and an empty box without outlines).
int32_t LayerAdvanceWidth(TBaseGlyphLayer& aLayer);
int32_t LayerLeftSideBearing(TBaseGlyphLayer& aLayer);
TDoubleRect LayerInkBox(TBaseGlyphLayer& aLayer);

class TShapingGlyph final : public TLayoutGlyph {
 public:
  explicit TShapingGlyph(TGlyphContainer& aGlyph) : fGlyph(&aGlyph) {}

  TGlyphContainer& Container() const { return *fGlyph; }
  int32_t GlyphIndex() const override { return fGlyph->Index(); }
  std::string GlyphName() const override;
  bool DeletePending() const override { return fGlyph->Has(gsDeletePending); }
  std::vector<uint32_t> CodePoints() const override;
  uint32_t GetScript() const override { return fGlyph->GetScript(); }
  bool HasFlag(TLayoutGlyphFlag aFlag) const override;
  void SetFlag(TLayoutGlyphFlag aFlag, bool aOn) override;
  void SetOTTypeCalc(int32_t aOTType) override { fOTTypeCalc = aOTType; }
  int32_t LigaCompCountCalc() const override { return fLigaCompCountCalc; }
  void SetLigaCompCountCalc(int32_t aCount) override { fLigaCompCountCalc = aCount; }
  void AnchorsChanged() const override { fGlyph->AnchorsChanged(); }

  // The class lookups see: unassigned, base, ligature, mark or component.
  TGlyphOpenTypeType OTTypeUsed() const { return fOTTypeUsed; }
  void SetOTTypeUsed(TGlyphOpenTypeType aType) { fOTTypeUsed = aType; }
  // The type the font gives (GDEF): InitOTTypeCalc recalculates the automatic type beside it but
  // leaves it the type in use.
  void SetOTTypeGiven(TGlyphOpenTypeType aType) { fOTTypeUsed = aType, fOTTypeGiven = true; }
  bool OTTypeGiven() const { return fOTTypeGiven; }
  int32_t OTTypeCalc() const { return fOTTypeCalc; }
  int32_t PreferredCodePoint() const { return fGlyph->PreferredCodePoint(); }
  int32_t FirstCodePoint() const { return fGlyph->FirstCodePoint(); }
  bool HasOutlines() const { return fGlyph->MainOutline().HasOutlines(); }
  // The glyph at a layer (nullptr: its main layer): the layer of the master standing there, or a
  // layer interpolated at the location, which the instance owns (TGlyphLayers::InstanceNeededEx).
  std::unique_ptr<TLayerInstance> InstanceNeededEx(const TBaseLayer* aLayer) const;
  // Metrics at a layer (nullptr: the main layer), in font units, read from a layer instance made
  // for the call; glyph records keep theirs.
  int32_t AdvanceWidth(const TBaseLayer* aLayer) const;
  int32_t LeftSideBearing(const TBaseLayer* aLayer) const;
  TDoubleRect InkBox(const TBaseLayer* aLayer) const;

 private:
  // In this order the members fill the base's tail: a font keeps one per glyph.
  int32_t fOTTypeCalc = 0;
  TGlyphContainer* fGlyph;
  int32_t fLigaCompCountCalc = 0;
  TGlyphOpenTypeType fOTTypeUsed = gotUnassigned;
  bool fOTTypeGiven = false;
};

// The font-wide metrics line layout uses (the layer's metrics, in font units).
struct TShapingMetrics {
  int32_t UnitsPerEm = 1000;
  int32_t Ascender = 800, Descender = -200;
  // The horizontal clipping ascent and descent (f_hcla, f_hcld).
  int32_t ClipAscent = 800, ClipDescent = -200;
  bool HasVerticalMetrics = false;
  // Ascender minus descender, or units per em when that is below a tenth of units per em.
  int32_t SafeLineHeight() const;
};

class TShapingFont final : public TLayoutFont {
 public:
  // Binds every glyph the container holds now; Rebind after glyphs were added or removed.
  explicit TShapingFont(TFontContainer& aContainer);
  void Rebind();

  TFontContainer& Container() const { return fContainer; }
  TShapingMetrics& Metrics() { return fMetrics; }
  const TShapingMetrics& Metrics() const { return fMetrics; }

  int32_t GlyphCount() const override { return static_cast<int32_t>(fGlyphs.size()); }
  TShapingGlyph* Glyph(int32_t aIndex) const override { return const_cast<TShapingGlyph*>(&fGlyphs.at(static_cast<size_t>(aIndex))); }
  TShapingGlyph* GlyphByName(const std::string& aName) const override;
  // Each glyph's type from its characters: nonspacing and enclosing marks become marks, every
  // other mapped glyph a base; unmapped glyphs keep theirs. With aRecalc types set before are
  // replaced as well, except those the font gives, which only get the automatic type beside them.
  void InitOTTypeCalc(bool aRecalc) override;
  // The container's axes, so that feature variation conditions name the font's own.
  TVariationAxes& Axes() override { return fContainer.VariationAxes(); }
  double UserToNormalized(const TVariationAxis& aAxis, double aValue) const override;
  double NormalizedToUserRounded(const TVariationAxis& aAxis, double aValue) const override;
  double DesignSpaceToUser(const TVariationAxis& aAxis, double aValue) const override;

  bool IsSymbol() const { return fContainer.IsSymbol(); }
  bool IsVariable() const { return fContainer.VariationAxes().Count() > 0; }
  // nullptr when the code point has no glyph.
  TShapingGlyph* GlyphByCodepoint(int32_t aCodepoint) const;
  // A glyph name, "uniXXXX", "uXXXX".."uXXXXXX" or a number (the container's rules).
  TShapingGlyph* GlyphFromDefinition(std::u16string_view aText) const;
  TShapingGlyph* Of(const TGlyphContainer* aGlyph) const { return aGlyph ? Glyph(aGlyph->Index()) : nullptr; }
  // The layer's display name ("Default" for the default master).
  std::string LayerName(const TBaseLayer* aLayer) const;

 private:
  TFontContainer& fContainer;
  // One block for all: a font of many glyphs binds them with one allocation (Rebind makes them anew).
  std::vector<TShapingGlyph> fGlyphs;
  TShapingMetrics fMetrics;
};

}  // namespace vm::fe
