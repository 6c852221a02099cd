#pragma once
// A real font imported through the engine's importer for the editor-model tests, and the outline of
// a glyph layer in the form the glyph interpolator reads.
#include <filesystem>
#include <memory>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/variations/tuplevariations.h"

namespace vm::fe::testing {

inline const char* kInterRoman = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

struct TImportedFont {
  std::unique_ptr<TFontContainer> Font = std::make_unique<TFontContainer>();
  std::unique_ptr<TOpenTypeImporter> Importer = std::make_unique<TOpenTypeImporter>(*Font);
};

// Null when the file is not installed.
inline std::unique_ptr<TImportedFont> ImportFontFile(const std::string& aPath) {
  if (!std::filesystem::exists(aPath)) return nullptr;
  auto f = std::make_unique<TImportedFont>();
  f->Importer->ImportFromFile(aPath);
  return f;
}

inline TVarGlyphOutline VarOutlineOfLayer(TBaseGlyphLayer& aLayer) {
  TVarGlyphOutline out;
  const TOutlineElements& e = aLayer.Outline().Elements();
  for (TContour* c : e.OutlineContours()) {
    for (int32_t i = 0; i < c->Count(); ++i) out.Points.push_back(c->Items(i)->Coordinate);
    out.ContourEnds.push_back(static_cast<int32_t>(out.Points.size()) - 1);
  }
  for (TCompositeMember* m : e.OutlineComponents())
    out.Components.push_back({m->offsetX, m->offsetY, m->xScale, m->yScale, m->scale01, m->scale10});
  out.AdvanceWidth = aLayer.Metrics().AdvanceWidth;
  return out;
}

}  // namespace vm::fe::testing
