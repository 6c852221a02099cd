#pragma once
// The canonical summary of an imported font, line by line in the form of import_oracle.py's
// "summary": glyph count, units per em, axes, instances, names, the character map, each glyph's
// name and advance, and each glyph's contours (points as x,y,on) and components.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/utils/readerwriter.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe::testing {

// The warning sink for the life of the object; the previous one comes back afterwards.
class TWarningSinkScope {
 public:
  explicit TWarningSinkScope(TWarningCollector::TSink aSink) : fOld(TWarningCollector::SetSink(std::move(aSink))) {}
  ~TWarningSinkScope() { TWarningCollector::SetSink(fOld); }
  TWarningSinkScope(const TWarningSinkScope&) = delete;
  TWarningSinkScope& operator=(const TWarningSinkScope&) = delete;

 private:
  TWarningCollector::TSink fOld;
};

// The non-empty lines of a text.
inline std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> out;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

inline std::string ImportOracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/import_oracle.py").string()) + " " + aArgs);
}

inline std::string DumpNumber(double aValue) {
  const double v = std::round(aValue * 1000) / 1000;
  char buf[64];
  if (v == std::floor(v)) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  else std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

inline std::string Utf16Hex(const std::u16string& aText) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (char16_t c : aText)
    for (int shift = 12; shift >= 0; shift -= 4) s += d[(c >> shift) & 15];
  return s;
}

// The outline line of one glyph's main outline ("" without contours); a closing point equal to the
// first is left out, as the oracle leaves it out.
inline std::string OutlineLine(int32_t aGlyph, const TOutlineBase& aOutline) {
  std::string line;
  for (TContour* c : aOutline.Elements().OutlineContours()) {
    int32_t n = c->Count();
    if (n > 1 && c->Items(n - 1)->OnCurve && c->Items(0)->OnCurve &&
        c->Items(n - 1)->Coordinate.X == c->Items(0)->Coordinate.X && c->Items(n - 1)->Coordinate.Y == c->Items(0)->Coordinate.Y)
      --n;
    line += line.empty() ? "" : " |";
    for (int32_t i = 0; i < n; ++i) {
      const TTrueTypePoint* p = c->Items(i);
      line += " " + DumpNumber(p->Coordinate.X) + "," + DumpNumber(p->Coordinate.Y) + "," + (p->OnCurve ? "1" : "0");
    }
  }
  return line.empty() ? line : "outline " + std::to_string(aGlyph) + line;
}

// The glyph, outline and component lines of every glyph at a master: its layer there, or the
// default layer for a glyph without one.
inline std::vector<std::string> DumpMasterOutlines(TFontContainer& aFont, const TFontMaster& aMaster) {
  std::vector<std::string> out;
  for (int32_t g = 0; g < aFont.GlyphCount(); ++g) {
    TGlyphContainer& glyph = aFont.Glyph(g);
    TGlyphLayerMaster* layer = glyph.Layers().FindByMaster(&aMaster);
    if (!layer) layer = &glyph.MainLayer();
    out.push_back("glyph " + std::to_string(g) + " " + Utf16ToUtf8(glyph.Name) + " " +
                  std::to_string(static_cast<int64_t>(std::lround(layer->Metrics().ValueAW()))));
    const std::string line = OutlineLine(g, layer->Outline());
    if (!line.empty()) out.push_back(line);
    for (TCompositeMember* m : layer->Outline().Elements().OutlineComponents())
      out.push_back("component " + std::to_string(g) + " " + std::to_string(m->GlyphIndexOrg) + " " +
                    DumpNumber(std::round(m->offsetX)) + " " + DumpNumber(std::round(m->offsetY)));
  }
  return out;
}

