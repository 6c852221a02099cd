#pragma once
// A real font imported through the engine's importer for the editor-model tests.
#include <filesystem>
#include <memory>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/opentypeimporter.h"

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

}  // namespace vm::fe::testing
