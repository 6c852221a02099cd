#pragma once
// A small font for the shaping tests: named glyphs with their code points, advance widths and
// OpenType glyph types, in a font container, bound to a shaping font and a feature set.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/layout/featureset.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/shaping/shapingtrace.h"

namespace vm::fe::testing {

struct TTestGlyph {
  std::string Name;
  std::vector<int32_t> CodePoints;
  int32_t Advance = 500;
  TGlyphOpenTypeType Type = gotBase;
};

class TShapingFixtureFont {
 public:
  // Glyph 0 is ".notdef" (advance 500, unmapped) unless the list starts with it.
  explicit TShapingFixtureFont(const std::vector<TTestGlyph>& aGlyphs) {
    if (aGlyphs.empty() || aGlyphs.front().Name != ".notdef") Add({".notdef", {}, 500, gotBase});
    for (const TTestGlyph& g : aGlyphs) Add(g);
    Font = std::make_unique<TShapingFont>(Container);
    for (size_t i = 0; i < fTypes.size(); ++i) Font->Glyph(static_cast<int32_t>(i))->SetOTTypeUsed(fTypes[i]);
    FeatureSet = std::make_unique<TOpenTypeFeatureSet>(*Font);
  }
  // The glyph of a name.
  TShapingGlyph* G(const std::string& aName) const { return Font->GlyphByName(aName); }

  TFontContainer Container;
  std::unique_ptr<TShapingFont> Font;
  std::unique_ptr<TOpenTypeFeatureSet> FeatureSet;

 private:
  void Add(const TTestGlyph& g) {
    TGlyphContainer& c = Container.AddGlyph(Utf8ToUtf16(g.Name));
    c.Metrics().InitAW(g.Advance);
    for (int32_t cp : g.CodePoints) Container.AddCharacter(cp, c.Index());
    fTypes.push_back(g.Type);
  }
  std::vector<TGlyphOpenTypeType> fTypes;
};

// Glyphs for every printable ASCII character ("a", "b", ..., "space", "slash" ...), each 500 wide.
inline std::vector<TTestGlyph> AsciiGlyphs() {
  std::vector<TTestGlyph> out;
  for (int32_t c = 0x20; c < 0x7F; ++c) {
    std::string name = c == ' ' ? "space" : c == '/' ? "slash" : std::string(1, static_cast<char>(c));
    if (c == '\\') name = "backslash";
    if (c >= '0' && c <= '9') name = "digit" + std::string(1, static_cast<char>(c));
    out.push_back({name, {c}, 500, gotBase});
  }
  return out;
}

// The glyph names of a run, segment by segment ("|" between segments).
inline std::string RunGlyphNames(const TGlyphRun& aRun) {
  std::string s;
  for (int32_t i = 0; i < aRun.Count(); ++i) {
    if (i > 0) s += "|";
    const TScriptSegment& seg = aRun.Items(i);
    for (int32_t j = 0; j < seg.Count(); ++j) s += (j > 0 ? " " : "") + seg.Items(j).GlyphName();
  }
  return s;
}

// Every trace line of a node and the nodes below it, depth-first.
inline std::vector<std::string> TraceLines(const TOTLFDebugBase& aNode) {
  std::vector<std::string> out;
  std::function<void(const TOTLFDebugBase&)> walk = [&](const TOTLFDebugBase& n) {
    out.push_back(n.DisplayName());
    if (auto* a = dynamic_cast<const TOTLFDebugActions*>(&n))
      for (int32_t i = 0; i < a->Count(); ++i) walk(a->Items(i));
  };
  walk(aNode);
  return out;
}

}  // namespace vm::fe::testing
