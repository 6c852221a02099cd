#pragma once
// A font of the layout benchmarks without the test runner: its glyphs, advances, character map
// (fontTools' best cmap) and layout tables read into a feature set (GDEF, GSUB, then GPOS).
#include <memory>
#include <sstream>
#include <string>

#include "bench/outlinepeer.h"
#include "fontengine/tests/layoutfonts.h"
#include "platform/testsupport/process.h"

namespace vm::benchpeer {

// The font with its advances, character map (fontTools' best cmap) and layout tables.
inline std::unique_ptr<vm::fe::testing::TLayoutTestFont> LoadLayoutBenchFont(const std::string& aPath) {
  using namespace vm::fe;
  auto out = std::make_unique<fe::testing::TLayoutTestFont>();
  out->Shaping = std::make_unique<fe::testing::TShapingTestFont>();
  const std::vector<uint8_t> file = fe::testing::ReadFileBytes(aPath);
  const fe::testing::SfntFace face = fe::testing::ReadSfntFace(file);
  out->Shaping->Loaded.Font = std::make_unique<TFontContainer>();
  TFontContainer& c = *out->Shaping->Loaded.Font;
  const int32_t glyphs = static_cast<int32_t>(fe::testing::BE16(face.Table(file, "maxp"), 4));
  for (int32_t g = 0; g < glyphs; ++g) c.AddGlyph();
  c.InitHmtxMetrics(face.Table(file, "hmtx"), static_cast<int32_t>(fe::testing::BE16(face.Table(file, "hhea"), 34)));
  std::istringstream cmap(vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/shaping_oracle.py").string()) +
      " cmap " + vm::testing::ShellQuote(aPath)));
  for (int32_t cp = 0, gid = 0; cmap >> cp >> gid;)
    if (c.ValidGlyphIndex(gid)) c.AddCharacter(cp, gid);
  out->Shaping->Font = std::make_unique<TShapingFont>(c);
  out->FeatureSet = std::make_unique<TOpenTypeFeatureSet>(*out->Shaping->Font);
  out->FeatureSet->SetIsReadOnly(true);  // as the application imports fonts
  ReadGDEFTable(*out->FeatureSet, face.Table(file, "GDEF"));
  ReadLayoutTable(*out->FeatureSet, ltGSUB, face.Table(file, "GSUB"));
  ReadLayoutTable(*out->FeatureSet, ltGPOS, face.Table(file, "GPOS"));
  return out;
}

}  // namespace vm::benchpeer
