#pragma once
// The small test loader: a font container built from a font file's table bytes (head, maxp,
// loca, glyf) and the glyph order that fontTools writes beside it, until the importer exists.
#include <memory>
#include <sstream>
#include <string>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe::testing {

inline std::string GlyfOracle(const std::string& aArgs) {
  return vm::testing::RunCommand("/usr/bin/python3 " +
                                 vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/glyf_oracle.py").string()) +
                                 " " + aArgs);
}

struct TLoadedFont {
  std::unique_ptr<TFontContainer> Font;
  TGlyfLoadReport Report;
  int32_t IndexToLocFormat = 0;
};

// aWithNames: the glyph names from fontTools' glyph order (one more process per font).
inline TLoadedFont LoadTestFont(const std::string& aPath, bool aWithNames = false) {
  TLoadedFont out;
  const std::vector<uint8_t> file = ReadFileBytes(aPath);
  const SfntFace face = ReadSfntFace(file);
  const std::vector<uint8_t> head = face.Table(file, "head"), maxp = face.Table(file, "maxp");
  out.IndexToLocFormat = static_cast<int16_t>(BE16(head, 50));
  out.Font = std::make_unique<TFontContainer>();
  if (aWithNames) {
    std::istringstream names(GlyfOracle("order " + vm::testing::ShellQuote(aPath)));
    std::string name;
    while (std::getline(names, name)) out.Font->AddGlyph(std::u16string(name.begin(), name.end()));
  }
  // A CFF font (no loca): the named glyphs without outlines.
  if (aWithNames && !face.tables.count("loca") && face.tables.count("CFF ")) return out;
  out.Report = out.Font->LoadTrueTypeOutlines(face.Table(file, "loca"), face.Table(file, "glyf"), out.IndexToLocFormat,
                                              static_cast<int32_t>(BE16(maxp, 4)));
  return out;
}

}  // namespace vm::fe::testing
