/*
 * Finds a glyph's script from its code points and implements a font built in memory, glyph by
 * glyph and axis by axis. Each axis has a range stored at its ItemIndex, which both coordinate
 * conversions read.
 */
#include "fontengine/layout/layoutfont.h"

#include <cmath>

#include "fontengine/unicode/scripttags.h"

namespace vm::fe {

uint32_t TLayoutGlyph::GetScript() const {
  const std::vector<uint32_t> codePoints = CodePoints();
  // Only the first code point decides; a glyph without any ends as ScriptWithoutTag.
  const uint32_t s = codePoints.empty() ? ScriptUnknown : UnicodeScripts().ScriptOf(static_cast<int32_t>(codePoints.front()));
  return s == ScriptUnknown ? ScriptWithoutTag : s;
}

TStandaloneLayoutFont::TStandaloneLayoutFont(int32_t aCount) {
  for (int32_t i = 0; i < aCount; ++i) AddGlyph(i == 0 ? ".notdef" : "glyph" + std::to_string(i));
}

TStandaloneLayoutFont::TGlyph& TStandaloneLayoutFont::AddGlyph(std::string aName, std::vector<uint32_t> aCodePoints) {
  auto g = std::make_unique<TGlyph>();
  g->fIndex = GlyphCount();
  g->fName = std::move(aName);
  g->fCodePoints = std::move(aCodePoints);
  fGlyphs.push_back(std::move(g));
  // The glyph lives in its own heap object, so this reference survives growth of the list.
  return *fGlyphs.back();
}

TLayoutGlyph* TStandaloneLayoutFont::GlyphByName(const std::string& aName) const {
  for (const auto& g : fGlyphs)
    if (g->fName == aName) return g.get();
  return nullptr;
}

TVariationAxis& TStandaloneLayoutFont::AddAxis(std::string_view aTag, double aMin, double aDefault, double aMax) {
  TVariationAxis& axis = fAxes.AddAxis(aTag);
  fAxes.RebuildIds();
  fRanges.resize(static_cast<size_t>(fAxes.Count()));
  fRanges[static_cast<size_t>(axis.ItemIndex)] = {aMin, aDefault, aMax};
  return axis;
}

// With range 100/400/900, 250 gives -0.5, 650 gives 0.5 and 1000 is held at 1. A side of no width
// gives 0 instead of dividing by zero.
double TStandaloneLayoutFont::UserToNormalized(const TVariationAxis& aAxis, double aValue) const {
  const TAxisRange& r = fRanges.at(static_cast<size_t>(aAxis.ItemIndex));
  if (aValue < r.Default) return r.Default > r.Min ? std::max(-1.0, (aValue - r.Default) / (r.Default - r.Min)) : 0;
  if (aValue > r.Default) return r.Max > r.Default ? std::min(1.0, (aValue - r.Default) / (r.Max - r.Default)) : 0;
  return 0;
}

double TStandaloneLayoutFont::NormalizedToUserRounded(const TVariationAxis& aAxis, double aValue) const {
  const TAxisRange& r = fRanges.at(static_cast<size_t>(aAxis.ItemIndex));
  const double v = aValue < 0 ? r.Default + aValue * (r.Default - r.Min) : r.Default + aValue * (r.Max - r.Default);
  return std::round(v * 1000) / 1000;
}

}  // namespace vm::fe
