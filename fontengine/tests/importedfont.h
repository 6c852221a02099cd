#pragma once
// A real font imported through the engine's importer for the editor-model and layout tests, and a
// glyph's outline interpolated over its master layers.
#include <filesystem>
#include <memory>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphlayerinterpolator.h"
#include "fontengine/container/layervaroutline.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/importdump.h"

namespace vm::fe::testing {

inline const char* kInterRoman = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

struct TImportedFont {
  std::unique_ptr<TFontContainer> Font = std::make_unique<TFontContainer>();
  std::unique_ptr<TOpenTypeImporter> Importer = std::make_unique<TOpenTypeImporter>(*Font);
  // The layout the importer gave the container, and its feature set.
  TImportedLayout& Layout() const { return dynamic_cast<TImportedLayout&>(Font->FeatureSet()); }
  TOpenTypeFeatureSet& Set() const { return Layout().FeatureSet; }
};

// A font imported for its layout: glyph names as the font has them, the importer's warnings dropped.
inline std::unique_ptr<TImportedFont> ImportLayoutFont(const std::string& aPath, bool aReadOnly) {
  auto out = std::make_unique<TImportedFont>();
  out->Importer->SetIsReadOnly(aReadOnly);
  out->Importer->SetFixGlyphNames(fgnNever);
  const TWarningSinkScope sink([](std::string_view) {});
  out->Importer->ImportFromFile(aPath);
  return out;
}

// Null when the file is not installed.
inline std::unique_ptr<TImportedFont> ImportFontFile(const std::string& aPath) {
  if (!std::filesystem::exists(aPath)) return nullptr;
  auto f = std::make_unique<TImportedFont>();
  f->Importer->ImportFromFile(aPath);
  return f;
}

// A glyph's outline at a user location (one value per used axis), by the glyph's interpolator over
// its master layers.
inline bool InterpolateGlyph(TFontContainer& aFont, TGlyphContainer& aGlyph, const std::vector<double>& aUser,
                             TVarGlyphOutline& aOut) {
  TVarTuple at;
  size_t k = 0;
  for (int32_t a = 0; a < aFont.VariationAxes().Count(); ++a)
    if (aFont.VariationAxes()[a].axisUsed) at.Add(aFont.VariationAxes()[a].UserToNormalized(k < aUser.size() ? aUser[k++] : 0));
  return aGlyph.Layers().Interpolator().GenerateOutline(at, aOut);
}

}  // namespace vm::fe::testing
