// A glyph's colour layers as an SVG document.
#include <cstdio>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"

namespace vm::fe {
namespace {

// name="value" for a colour, with name-opacity="a" after it when the colour is not opaque.
std::string ColorAttribute(const char* aName, int32_t aEntry, const TFontPalette* aPalette, bool aIncludeCPAL) {
  // Answered before the palette is looked at, so a null palette is acceptable for the foreground
  // entry. The text colour of the surrounding document then applies, and no opacity is written.
  if (aEntry == kForegroundPaletteEntry) return std::string(aName) + "=\"currentColor\"";
  if (!aPalette || aEntry < 0 || aEntry >= aPalette->Count())
    throw EListError("List index out of bounds (" + std::to_string(aEntry) + ")");
  const TAlphaColor c = (*aPalette)[aEntry].Color();
  const unsigned a = c >> 24 & 0xFF, r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  char value[64];
  // The palette colour serves as the fallback of a CSS variable: entry 3 with colour 0xFF102030
  // gives var(--color3, #102030).
  if (aIncludeCPAL) std::snprintf(value, sizeof value, "var(--color%d, #%.2X%.2X%.2X)", aEntry, r, g, b);
  else std::snprintf(value, sizeof value, "#%.2X%.2X%.2X", r, g, b);
  std::string out = std::string(aName) + "=\"" + value + "\"";
  if (a != 255) {
    // "%.8f" with a full stop whatever the locale: a / 255 in fixed point.
    const long long scaled = (static_cast<long long>(a) * 1000000000LL / 255 + 5) / 10;
    char opacity[32];
    // scaled counts hundred-millionths. Alpha 128 gives 501960784, plus 5 and divided by 10 is
    // 50196078, printed as 0.50196078; the zero padding keeps small fractions in place.
    std::snprintf(opacity, sizeof opacity, "%lld.%08lld", scaled / 100000000, scaled % 100000000);
    out += std::string(" ") + aName + "-opacity=\"" + opacity + "\"";
  }
  return out;
}

}  // namespace

void TGlyphContainer::ConvertCOLRtoSVG(bool aIncludeCPAL, bool aSingleLine, int32_t aStrokeWidth,
                                       int32_t aColorPaletteIndex) {
  // Any earlier document is dropped first, also for a glyph without colour layers, which therefore
  // ends with none.
  if (fRare) fRare->SVGDocument = std::vector<uint8_t>();
  if (HasColor()) {
    const TPalettesList* palettes = fFontContainer ? &fFontContainer->Palettes() : nullptr;
    const TFontPalette* palette = nullptr;
    std::vector<std::string> lines;
    // Font outlines have y pointing up and SVG has it pointing down, hence the flip around all
    // paths.
    lines.push_back("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"scale(1,-1)\">");
    const TColorGlyphs& layers = std::as_const(*this).ColorGlyphs();
    for (int32_t i = 0; i < layers.Count(); ++i) {
      const TColorGlyph& layer = layers[i];
      // The palette is looked up at the first layer that needs it and then reused, so a glyph
      // painted only in the foreground colour converts even in a font without palettes.
      if (layer.PaletteEntryIndex() != kForegroundPaletteEntry && !palette) {
        if (!palettes || !palettes->ValidIndex(aColorPaletteIndex))
          throw EListError("List index out of bounds (" + std::to_string(aColorPaletteIndex) + ")");
        palette = &(*palettes)[aColorPaletteIndex];
      }
      std::string style;
      if (aSingleLine) {
        style = "fill=\"none\" " + ColorAttribute("stroke", layer.PaletteEntryIndex(), palette, aIncludeCPAL) +
                " stroke-width=\"" + std::to_string(aStrokeWidth) +
                "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
      } else {
        style = ColorAttribute("fill", layer.PaletteEntryIndex(), palette, aIncludeCPAL);
      }
      // A layer without a glyph adds no path, but its palette entry has been checked by now and
      // can still throw.
      if (layer.Glyph()) lines.push_back(layer.Glyph()->MainOutline().ToPath(aSingleLine, style));
    }
    lines.push_back("</g></svg>");
    // The document is filled only after every layer has converted, so an exception above leaves it
    // empty, not half written.
    for (const std::string& line : lines) {
      std::vector<uint8_t>& document = SVGDocumentToWrite();
      document.insert(document.end(), line.begin(), line.end());
      document.push_back('\r');
      document.push_back('\n');
    }
  }
  States.Include(gsPropertyChanged);
}

void TFontContainer::ConvertCOLRtoSVG(bool aIncludeCPAL, bool aSingleLine) {
  // The stroke width follows the em size: 2048 units give 64, and 1000 give 31 after truncation.
  const int32_t strokeWidth = fGlobalMetrics.UnitsPerEm / 32;
  const int32_t palette = ColorPaletteIndex();
  // Glyphs that already have an SVG document are passed over, because the conversion would discard
  // it.
  for (const auto& g : fGlyphs)
    if (g->ColorSVGDocument().empty()) g->ConvertCOLRtoSVG(aIncludeCPAL, aSingleLine, strokeWidth, palette);
}

}  // namespace vm::fe
