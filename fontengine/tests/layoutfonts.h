#pragma once
// An installed font with its layout tables read into a feature set (GDEF, then GSUB, then GPOS),
// and a run shaped with one feature selected: glyph ids, advances and the glyphs' absolute
// positions in font units as the line layout places them (left to right from 0, or right to left
// from 0 for a right-to-left run).
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>


#include "common/utils/readerwriter.h"

#include "fontengine/shaping/applyfeatures.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/tests/shapingfonts.h"
#include "fontengine/tests/varfont.h"
#include "platform/sysinfo.h"

namespace vm::fe::testing {

// Every feature HarfBuzz applies on its own for the scripts of the oracle fonts.
inline const std::vector<std::string>& HarfBuzzDefaultFeatures() {
  static const std::vector<std::string> features = {
      "rvrn", "ltra", "ltrm", "rtla", "rtlm", "frac", "numr", "dnom", "rand", "trak", "abvm", "blwm", "ccmp", "locl",
      "mark", "mkmk", "rlig", "calt", "clig", "curs", "dist", "kern", "liga", "rclt", "stch", "isol", "fina", "fin2",
      "fin3", "medi", "med2", "init", "mset", "nukt", "akhn", "rphf", "rkrf", "pref", "blwf", "abvf", "half", "pstf",
      "vatu", "cjct", "pres", "abvs", "blws", "psts", "haln"};
  return features;
}

// Debian's fonts of the layout oracles: Latin, Greek, Cyrillic, Hebrew, Arabic, Devanagari, Thai,
// and (aWithCff) a CFF font; those not installed are left out.
inline std::vector<std::string> LayoutOracleFonts(bool aWithCff) {
  const std::string noto = "/usr/share/fonts/truetype/noto/", dejavu = "/usr/share/fonts/truetype/dejavu/";
  std::vector<std::string> out;
  for (const std::string& p : {dejavu + "DejaVuSans.ttf", dejavu + "DejaVuSerif.ttf",
                               std::string("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
                               noto + "NotoSans-Regular.ttf", noto + "NotoSansHebrew-Regular.ttf", noto + "NotoSansArabic-Regular.ttf",
                               noto + "NotoSansDevanagari-Regular.ttf", noto + "NotoSansThai-Regular.ttf",
                               std::string(aWithCff ? "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf" : "")})
    if (!p.empty() && std::filesystem::exists(p)) out.push_back(p);
  return out;
}

// hb-shape's feature list that switches every default feature off but aOn.
inline std::string HarfBuzzOnlyFeature(const std::string& aOn) {
  std::string s;
  for (const std::string& f : HarfBuzzDefaultFeatures())
    if (aOn != f) s += std::string(s.empty() ? "" : ",") + "-" + f;
  return s + ",+" + aOn;
}

// A text given as hexadecimal code points joined by "." (the case table's form), in UTF-8.
inline std::string Utf8OfHexCodePoints(const std::string& aHex) {
  std::u16string text;
  std::stringstream in(aHex);
  for (std::string hex; std::getline(in, hex, '.');) {
    const uint32_t cp = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    if (cp < 0x10000) {
      text.push_back(static_cast<char16_t>(cp));
    } else {
      text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return Utf16ToUtf8(text);
}

struct TLayoutTestFont {
  std::unique_ptr<TShapingTestFont> Shaping;
  TItemVariationStore Store;  // GDEF's, before the feature set, which refers to it
  std::unique_ptr<TOpenTypeFeatureSet> FeatureSet;
  TShapingFont& Font() const { return *Shaping->Font; }
};

// A variable font gets its axes from 'fvar' and 'avar' before its tables are read: conditions of
// feature variations name the container's axes by index and hold user values, which the axes'
// ranges normalise; its value records and anchors follow GDEF's item variation store to masters.
// aReadOnly as the application imports fonts; false as an editor does (automatic class names
// made unique).
inline std::unique_ptr<TLayoutTestFont> LoadLayoutTestFont(const std::string& aPath, bool aReadOnly = true) {
  auto out = std::make_unique<TLayoutTestFont>();
  out->Shaping = LoadShapingTestFont(aPath);
  const std::vector<uint8_t> file = ReadFileBytes(aPath);
  const SfntFace face = ReadSfntFace(file);
  ReadFvarAxes(face.Table(file, "fvar"), face.Table(file, "avar"), out->Shaping->Font->Axes());
  out->FeatureSet = std::make_unique<TOpenTypeFeatureSet>(*out->Shaping->Font);
  out->FeatureSet->SetIsReadOnly(aReadOnly);
  TFontContainer& container = out->Shaping->Font->Container();
  const bool variable = container.VariationAxes().Used() > 0;
  if (variable) {
    // The default master made before the axes stands at the default of each.
    TVarTuple& origin = container.FontMasters().DefaultMaster()->MutableTuple();
    while (origin.Count() < container.VariationAxes().Used()) origin.Add(0);
    out->FeatureSet->SetVariationSources(&container.FontMasters(), &out->Store);
  }
  ReadGDEFTable(*out->FeatureSet, face.Table(file, "GDEF"), variable ? &out->Store : nullptr, variable ? &container : nullptr);
  ReadLayoutTable(*out->FeatureSet, ltGSUB, face.Table(file, "GSUB"));
  ReadLayoutTable(*out->FeatureSet, ltGPOS, face.Table(file, "GPOS"));
  return out;
}

struct TPlacedGlyph {
  int32_t Glyph = 0, Advance = 0, X = 0, Y = 0;
  bool operator==(const TPlacedGlyph&) const = default;
};

struct TShapedRun {
  std::vector<TPlacedGlyph> Glyphs;
  bool RightToLeft = false;
  int32_t Width = 0;
  uint32_t Script = 0;  // of the first segment
  int32_t Segments = 0;
};

// The glyphs of the segments in logical order, placed as the line layout places them.
inline TShapedRun PlaceRun(const TGlyphRun& aRun) {
  TShapedRun out;
  for (int32_t s = 0; s < aRun.Count(); ++s) {
    const TScriptSegment& seg = aRun.Items(s);
    out.RightToLeft = out.RightToLeft || !seg.LTR();
    if (s == 0) out.Script = seg.Script();
    ++out.Segments;
    std::vector<std::pair<const TGlyphPositioning*, TPlacedGlyph>> placed;
    auto where = [&](const TGlyphPositioning* g) -> const TPlacedGlyph* {
      for (const auto& [p, v] : placed)
        if (p == g) return &v;
      return nullptr;
    };
    double pen = 0;
    for (int32_t i = 0; i < seg.Count(); ++i) {
      const TGlyphPositioning& g = seg.Items(i);
      const TGlyphPositioning* anchor = g.ConnectGlyphCursPrev() ? g.ConnectGlyphCursPrev() : g.PlacementGlyphMarkPos();
      const TPlacedGlyph* a = anchor ? where(anchor) : nullptr;
      const int32_t advance = g.AdvanceWidth() + g.XAdvance();
      // The advance reported is the pen's: a nonspacing mark moves it by nothing.
      const bool moves = seg.LTR() ? advance != 0 && g.OriginalGeneralCategory() != gcNonspacingMark : !g.ActsAsMark();
      TPlacedGlyph p{g.Glyph()->GlyphIndex(), moves ? advance : 0, 0, 0};
      double x;
      if (seg.LTR()) {
        x = a ? a->X + (g.PlacementGlyphAdjkPos() ? anchor->AdvanceWidth() + anchor->XAdvance() : 0) : pen;
        x += g.XPlacementMrk();
        if (advance != 0 && g.OriginalGeneralCategory() != gcNonspacingMark) pen = x + advance;
      } else {
        pen -= advance;
        x = (a ? a->X : pen) + g.XPlacementMrk();
        if (!g.ActsAsMark()) pen = x;
      }
      p.X = static_cast<int32_t>(x) + g.XPlacementVal();
      p.Y = (a ? a->Y : 0) + g.YPlacement();
      placed.emplace_back(&g, p);
    }
    for (const auto& [g, p] : placed) out.Glyphs.push_back(p);
    out.Width += static_cast<int32_t>(pen < 0 ? -pen : pen);
  }
  return out;
}

// The text shaped with the one feature selected (the script's default language system) at a
// layer (nullptr: the default master), in aRun (of the font) when given.
inline TShapedRun ShapeWithFeature(TShapingFont& aFont, TOpenTypeFeatureSet& aFeatureSet, const std::u16string& aText,
                                   const std::string& aFeature, TGlyphRun* aRun = nullptr, const TBaseLayer* aLayer = nullptr) {
  std::unique_ptr<TGlyphRun> own;
  if (!aRun) own = std::make_unique<TGlyphRun>(aFont);
  TGlyphRun& run = aRun ? *aRun : *own;
  run.ClearAndInit(false);
  run.AddString(aText, aLayer);
  run.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  tags.AddFeature(aFeature);
  for (int32_t s = 0; s < run.Count(); ++s) ApplyToRun(aFeatureSet, run.Items(s), tags, 0, false);
  return PlaceRun(run);
}
inline TShapedRun ShapeWithFeature(TLayoutTestFont& aFont, const std::u16string& aText, const std::string& aFeature,
                                   TGlyphRun* aRun = nullptr) {
  return ShapeWithFeature(aFont.Font(), *aFont.FeatureSet, aText, aFeature, aRun);
}

// The text shaped with the font's default features (the script's default language system), in
// aRun, with or without the run's trace.
inline void ShapeDefault(TOpenTypeFeatureSet& aFeatureSet, const std::u16string& aText, TGlyphRun& aRun, bool aTrace = false) {
  aRun.SetTracing(aTrace);
  aRun.ClearAndInit(false);
  aRun.AddString(aText);
  aRun.Prepare(0);
  TOpenTypeFeatureTagRecList tags;
  for (int32_t s = 0; s < aRun.Count(); ++s) ApplyToRun(aFeatureSet, aRun.Items(s), tags, 0, true);
}
inline void ShapeDefault(TLayoutTestFont& aFont, const std::u16string& aText, TGlyphRun& aRun, bool aTrace) {
  ShapeDefault(*aFont.FeatureSet, aText, aRun, aTrace);
}

// The paragraphs of the shaping benchmark and tests: about 1,000 characters of text per script in
// fontengine/tests/fixtures/paragraphs (UTF-8), each with Debian's Noto face for it and HarfBuzz's
// script tag.
struct TParagraph {
  const char* Name;  // the text file's name without ".txt"
  const char* HarfBuzzScript;
  const char* Font;
};
inline const std::vector<TParagraph>& Paragraphs() {
  static const std::vector<TParagraph> paragraphs = {
      {"latn", "Latn", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
      {"grek", "Grek", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
      {"cyrl", "Cyrl", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
      {"arab", "Arab", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"},
      {"hebr", "Hebr", "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf"},
      {"thai", "Thai", "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf"},
      {"deva", "Deva", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"}};
  return paragraphs;
}
// A paragraph's text from the file at aPath, its last line break dropped.
inline std::string ReadParagraphText(const std::string& aPath) {
  const std::vector<uint8_t> bytes = ReadFileBytes(aPath);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// hb-shape of every text with the one feature on (every other default feature off; with no feature
// named, HarfBuzz's default features), at a location of the font's axes ("wght=700"; empty for the
// default), one result per text.
inline std::vector<std::vector<TPlacedGlyph>> HarfBuzz(const std::string& aFont, const std::string& aFeature,
                                                       const std::string& aScript, const std::vector<std::string>& aTexts,
                                                       const std::string& aVariations = "") {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("lookuporacle-" + std::to_string(platform::CurrentProcessId()) + ".txt");
  {
    std::ofstream out(file);
    for (const std::string& t : aTexts) out << t << "\n";
  }
  std::string script = aScript.empty() ? std::string() : " --script=" + aScript;
  if (!aVariations.empty()) script += " --variations=" + vm::testing::ShellQuote(aVariations);
  const std::string json = vm::testing::RunCommand("hb-shape --shapers=ot --output-format=json --no-glyph-names" + script + (aFeature.empty() ? std::string() : " --features=" +
                                                   vm::testing::ShellQuote(HarfBuzzOnlyFeature(aFeature))) + " --text-file=" +
                                                   vm::testing::ShellQuote(file.string()) + " " + vm::testing::ShellQuote(aFont));
  std::filesystem::remove(file);
  std::vector<std::vector<TPlacedGlyph>> out;
  const std::regex item("\"g\":(\\d+),\"cl\":\\d+,\"dx\":(-?\\d+),\"dy\":(-?\\d+),\"ax\":(-?\\d+)");
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    std::vector<TPlacedGlyph> glyphs;
    int32_t pen = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), item); it != std::sregex_iterator(); ++it) {
      const int32_t ax = std::stoi((*it)[4]);
      glyphs.push_back({std::stoi((*it)[1]), ax, pen + std::stoi((*it)[2]), std::stoi((*it)[3])});
      pen += ax;
    }
    out.push_back(std::move(glyphs));
  }
  return out;
}

// Logical order, x from the run's right end, like ours.
inline void ToLogicalRightToLeft(std::vector<TPlacedGlyph>& aGlyphs) {
  int32_t width = 0;
  for (const auto& g : aGlyphs) width += g.Advance;
  for (auto& g : aGlyphs) g.X -= width;
  std::reverse(aGlyphs.begin(), aGlyphs.end());
}

inline std::string Describe(const std::vector<TPlacedGlyph>& aGlyphs) {
  std::string s;
  for (const auto& g : aGlyphs) s += Format(" %d(a%d @%d,%d)", {g.Glyph, g.Advance, g.X, g.Y});
  return s;
}

// A feature set's project stream as bytes, and such bytes read into a feature set.
inline std::vector<uint8_t> FeatureSetStreamBytes(TOpenTypeFeatureSet& aSet) {
  TMemoryStream s;
  SaveFeatureSetToProjectStream(aSet, s);
  return s.Bytes();
}
inline void LoadFeatureSetStreamBytes(TOpenTypeFeatureSet& aSet, const std::vector<uint8_t>& aBytes) {
  TMemoryStream s(aBytes);
  LoadFeatureSetFromProjectStream(aSet, s);
}

}  // namespace vm::fe::testing