inline std::vector<std::string> DumpImportedFont(TFontContainer& aFont) {
  std::vector<std::string> out;
  out.push_back("glyphs " + std::to_string(aFont.GlyphCount()));
  out.push_back("upem " + std::to_string(aFont.GlobalMetrics().UnitsPerEm));
  TVariationAxes& axes = aFont.VariationAxes();
  for (int32_t a = 0; a < axes.Count(); ++a)
    if (axes[a].axisUsed)
      out.push_back("axis " + axes[a].AxisTag + " " + DumpNumber(axes[a].minValue) + " " + DumpNumber(axes[a].defaultValue) +
                    " " + DumpNumber(axes[a].maxValue));
  // fvar's named instances (the one added at the default master is not included, nor a static
  // font's only one), at their user coordinates.
  TVarInstances& instances = aFont.VarInstances();
  for (int32_t i = 0; i < instances.Count(); ++i) {
    const TVarInstance& inst = instances[i];
    if (!inst.Include || !aFont.IsVariable()) continue;
    std::string line = "instance " + std::to_string(inst.SubfamilyNameID);
    for (int32_t a = 0; a < axes.Count() && a < inst.Coordinates.Count(); ++a)
      line += " " + DumpNumber(axes[a].DesignSpaceToUser(inst.Coordinates[a]));
    out.push_back(line);
  }
  const TStatAxisValues& stat = aFont.StyleAttributes().StatAxisValues;
  for (int32_t i = 0; i < stat.Count(); ++i) {
    const TStatAxisValue& v = stat[i];
    std::string line = "stat " + std::to_string(v.format) + " " + std::to_string(v.Flags()) + " " + std::to_string(v.valueNameID);
    for (int32_t k = 0; k < v.axisCombinations.Count(); ++k)
      line += " " + v.axisCombinations[k].axis->AxisTag + "=" + DumpNumber(v.axisCombinations[k].value);
    out.push_back(line);
  }
  // The default instance's names: family and subfamily stand in the typographic names (ids 16
  // and 17) where they were the same.
  if (const TVarInstance* def = aFont.GetDefaultVarInstance()) {
    const TSingleNameList& family = def->NameFontFamily.ContainsDefault() ? def->NameFontFamily : aFont.GlobalMetrics().FontName;
    const TSingleNameList& subfamily = def->NameFontSubfamily.ContainsDefault() ? def->NameFontSubfamily : def->StyleName;
    const std::pair<int, const TSingleNameList*> names[] = {
        {1, &family}, {2, &subfamily}, {4, &def->NameFullFontName}, {6, &def->NamePostScript}};
    for (const auto& [id, list] : names)
      if (list->ContainsDefault()) out.push_back("name " + std::to_string(id) + " " + Utf16Hex(list->DefaultName()));
  }
  for (int32_t i = 0; i < aFont.Characters().Count(); ++i) {
    const TCharacterContainer& c = aFont.Characters()[i];
    out.push_back("cmap " + std::to_string(c.Codepoint()) + " " + std::to_string(c.Glyph()->Index()));
  }
  if (auto* layout = dynamic_cast<TImportedLayout*>(&aFont.FeatureSet())) {
    for (size_t g = 0; g < layout->GlyphClasses.size(); ++g)
      if (layout->GlyphClasses[g]) out.push_back("gdef " + std::to_string(g) + " " + std::to_string(layout->GlyphClasses[g]));
    if (TAnchorClass* caret = layout->FeatureSet.AnchorClasses().FindClass("caret"))
      for (int32_t g = 0; g < aFont.GlyphCount(); ++g)
        for (int32_t k = 0; k < 16; ++k)
          if (TOTGPOSAnchor* a = layout->FeatureSet.Anchors().FindAnchor(layout->Font.Glyph(g), caret, false, k))
            out.push_back("caret " + std::to_string(g) + " " + std::to_string(k) + " " + std::to_string(a->fXCoord));
  }
  for (int32_t g = 0; g < aFont.GlyphCount(); ++g) {
    TGlyphContainer& glyph = aFont.Glyph(g);
    out.push_back("glyph " + std::to_string(g) + " " + Utf16ToUtf8(glyph.Name) + " " +
                  std::to_string(static_cast<int64_t>(std::lround(glyph.Metrics().ValueAW()))));
    const std::string line = OutlineLine(g, glyph.MainOutline());
    if (!line.empty()) out.push_back(line);
    for (TCompositeMember* m : glyph.MainOutline().Elements().OutlineComponents())
      out.push_back("component " + std::to_string(g) + " " + std::to_string(m->GlyphIndexOrg) + " " +
                    DumpNumber(m->offsetX) + " " + DumpNumber(m->offsetY));
  }
  return out;
}

}  // namespace vm::fe::testing
