#pragma once
// An installed font for the shaping tests and benchmarks: its glyphs by the test loader, advances
// from its 'hmtx', characters from fontTools' best cmap (the engine's cmap reader comes later).
#include <memory>
#include <sstream>
#include <string>

#include "fontengine/shaping/shapingfont.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe::testing {

struct TShapingTestFont {
  TLoadedFont Loaded;
  std::unique_ptr<TShapingFont> Font;
};

inline std::unique_ptr<TShapingTestFont> LoadShapingTestFont(const std::string& aPath) {
  auto out = std::make_unique<TShapingTestFont>();
  out->Loaded = LoadTestFont(aPath, true);
  TFontContainer& c = *out->Loaded.Font;
  const std::vector<uint8_t> file = ReadFileBytes(aPath);
  const SfntFace face = ReadSfntFace(file);
  c.InitHmtxMetrics(face.Table(file, "hmtx"), static_cast<int32_t>(BE16(face.Table(file, "hhea"), 34)));
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/shaping_oracle.py").string();
  std::istringstream cmap(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " cmap " +
                                                  vm::testing::ShellQuote(aPath)));
  for (int32_t cp = 0, gid = 0; cmap >> cp >> gid;)
    if (c.ValidGlyphIndex(gid)) c.AddCharacter(cp, gid);
  out->Font = std::make_unique<TShapingFont>(c);
  const std::vector<uint8_t> head = face.Table(file, "head");
  out->Font->Metrics().UnitsPerEm = static_cast<int32_t>(BE16(head, 18));
  return out;
}

}  // namespace vm::fe::testing
