// The GSUB and GPOS reader against fontTools: the feature set read from Debian's fonts (GDEF, GSUB,
// then GPOS) dumps the same scripts, language systems, features, lookups (kind, flags, filter
// class) and subtable contents as fixtures/layout_dump.py writes from fontTools after the reader's
// documented transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetreader.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/sfntfile.h"
#include "fontengine/tests/testloader.h"

namespace vm::fe {
namespace {

std::string TagText(uint32_t aTag) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((aTag >> (8 * i)) & 0xFF);
  return s;
}

template <class T>
int32_t IndexIn(const std::vector<T*>& aList, const T* aItem) {
  return static_cast<int32_t>(std::find(aList.begin(), aList.end(), aItem) - aList.begin());
}

std::string SubtableSummary(TAbstractFeatureSetLookupSub& aSub) {
  auto distinctInputs = [](TGSUBSimpleSub& s) {
    std::set<int32_t> in;
    for (int32_t i = 0; i < s.Count(); ++i)
      if (!s.Items(i).Input().IsEmpty())
        for (const TLayoutGlyph* g : s.Items(i).Input().Items(0)->Glyphs()) in.insert(g->GlyphIndex());
    return static_cast<int32_t>(in.size());
  };
  if (auto* s = dynamic_cast<TGSUBSingleSub*>(&aSub)) return Format("single %d", {distinctInputs(*s)});
  if (auto* s = dynamic_cast<TGSUBMultipleSub*>(&aSub)) return Format("multiple %d", {distinctInputs(*s)});
  if (auto* s = dynamic_cast<TGSUBAlternateSub*>(&aSub)) return Format("alternate %d", {distinctInputs(*s)});
  if (auto* s = dynamic_cast<TGSUBLigatureSub*>(&aSub)) return Format("ligature %d", {s->Count()});
  if (auto* s = dynamic_cast<TAbstractContextBaseLookupSub*>(&aSub)) return Format("context %d", {s->Rules().Count()});
  if (auto* s = dynamic_cast<TReverseChainingSub*>(&aSub)) return Format("reverse %d", {s->GetItemCount()});
  if (auto* s = dynamic_cast<TGPOSSingleSub*>(&aSub)) return Format("single %d", {s->GetItemCount()});
  if (auto* s = dynamic_cast<TGPOSPairSub*>(&aSub)) {
    const auto& p = s->Pairs();
    return Format("pair %d", {static_cast<int32_t>(std::count_if(p.begin(), p.end(), [](const TGPOSPair& x) { return x.Second; }))});
  }
  if (auto* s = dynamic_cast<TGPOSCursiveSub*>(&aSub))
    return Format("cursive %d %d", {static_cast<int32_t>(s->Entries().size()), static_cast<int32_t>(s->Exits().size())});
  if (auto* s = dynamic_cast<TGPOSMarkSub*>(&aSub)) {
    std::set<int32_t> marks, bases;
    for (const TMarkAttachPair& p : s->MarkPairs())
      for (const TLayoutGlyph* g : p.MarkClass->Glyphs()) marks.insert(g->GlyphIndex());
    for (const TGlyphClass* c : s->BaseClasses())
      for (const TLayoutGlyph* g : c->Glyphs()) bases.insert(g->GlyphIndex());
    return Format("mark %d %d", {static_cast<int32_t>(marks.size()), static_cast<int32_t>(bases.size())});
  }
  return "?";
}

std::string Dump(TOpenTypeFeatureSet& aSet) {
  std::vector<std::string> lines;
  const auto& features = aSet.Features().List();
  const auto& lookups = aSet.Lookups().List();
  for (TOpenTypeFeatureScript* script : aSet.Scripts()) {
    std::vector<std::pair<std::string, const TOpenTypeFeatureLanguage*>> langs;
    for (const TOpenTypeFeatureLanguage* l : script->Languages()) langs.emplace_back(TagText(l->Tag().Tag), l);
    if (script->DefaultLanguage()) langs.emplace_back("dflt", script->DefaultLanguage());
    std::sort(langs.begin(), langs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tag, l] : langs) {
      std::string line = "S " + TagText(script->Tag().Signature) + " " + tag + ":";
      for (const TOpenTypeFeature* f : l->Features()) line += " " + std::to_string(IndexIn(features, f));
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  for (size_t i = 0; i < features.size(); ++i) {
    std::string line = Format("F %d %s:", {static_cast<int32_t>(i), TagText(features[i]->Tag().Tag)});
    for (const TAbstractFeatureSetLookup* l : features[i]->Lookups()) line += " " + std::to_string(IndexIn(lookups, l));
    lines.push_back(line);
  }
  for (size_t i = 0; i < lookups.size(); ++i) {
    TAbstractFeatureSetLookup& l = *lookups[i];
    std::string filter = "-";
    if (const TGlyphClass* c = l.FilterClass()) {
      std::vector<int32_t> ids;
      for (const TLayoutGlyph* g : c->Glyphs()) ids.push_back(g->GlyphIndex());
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      filter.clear();
      for (int32_t id : ids) filter += (filter.empty() ? "" : ",") + std::to_string(id);
    }
    std::string subs;
    l.SubTables().ForEach([&](TAbstractFeatureSetLookupSub& s) { subs += (subs.empty() ? "" : " | ") + SubtableSummary(s); });
    char flags[8];
    std::snprintf(flags, sizeof flags, "%04x", l.Flags());
    lines.push_back(Format("L %d %d %s %s: %s", {static_cast<int32_t>(i), static_cast<int32_t>(l.GetLookupKind()), std::string(flags),
                                                 filter, subs}));
  }
  std::string out;
  for (const std::string& s : lines) out += s + "\n";
  return out;
}

TEST(ReaderOracle, FeatureSetsOfDebianFontsEqualFontTools) {
  const std::vector<std::string> fonts = testing::LayoutOracleFonts(true);
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/layout_dump.py").string();
  for (const std::string& path : fonts) {
    const std::vector<uint8_t> file = testing::ReadFileBytes(path);
    const testing::SfntFace face = testing::ReadSfntFace(file);
    TFontContainer container;
    const int32_t glyphs = static_cast<int32_t>(testing::BE16(face.Table(file, "maxp"), 4));
    for (int32_t g = 0; g < glyphs; ++g) container.AddGlyph(u"g" + Utf8ToUtf16(std::to_string(g)));
    TShapingFont font(container);
    TOpenTypeFeatureSet set(font);
    ReadGDEFTable(set, face.Table(file, "GDEF"));
    ReadLayoutTable(set, ltGSUB, face.Table(file, "GSUB"));
    ReadLayoutTable(set, ltGPOS, face.Table(file, "GPOS"));
    std::istringstream expected(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " +
                                                        vm::testing::ShellQuote(path)));
    std::istringstream ours(Dump(set));
    int32_t line = 0;
    for (std::string a, b;; a.clear(), b.clear()) {
      const bool more = static_cast<bool>(std::getline(expected, a)), more2 = static_cast<bool>(std::getline(ours, b));
      if (!more && !more2) break;
      ++line;
      EXPECT_EQ(b, a) << path << " line " << line;
      if (a != b) break;  // one difference per font is enough to read
    }
    EXPECT_GT(line, 3) << path << ": the dump holds the scripts, features and lookups";
  }
}

}  // namespace
}  // namespace vm::fe
