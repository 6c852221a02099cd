// Pair positioning written back: the pair lookups of Debian's fonts, read, written and spliced
// into a copy, give fontTools the same kerning glyph pair by glyph pair
// (fixtures/pair_oracle.py, which resolves subtables as a shaper does) and hb-shape the same
// glyphs and advances; pair subtables edited past 64 KiB are split and shape as before; the
// format a subtable is saved in follows its classes; the pair list keeps the first pair of two
// glyphs and the pairs that apply.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <sstream>

#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/layoutsplice.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
using testing::AddFeatureEverywhere;
using testing::Differences;
using testing::Q;
using testing::Shape;
using testing::Splice;
using testing::WriteAll;

std::string PairOracle(const std::string& aArgs) {
  return vm::testing::RunCommand("/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/pair_oracle.py").string()) + " " + aArgs);
}

std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> out;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The first lines that only one of two sorted line lists has.
std::string LineDifferences(const std::string& aExpected, const std::string& aActual) {
  const std::vector<std::string> a = Lines(aExpected), b = Lines(aActual);
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  std::string out = Format("%d lines only expected, %d only written", {static_cast<int32_t>(onlyA.size()), static_cast<int32_t>(onlyB.size())});
  for (size_t i = 0; i < std::min<size_t>(onlyA.size(), 5); ++i) out += "\n  expected " + onlyA[i];
  for (size_t i = 0; i < std::min<size_t>(onlyB.size(), 5); ++i) out += "\n  written  " + onlyB[i];
  return out;
}

struct TPairFont {
  const char* Name;
  const char* Path;
  std::vector<std::string> Locations;  // hb-shape --variations; {""} for a static font
};

void PrintTo(const TPairFont& aFont, std::ostream* aOut) { *aOut << aFont.Path; }

const TPairFont kPairFonts[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {""}},
    {"LiberationSans", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", {""}},
    {"NotoSans", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", {""}},
    {"Inter", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", {"", "wght=100", "wght=900"}},
};

class PairWriterFonts : public ::testing::TestWithParam<TPairFont> {
 protected:
  void SetUp() override {
    if (!fs::exists(GetParam().Path)) GTEST_SKIP() << GetParam().Path << " is not installed";
  }
};

TEST_P(PairWriterFonts, WrittenKerningIsTheFontsGlyphPairByGlyphPair) {
  const TPairFont& font = GetParam();
  auto model = testing::LoadLayoutTestFont(font.Path);
  std::string error;
  const std::string copy = Splice(font.Path, WriteAll(*model->FeatureSet), std::string("pairs") + font.Name, error);
  ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;
  const std::string original = PairOracle("pairs " + Q(font.Path)), written = PairOracle("pairs " + Q(copy));
  ASSERT_FALSE(original.empty()) << font.Name << " has no kerning";
  EXPECT_TRUE(original == written) << font.Name << ": " << LineDifferences(original, written);
  // The font's own kerned pairs as text, with the default features.
  std::vector<std::string> texts;
  for (const std::string& hex : Lines(PairOracle("texts " + Q(font.Path) + " 600"))) texts.push_back(testing::Utf8OfHexCodePoints(hex));
  ASSERT_GT(texts.size(), 100u) << font.Name;
  for (const std::string& at : font.Locations) {
    const std::string options = at.empty() ? "" : "--variations=" + Q(at);
    const std::string theirs = Shape(font.Path, texts, options), ours = Shape(copy, texts, options);
    EXPECT_EQ(ours, theirs) << font.Name << " at '" << at << "'" << Differences(theirs, ours, texts);
  }
}

// Distinct glyphs of the font that the cmap maps, with their code points, in code point order.
std::vector<std::pair<int32_t, TShapingGlyph*>> MappedGlyphs(TShapingFont& aFont, size_t aCount) {
  std::vector<std::pair<int32_t, TShapingGlyph*>> out;
  std::set<const TShapingGlyph*> seen;
  for (int32_t cp = 0x41; cp < 0x3000 && out.size() < aCount; ++cp) {
    // Letters and signs of the scripts hb-shape shapes left to right without reordering.
    if ((cp >= 0x0590 && cp < 0x0900) || (cp >= 0x0900 && cp < 0x1000) || (cp >= 0x1100 && cp < 0x1E00) || (cp >= 0x2000 && cp < 0x2070))
      continue;
    // Combining marks and controls: hb-shape treats them apart.
    if ((cp >= 0x7F && cp <= 0xA0) || (cp >= 0x0300 && cp < 0x0370) || (cp >= 0x0483 && cp < 0x048A) || (cp >= 0x1DC0 && cp < 0x1E00) ||
        (cp >= 0x20D0 && cp < 0x2100))
      continue;
    TShapingGlyph* g = aFont.GlyphByCodepoint(cp);
    if (g && g->GlyphIndex() > 0 && seen.insert(g).second) out.emplace_back(cp, g);
  }
  return out;
}

// The script a code point's segment has, roughly: Latin, Greek, Cyrillic, Armenian, else its block.
int32_t ScriptKey(int32_t aCodepoint) {
  if (aCodepoint < 0x370 || (aCodepoint >= 0x1E00 && aCodepoint < 0x1F00)) return 0;
  if (aCodepoint < 0x400 || (aCodepoint >= 0x1F00 && aCodepoint < 0x2000)) return 1;
  if (aCodepoint < 0x530) return 2;
  if (aCodepoint < 0x590) return 3;
  return 4 + (aCodepoint >> 8);
}

// A new pair lookup too large for one subtable: glyph pairs (100 x 175, about 70 KiB in format 1)
// or class pairs (150 first classes of two glyphs by 250 second classes, about 75 KiB of class
// records in format 2). Written, the lookup is split into "AutoSplit_%d" subtables; fontTools
// finds every pair with its value, and hb-shape places the sampled pairs as this engine did
// before the split.
TEST_P(PairWriterFonts, AnEditPastSixtyFourKilobytesIsSplitAndShapesAsBefore) {
  const TPairFont& font = GetParam();
  struct TCase {
    const char* Name;
    size_t Firsts, FirstSize, Seconds;
    uint16_t Format;
  } cases[] = {{"glyph pairs", 100, 1, 175, 1}, {"class pairs", 150, 2, 250, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto model = testing::LoadLayoutTestFont(font.Path, false);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    const auto glyphs = MappedGlyphs(model->Font(), c.Firsts * c.FirstSize + c.Seconds);
    ASSERT_EQ(glyphs.size(), c.Firsts * c.FirstSize + c.Seconds) << font.Name;
    // The first and the second glyphs spread over the same scripts, so that texts of one script
    // (one segment) can be shaped from both.
    std::vector<std::pair<int32_t, TShapingGlyph*>> firsts, seconds;
    for (size_t k = 0; k < glyphs.size(); ++k)
      (((k + 1) * c.Seconds) / glyphs.size() > (k * c.Seconds) / glyphs.size() ? seconds : firsts).push_back(glyphs[k]);
    ASSERT_EQ(seconds.size(), c.Seconds);
    auto cls = [&](const std::vector<std::pair<int32_t, TShapingGlyph*>>& aGlyphs, size_t aFrom, size_t aCount) {
      if (c.Format == 1) return set.GlyphClasses().ForceByGlyphId(aGlyphs[aFrom].second->GlyphIndex());
      auto k = std::make_unique<TGlyphClass>(&set, gcsFont);
      for (size_t i = aFrom; i < aFrom + aCount; ++i) k->AddGlyph(aGlyphs[i].second);
      TGlyphClass* found = nullptr;
      set.GlyphClasses().ForceByClass(std::move(k), found);
      return found;
    };
    auto* lookup = set.AddLookupOf<TGPOSPairLookup>();
    auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("big"));
    auto value = [](size_t i, size_t j) { return static_cast<int16_t>(-1 - static_cast<int32_t>((i + 3 * j) % 101)); };
    for (size_t i = 0; i < c.Firsts; ++i)
      for (size_t j = 0; j < c.Seconds; ++j) {
        // Class pairs: every first class with a quarter of the seconds fills the class matrix.
        if (c.Format == 2 && (i + j) % 4 != 0) continue;
        TGPOSPair p;
        p.fClassFirst = cls(firsts, i * c.FirstSize, c.FirstSize);
        p.fClassSecond = cls(seconds, j, 1);
        p.ValueFirst.fXAdvance = value(i, j);
        sub->Pairs().push_back(p);
      }
    AddFeatureEverywhere(set, "ss02", lookup);
    // The expected kerning, glyph pair by glyph pair, and this engine's shaping before the split.
    std::set<std::string> expected;
    for (const TGPOSPair& p : sub->Pairs())
      for (const TLayoutGlyph* a : p.fClassFirst->Glyphs())
        for (const TLayoutGlyph* b : p.fClassSecond->Glyphs())
          expected.insert(Format(" %d %d 0,0,%d,0 0,0,0,0 0", {a->GlyphIndex(), b->GlyphIndex(), p.ValueFirst.fXAdvance}));
    std::vector<std::string> texts;
    std::vector<testing::TShapedRun> before;
    for (size_t i = 0; i < firsts.size(); i += 5)
      for (size_t j = 0; j < seconds.size(); j += 7) {
        const int32_t a = firsts[i].first, b = seconds[j].first;
        if (ScriptKey(a) != ScriptKey(b)) continue;
        texts.push_back(testing::Utf8OfHexCodePoints(Format("%x.%x", {a, b})));
        before.push_back(testing::ShapeWithFeature(*model, std::u16string{static_cast<char16_t>(a), static_cast<char16_t>(b)}, "ss02"));
      }
    ASSERT_GT(texts.size(), 200u) << font.Name;

    std::string error;
    const std::string copy = Splice(font.Path, WriteAll(set), std::string("split") + font.Name + std::to_string(c.Format), error);
    ASSERT_FALSE(copy.empty()) << error;
    ASSERT_GT(lookup->SubTables().Count(), 1) << font.Name;
    for (int32_t k = 1; k < lookup->SubTables().Count(); ++k) EXPECT_EQ(lookup->SubTables().Items(k)->Name().rfind("AutoSplit_", 0), 0u);
    for (const std::string& line : Lines(PairOracle("subtables " + Q(copy) + " -1"))) EXPECT_EQ(line.substr(0, 1), std::to_string(c.Format)) << line;

    std::set<std::string> found;
    for (const std::string& line : Lines(PairOracle("pairs " + Q(copy) + " -1"))) found.insert(line.substr(line.find(' ')));
    EXPECT_EQ(found.size(), expected.size()) << font.Name;
    EXPECT_TRUE(found == expected) << font.Name;

    const auto after = testing::HarfBuzz(copy, "ss02", "", texts);
    ASSERT_EQ(after.size(), texts.size());
    for (size_t t = 0; t < texts.size(); ++t)
      EXPECT_EQ(testing::Describe(after[t]), testing::Describe(before[t].Glyphs)) << font.Name << " " << texts[t];
  }
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, PairWriterFonts, ::testing::ValuesIn(kPairFonts),
                         [](const ::testing::TestParamInfo<TPairFont>& aInfo) { return std::string(aInfo.param.Name); });

// ---- the save format and the pair list, on DejaVu Sans ----

uint16_t WordAt(const std::vector<uint8_t>& aBytes, size_t aAt) { return static_cast<uint16_t>(aBytes.at(aAt) << 8 | aBytes.at(aAt + 1)); }

struct TSmallPairs {
  std::unique_ptr<testing::TLayoutTestFont> Model;
  TOpenTypeFeatureSet& Set() { return *Model->FeatureSet; }
  TShapingGlyph* G(char aLetter) { return Model->Font().GlyphByCodepoint(static_cast<unsigned char>(aLetter)); }
  // A class of the letters: a one-glyph class for one letter unless aClass.
  TGlyphClass* C(const std::string& aLetters, bool aClass = false) {
    if (aLetters.size() == 1 && !aClass) return Set().GlyphClasses().ForceByGlyphId(G(aLetters[0])->GlyphIndex());
    auto k = std::make_unique<TGlyphClass>(&Set(), gcsFont);
    for (char c : aLetters) k->AddGlyph(G(c));
    TGlyphClass* found = nullptr;
    Set().GlyphClasses().ForceByClass(std::move(k), found);
    return found;
  }
  TGPOSPair& Add(TGPOSPairLookupSub& aSub, TGlyphClass* aFirst, TGlyphClass* aSecond, int16_t aXAdvance) {
    TGPOSPair p;
    p.fClassFirst = aFirst;
    p.fClassSecond = aSecond;
    p.ValueFirst.fXAdvance = aXAdvance;
    aSub.Pairs().push_back(p);
    return aSub.Pairs().back();
  }
  std::string Letters(const TGlyphClass* aClass) {
    std::string out;
    for (const TLayoutGlyph* g : aClass->Glyphs())
      for (char c = 'A'; c <= 'z'; ++c)
        if (G(c) && G(c)->GlyphIndex() == g->GlyphIndex()) out += c;
    return out;
  }
  // The pairs as "first/second:value" in list order, duplicates marked by a '*'.
  std::string Describe(const TGPOSPairLookupSub& aSub) {
    std::string out;
    for (const TGPOSPair& p : aSub.Pairs())
      out += Format("%s%s/%s:%d ", {p.fItemIndex == -1 ? "*" : "", Letters(p.fClassFirst), Letters(p.fClassSecond), p.ValueFirst.fXAdvance});
    return out;
  }
};

std::unique_ptr<testing::TLayoutTestFont> DejaVu() {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  return fs::exists(path) ? testing::LoadLayoutTestFont(path, false) : nullptr;
}

// The format chosen for the save, the model after the save preparation and the bytes written:
// glyph pairs stay glyph pairs; disjoint classes are written as classes, the largest first class
// as class 0 (not listed in ClassDef1); overlapping classes are broken into glyph pairs where they
// stood, so the first pair still decides; a subtable kept in format 1 is written as glyph pairs;
// a one-glyph class read from a class subtable stays a class.
TEST(PairSaveFormat, TheFormatFollowsTheClassesAndThePairsStillApply) {
  auto font = DejaVu();
  if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
  struct TCase {
    const char* Name;
    std::function<void(TSmallPairs&, TGPOSPairLookupSub&)> Fill;
    TPairLookupSaveFormat Determined, Chosen;
    std::string Prepared;      // the pairs after the save preparation
    std::string OverlapInfo;   // "" when no classes overlap
    std::vector<std::string> Kerned;  // "XY:kerning of X"
    int32_t Class1Count;              // of a class subtable
  } cases[] = {
      {"glyph pairs",
       [](TSmallPairs& s, TGPOSPairLookupSub& sub) { s.Add(sub, s.C("T"), s.C("o"), -30), s.Add(sub, s.C("A"), s.C("V"), -50); },
       plsfSingle, plsfSingle, "A/V:-50 T/o:-30 ", "", {"AV:-50", "To:-30", "Ao:0"}, 0},
      {"disjoint classes",
       [](TSmallPairs& s, TGPOSPairLookupSub& sub) { s.Add(sub, s.C("A"), s.C("ov", true), -20), s.Add(sub, s.C("TVW", true), s.C("ov", true), -40); },
       plsfClasses, plsfClasses, "A/ov:-20 TVW/ov:-40 ", "", {"Ao:-20", "Wv:-40", "Vo:-40", "TA:0"}, 2},
      {"overlapping first classes",
       [](TSmallPairs& s, TGPOSPairLookupSub& sub) { s.Add(sub, s.C("TV", true), s.C("o"), -10), s.Add(sub, s.C("VW", true), s.C("o"), -20); },
       plsfClasses, plsfSingle, "T/o:-10 V/o:-10 W/o:-20 ", "First Classes", {"To:-10", "Vo:-10", "Wo:-20"}, 0},
      {"kept in format 1",
       [](TSmallPairs& s, TGPOSPairLookupSub& sub) {
         sub.SetPairPosFormat1(true);
         s.Add(sub, s.C("TV", true), s.C("ao", true), -15);
       },
       plsfSingle, plsfSingle, "TV/ao:-15 ", "", {"Ta:-15", "Vo:-15"}, 0},
      {"one-glyph classes of a class subtable",
       [](TSmallPairs& s, TGPOSPairLookupSub& sub) { s.Add(sub, s.C("L", true), s.C("T", true), -60); },
       plsfClasses, plsfClasses, "L/T:-60 ", "", {"LT:-60", "LV:0"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSmallPairs s{DejaVu()};
    auto* lookup = s.Set().AddLookupOf<TGPOSPairLookup>();
    auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable(c.Name));
    c.Fill(s, *sub);
    EXPECT_EQ(sub->SaveFormat(), plsfUndefined);
    sub->DetermineFormat();
    EXPECT_EQ(sub->SaveFormat(), c.Determined);
    const TOverlappingClasses overlap = sub->OverlappingClasses();
    EXPECT_EQ(overlap.IsOverlapping, !c.OverlapInfo.empty());
    EXPECT_EQ(overlap.Info.substr(0, c.OverlapInfo.size()), c.OverlapInfo) << overlap.Info;
    lookup->PrepareForFontSave();  // the lookup chooses each subtable's format, then prepares them
    EXPECT_EQ(sub->SaveFormat(), c.Chosen);
    EXPECT_EQ(s.Describe(*sub), c.Prepared);
    AddFeatureEverywhere(s.Set(), "ss04", lookup);
    std::string error;
    const std::string copy = Splice("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", WriteAll(s.Set()), "format", error);
    ASSERT_FALSE(copy.empty()) << error;
    const std::vector<std::string> subtables = Lines(PairOracle("subtables " + Q(copy) + " -1"));
    ASSERT_EQ(subtables.size(), 1u);
    EXPECT_EQ(subtables[0].substr(0, 1), c.Chosen == plsfClasses ? "2" : "1") << subtables[0];
    if (c.Chosen == plsfClasses) {
      // "2 vf1 vf2 class1Count class2Count class0 largest": class 0 is the largest first class,
      // and class 0 of the seconds is counted.
      std::istringstream fields(subtables[0]);
      int32_t format, vf1, vf2, class1, class2, class0, largest;
      fields >> format >> vf1 >> vf2 >> class1 >> class2 >> class0 >> largest;
      EXPECT_EQ(class0, largest) << subtables[0];
      EXPECT_EQ(class1, c.Class1Count) << subtables[0];
      EXPECT_EQ(class2, 2) << subtables[0];
    }
    for (const std::string& k : c.Kerned) {
      const std::string text = Format("%x.%x", {static_cast<int32_t>(k[0]), static_cast<int32_t>(k[1])});
      const auto on = testing::HarfBuzz(copy, "ss04", "", {testing::Utf8OfHexCodePoints(text)});
      const auto off = testing::HarfBuzz(copy, "ss03", "", {testing::Utf8OfHexCodePoints(text)});
      ASSERT_EQ(on.size(), 1u);
      ASSERT_EQ(on[0].size(), 2u);
      EXPECT_EQ(on[0][0].Advance - off[0][0].Advance, std::stoi(k.substr(3))) << k;
    }
  }
}

// A subtable that is not the last of its lookup and holds only empty values names the first
// glyph's advance (ValueFormat1 4, zero advances), so that its pairs still end the lookup's
// search; the last one names nothing. With the earlier subtable's pair in place, the later
// subtable's value for the same pair does not apply.
TEST(PairSaveFormat, AnEmptyValuedSubtableBeforeTheLastNamesTheAdvance) {
  auto font = DejaVu();
  if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
  TSmallPairs s{std::move(font)};
  auto* lookup = s.Set().AddLookupOf<TGPOSPairLookup>();
  auto* first = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("zero"));
  auto* last = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("values"));
  s.Add(*first, s.C("A"), s.C("V"), 0);
  s.Add(*last, s.C("A"), s.C("V"), -80);
  s.Add(*last, s.C("T"), s.C("o"), -30);
  auto* alone = static_cast<TGPOSPairLookupSub*>(s.Set().AddLookupOf<TGPOSPairLookup>()->AddSubTable("alone"));
  s.Add(*alone, s.C("A"), s.C("V"), 0);
  // A first format read with the subtable that none of its pairs' values use is not written.
  last->SetValueFormats(ValueFormatBit(vfXAdvance) | ValueFormatBit(vfYPlacement), 0);
  EXPECT_EQ(first->GetValueFormatsLeft(), ValueFormatBit(vfXAdvance));
  EXPECT_EQ(last->GetValueFormatsLeft(), ValueFormatBit(vfXAdvance));
  EXPECT_EQ(alone->GetValueFormatsLeft(), 0);
  EXPECT_EQ(first->Pairs().GetValueFormatsLeft(), 0);
  AddFeatureEverywhere(s.Set(), "ss04", lookup);
  std::string error;
  const std::string copy = Splice("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", WriteAll(s.Set()), "emptyvalues", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::vector<std::string> subtables = Lines(PairOracle("subtables " + Q(copy) + " -2"));
  ASSERT_EQ(subtables.size(), 2u);
  EXPECT_EQ(subtables[0], "1 4 0 1");
  EXPECT_EQ(subtables[1], "1 4 0 2");
  EXPECT_EQ(Lines(PairOracle("subtables " + Q(copy) + " -1")), std::vector<std::string>{"1 0 0 1"});
  for (const auto& [text, kern] : {std::pair{"41.56", 0}, {"54.6f", -30}}) {
    const auto on = testing::HarfBuzz(copy, "ss04", "", {testing::Utf8OfHexCodePoints(text)});
    const auto off = testing::HarfBuzz(copy, "ss03", "", {testing::Utf8OfHexCodePoints(text)});
    EXPECT_EQ(on.at(0).at(0).Advance - off.at(0).at(0).Advance, kern) << text;
  }
}

// A class subtable whose first ClassDef lists a glyph its coverage lacks (T, class 1 with W):
// hb-shape does not kern T, the coverage ends the search, and this engine reading the font gives
// the first class W alone and shapes T o, W o and A o as hb-shape does.
TEST(PairClassRead, AFirstClassGlyphOutsideTheCoverageTakesNoPair) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "DejaVuSans is not installed";
  TSmallPairs s{DejaVu()};
  auto* lookup = s.Set().AddLookupOf<TGPOSPairLookup>();
  auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("classes"));
  // A V Y, the largest first class, is class 0; T W is class 1.
  s.Add(*sub, s.C("AVY", true), s.C("o", true), -20);
  s.Add(*sub, s.C("TW", true), s.C("o", true), -40);
  AddFeatureEverywhere(s.Set(), "ss05", lookup);
  std::string error;
  const std::string copy = Splice(path, WriteAll(s.Set()), "firstclassuncovered", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string uncovered = (vm::testing::TestRoot() / "firstclassuncovered2.ttf").string();
  ASSERT_EQ(PairOracle("uncover " + Q(copy) + " " + Q(uncovered) + " T"), "1\n");

  const auto reread = testing::LoadLayoutTestFont(uncovered);
  for (const char* text : {"To", "Wo", "Ao"}) {
    SCOPED_TRACE(text);
    const std::u16string u(text, text + 2);
    EXPECT_EQ(testing::Describe(testing::ShapeWithFeature(*reread, u, "ss05").Glyphs),
              testing::Describe(testing::HarfBuzz(uncovered, "ss05", "", {text}).at(0)));
  }
  const auto plain = testing::HarfBuzz(uncovered, "ss09", "", {"To"}).at(0);
  EXPECT_EQ(testing::HarfBuzz(uncovered, "ss05", "", {"To"}).at(0).at(0).Advance, plain.at(0).Advance);
}

// Second class 0 of a class subtable stands for every glyph the second ClassDef does not list.
// Records of class 0 read from a font kern those glyphs here as in hb-shape, and still do after a
// save and a second reading. A pair the model gives the class list's class 0, which holds no
// glyph, kerns nothing, and the saved font does not kern with it either.
TEST(PairClassRead, SecondClassZeroRecordsSurviveASaveAndTheEmptyClassZeroKernsNothing) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "DejaVuSans is not installed";
  TSmallPairs s{DejaVu()};
  auto* lookup = s.Set().AddLookupOf<TGPOSPairLookup>();
  auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("classes"));
  s.Add(*sub, s.C("AVY", true), s.C("o", true), -20);
  s.Add(*sub, s.C("TW", true), s.C("o", true), -40);
  s.Add(*sub, s.C("AVY", true), s.Set().GlyphClasses().Class0(), -5);
  AddFeatureEverywhere(s.Set(), "ss05", lookup);
  const std::vector<std::string> texts = {"AT", "Ao", "Wx", "To"};
  auto hb = [&](const std::string& aFont) {
    std::string out;
    for (const auto& run : testing::HarfBuzz(aFont, "ss05", "", texts)) out += testing::Describe(run) + "\n";
    return out;
  };
  auto ours = [&](testing::TLayoutTestFont& aModel) {
    std::string out;
    for (const std::string& t : texts) out += testing::Describe(testing::ShapeWithFeature(aModel, std::u16string(t.begin(), t.end()), "ss05").Glyphs) + "\n";
    return out;
  };
  std::string error;
  const std::string copy = Splice(path, WriteAll(s.Set()), "secondclasszero", error);
  ASSERT_FALSE(copy.empty()) << error;
  EXPECT_EQ(hb(copy), ours(*s.Model));

  const std::string kerned = (vm::testing::TestRoot() / "secondclasszero2.ttf").string();
  ASSERT_EQ(PairOracle("class0 " + Q(copy) + " " + Q(kerned) + " -7"), "2\n");
  const std::string plain = hb(copy), theirs = hb(kerned);
  ASSERT_NE(theirs, plain);
  auto reread = testing::LoadLayoutTestFont(kerned, false);
  EXPECT_EQ(ours(*reread), theirs);
  const std::string again = Splice(path, WriteAll(*reread->FeatureSet), "secondclasszero3", error);
  ASSERT_FALSE(again.empty()) << error;
  EXPECT_EQ(hb(again), theirs);
}

// A second value given to a pair by editing, in a subtable read without one (ValueFormat2 0): the
// subtable now has second values and is written with ValueFormat2, so the second glyph of an
// applied pair is consumed and does not start the next pair. The model shapes A V A as the saved
// font read back by this engine, and as hb-shape shapes the saved font; before the edit none of
// them consumes V, so V A applies.
TEST(PairSecondValues, ASecondValueAddedByEditingConsumesTheSecondGlyphAsInTheSavedFont) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "DejaVuSans is not installed";
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "second value added" : "as read");
    TSmallPairs s{DejaVu()};
    auto* lookup = s.Set().AddLookupOf<TGPOSPairLookup>();
    auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("kerning"));
    s.Add(*sub, s.C("A"), s.C("V"), -50);
    s.Add(*sub, s.C("V"), s.C("A"), -30);
    sub->SetValueFormats(ValueFormatBit(vfXAdvance), 0);
    AddFeatureEverywhere(s.Set(), "ss05", lookup);
    const int32_t v = testing::ShapeWithFeature(*s.Model, u"V", "ss09").Glyphs.at(0).Advance;
    // Shaped once before the edit, so that the edit has to reach a subtable already used.
    testing::ShapeWithFeature(*s.Model, u"AVA", "ss05");
    if (edited) sub->Pairs()[0].ValueSecond.fXAdvance = 7;
    EXPECT_EQ(sub->GetValueFormatsRight() != 0, edited);
    const auto model = testing::ShapeWithFeature(*s.Model, u"AVA", "ss05");
    ASSERT_EQ(model.Glyphs.size(), 3u);
    EXPECT_EQ(model.Glyphs[1].Advance, edited ? v + 7 : v - 30);

    std::string error;
    const std::string copy = Splice(path, WriteAll(s.Set()), edited ? "secondvalue" : "nosecondvalue", error);
    ASSERT_FALSE(copy.empty()) << error;
    const std::vector<std::string> subtables = Lines(PairOracle("subtables " + Q(copy) + " -1"));
    ASSERT_EQ(subtables.size(), 1u);
    EXPECT_EQ(subtables[0].substr(0, 5), edited ? "1 4 4" : "1 4 0") << subtables[0];
    const auto reread = testing::LoadLayoutTestFont(copy);
    EXPECT_EQ(testing::Describe(testing::ShapeWithFeature(*reread, u"AVA", "ss05").Glyphs), testing::Describe(model.Glyphs));
    EXPECT_EQ(testing::Describe(testing::HarfBuzz(copy, "ss05", "", {"AVA"}).at(0)), testing::Describe(model.Glyphs));
  }
}

// A class subtable too large for one table whose split leaves a part with glyph pairs only: the
// part keeps the subtable's save format and is written as classes, so a glyph it covers still
// ends the lookup's search when no pair of it applies, as it did before the save, and the pair of
// the later subtable does not kern it.
TEST(PairSaveFormat, APartSplitFromAClassSubtableIsWrittenAsClasses) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto model = testing::LoadLayoutTestFont(path, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  std::vector<std::pair<int32_t, TShapingGlyph*>> glyphs = MappedGlyphs(model->Font(), 460);
  ASSERT_EQ(glyphs.size(), 460u);
  // By glyph index: 120 second glyphs, then 20 first classes of two glyphs, then 300 first glyphs
  // of glyph pairs, so that the split moves only glyph pairs (the later first glyphs) away.
  std::sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.second->GlyphIndex() < b.second->GlyphIndex(); });
  auto* lookup = set.AddLookupOf<TGPOSPairLookup>();
  auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("classes"));
  auto single = [&](size_t k) { return set.GlyphClasses().ForceByGlyphId(glyphs[k].second->GlyphIndex()); };
  std::vector<TGlyphClass*> firsts;
  for (size_t k = 120; k < 160; k += 2) {
    auto c = std::make_unique<TGlyphClass>(&set, gcsFont);
    c->AddGlyph(glyphs[k].second);
    c->AddGlyph(glyphs[k + 1].second);
    TGlyphClass* found = nullptr;
    set.GlyphClasses().ForceByClass(std::move(c), found);
    firsts.push_back(found);
  }
  for (size_t k = 160; k < 460; ++k) firsts.push_back(single(k));
  for (size_t i = 0; i < firsts.size(); ++i)
    for (size_t j = 0; j < 120; ++j) {
      if ((i + j) % 4 != 0) continue;
      TGPOSPair p;
      p.fClassFirst = firsts[i];
      p.fClassSecond = single(j);
      p.ValueFirst.fXAdvance = static_cast<int16_t>(-1 - static_cast<int32_t>((i + 3 * j) % 101));
      sub->Pairs().push_back(p);
    }
  // The last first glyph, with a second glyph it has no pair with, kerned by a later subtable.
  const size_t last = firsts.size() - 1, other = (4 - last % 4) % 4 + 1;
  auto* later = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("later"));
  TGPOSPair exception;
  exception.fClassFirst = firsts[last];
  exception.fClassSecond = single(other);
  exception.ValueFirst.fXAdvance = -77;
  later->Pairs().push_back(exception);
  AddFeatureEverywhere(set, "ss02", lookup);
  const int32_t a = glyphs[459].first, b = glyphs[other].first, c = glyphs[(4 - last % 4) % 4].first;
  const std::vector<std::u16string> texts = {{static_cast<char16_t>(a), static_cast<char16_t>(b)},
                                             {static_cast<char16_t>(a), static_cast<char16_t>(c)}};
  std::vector<std::string> before;
  for (const std::u16string& t : texts) before.push_back(testing::Describe(testing::ShapeWithFeature(*model, t, "ss02").Glyphs));

  std::string error;
  const std::string copy = Splice(path, WriteAll(set), "splitclasses", error);
  ASSERT_FALSE(copy.empty()) << error;
  ASSERT_GT(lookup->SubTables().Count(), 2);
  const std::vector<std::string> formats = Lines(PairOracle("subtables " + Q(copy) + " -1"));
  ASSERT_EQ(formats.size(), static_cast<size_t>(lookup->SubTables().Count()));
  for (size_t k = 0; k + 1 < formats.size(); ++k) EXPECT_EQ(formats[k].substr(0, 1), "2") << k << ": " << formats[k];
  EXPECT_EQ(formats.back().substr(0, 1), "1") << formats.back();
  const auto written = testing::HarfBuzz(copy, "ss02", "", {testing::Utf8OfHexCodePoints(Format("%x.%x", {a, b})),
                                                           testing::Utf8OfHexCodePoints(Format("%x.%x", {a, c}))});
  ASSERT_EQ(written.size(), texts.size());
  for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(testing::Describe(written[t]), before[t]) << t;
}

// Breaking a class turns each class pair of it into its glyph pairs where the class pair stood:
// the glyph pair that comes of the class pair stays in front of a later pair of the same glyphs,
// so V o keeps the class pair's kerning in the model, after the save preparation and in the
// written font, rather than the later pair's.
TEST(PairBreaking, AClassPairBrokenInPlaceStillDecidesBeforeTheLaterPairs) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "DejaVuSans is not installed";
  TSmallPairs s{DejaVu()};
  auto* lookup = s.Set().AddLookupOf<TGPOSPairLookup>();
  auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("kerning"));
  TGlyphClass* tv = s.C("TV", true);
  s.Add(*sub, tv, s.C("o"), -10);
  s.Add(*sub, s.C("V"), s.C("o"), -40);
  s.Add(*sub, s.C("A"), s.C("V"), -50);
  AddFeatureEverywhere(s.Set(), "ss05", lookup);
  const std::vector<std::u16string> texts = {u"Vo", u"To", u"AV"};
  std::vector<std::string> before;
  for (const std::u16string& t : texts) before.push_back(testing::Describe(testing::ShapeWithFeature(*s.Model, t, "ss05").Glyphs));
  sub->BreakClass(tv);
  EXPECT_EQ(s.Describe(*sub), "T/o:-10 V/o:-10 V/o:-40 A/V:-50 ");
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(testing::Describe(testing::ShapeWithFeature(*s.Model, texts[i], "ss05").Glyphs), before[i]) << i;
  std::string error;
  const std::string copy = Splice(path, WriteAll(s.Set()), "brokenclass", error);
  ASSERT_FALSE(copy.empty()) << error;
  EXPECT_EQ(s.Describe(*sub), "A/V:-50 T/o:-10 V/o:-10 ");
  const auto written = testing::HarfBuzz(copy, "ss05", "", {"Vo", "To", "AV"});
  ASSERT_EQ(written.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(testing::Describe(written[i]), before[i]) << i;
}

// The pair list: sorting keeps, of the pairs with the same two classes, the first in list order
// (the others are marked and sorted behind it, then removed); a class pair and a glyph pair that
// share their first glyphs are not duplicates; the coverage of the first glyphs tells where each
// glyph's pairs start. Two first glyphs with the same records share one PairSet table.
TEST(PairList, DuplicatesCoverageAndSharedPairSets) {
  auto font = DejaVu();
  if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
  TSmallPairs s{std::move(font)};
  auto* sub = static_cast<TGPOSPairLookupSub*>(s.Set().AddLookupOf<TGPOSPairLookup>()->AddSubTable());
  s.Add(*sub, s.C("V"), s.C("A"), -10);
  s.Add(*sub, s.C("AT", true), s.C("o"), -20);
  s.Add(*sub, s.C("A"), s.C("o"), -30);
  s.Add(*sub, s.C("V"), s.C("A"), -40);
  s.Add(*sub, s.C("AT", true), s.C("o"), -50);
  sub->SortItems();
  EXPECT_EQ(s.Describe(*sub), "AT/o:-20 A/o:-30 *AT/o:-50 V/A:-10 *V/A:-40 ");
  EXPECT_TRUE(sub->PairExists(s.C("AT", true), s.C("o")));
  EXPECT_FALSE(sub->PairExists(s.C("o"), s.C("AT", true)));
  sub->RemoveDuplicates();
  EXPECT_EQ(s.Describe(*sub), "AT/o:-20 A/o:-30 V/A:-10 ");

  TGPOSPairCoverage coverage(&s.Set());
  sub->Pairs().BuildCoverageTable(coverage);
  // A and T from the class pair, A again after T, then V.
  std::vector<int32_t> glyphs(coverage.Glyphs().begin(), coverage.Glyphs().end());
  EXPECT_EQ(glyphs, (std::vector<int32_t>{s.G('A')->GlyphIndex(), s.G('T')->GlyphIndex(), s.G('A')->GlyphIndex(), s.G('V')->GlyphIndex()}));
  EXPECT_EQ(coverage.fIIndex, (std::vector<int32_t>{0, 0, 1, 2}));
  EXPECT_EQ(coverage.fJIndex, (std::vector<int32_t>{0, 1, 0, 0}));
  EXPECT_EQ(coverage.fCounts, (std::vector<int32_t>{1, 1, 1, 1}));

  // Written as glyph pairs: A and T have the same records (o: -20), so their PairSet offsets agree.
  sub->SetPairPosFormat1(true);
  TSubTableWriteContext context;
  context.FeatureSet = &s.Set();
  context.LookupIndex = [](const TAbstractFeatureSetLookup*) { return -1; };
  const auto blobs = WriteSubTable(*sub, context);
  ASSERT_EQ(blobs.size(), 1u);
  const std::vector<uint8_t>& b = blobs[0];
  ASSERT_EQ(WordAt(b, 0), 1);
  ASSERT_EQ(WordAt(b, 8), 3);  // A, T, V
  EXPECT_EQ(s.Describe(*sub), "A/o:-20 T/o:-20 V/A:-10 ");
  EXPECT_EQ(WordAt(b, 10), WordAt(b, 12));
  EXPECT_NE(WordAt(b, 12), WordAt(b, 14));
  EXPECT_EQ(WordAt(b, 10), 10 + 2 * 3);
}

// The pre-encoded PairSet tables: each table of its own takes the running offset after the
// format-1 header, a shared one its twin's; the total counts every table's own bytes, and a
// restart empties them for a new encoding.
TEST(PairList, PreEncodedPairSetsTakeTheirOffsetsAndRestartEmpty) {
  TPairSetTables tables;
  TPairSetTable& a = tables.AddTable();
  TPairSetTable& b = tables.AddTable();
  TPairSetTable& c = tables.AddTable();
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  a.fStream.Write(bytes, 4);
  b.fStream.Write(bytes, 6);
  c.fUse = &a;
  tables.SetOffsets();
  EXPECT_EQ(std::vector<int32_t>({a.fOffset, b.fOffset, c.fOffset}), std::vector<int32_t>({16, 20, 16}));
  EXPECT_EQ(tables.TotalSize(), 10);
  tables.Restart();
  EXPECT_EQ(tables.TotalSize(), 0);
  EXPECT_EQ(a.fStream.Size(), 0);
}

// Whether a pair is plain kerning, by its values: no second value, no vertical change, and no
// horizontal placement (right to left: a placement equal to the advance, as right-to-left kerning
// is written).
TEST(PairList, APairIsPlainKerningByItsValues) {
  struct TCase {
    const char* Name;
    std::array<int16_t, 4> First, Second;  // x placement, y placement, x advance, y advance
    bool Basic, BasicRTL;
    TValueFormats FirstFormats, SecondFormats;
  } cases[] = {
      {"advance", {0, 0, -40, 0}, {}, true, false, 0x4, 0},
      {"right-to-left kerning", {-40, 0, -40, 0}, {}, false, true, 0x5, 0},
      {"vertical placement", {0, 10, -40, 0}, {}, false, false, 0x6, 0},
      {"vertical advance", {0, 0, 0, 20}, {}, false, false, 0x8, 0},
      {"second value", {0, 0, -40, 0}, {5, 0, 0, 0}, false, false, 0x4, 0x1},
      {"nothing", {}, {}, true, true, 0, 0},
  };
  auto value = [](const std::array<int16_t, 4>& aFields) {
    TOTGPOSValue v;
    v.fXPlacement = aFields[0], v.fYPlacement = aFields[1], v.fXAdvance = aFields[2], v.fYAdvance = aFields[3];
    return v;
  };
  for (const TCase& c : cases) {
    TGPOSPair p;
    p.ValueFirst = value(c.First);
    p.ValueSecond = value(c.Second);
    EXPECT_EQ(p.IsBasic(false), c.Basic) << c.Name;
    EXPECT_EQ(p.IsBasic(true), c.BasicRTL) << c.Name;
    EXPECT_EQ(p.GetValueFormatsFirst(), c.FirstFormats) << c.Name;
    EXPECT_EQ(p.GetValueFormatsSecond(), c.SecondFormats) << c.Name;
    EXPECT_EQ(p.AllEmpty(), c.FirstFormats == 0 && c.SecondFormats == 0) << c.Name;
  }
}

// The project stream keeps what decides the written bytes beside the pairs: that the subtable is
// kept in format 1, and the value formats it was read with (a second format consumes the second
// glyph even with zero values). Loaded into another feature set of the font, it writes the same.
TEST(PairList, TheProjectStreamKeepsTheFormatChoiceAndTheValueFormats) {
  auto font = DejaVu();
  if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
  for (const bool format1 : {false, true}) {
    TSmallPairs s{DejaVu()};
    auto* sub = static_cast<TGPOSPairLookupSub*>(s.Set().AddLookupOf<TGPOSPairLookup>()->AddSubTable("kept"));
    sub->SetPairPosFormat1(format1);
    sub->SetValueFormats(ValueFormatBit(vfXAdvance), ValueFormatBit(vfXAdvance));
    s.Add(*sub, s.C("TVW", true), s.C("ao", true), -25);
    s.Add(*sub, s.C("A"), s.C("V"), -70);
    const std::vector<uint8_t> bytes = testing::FeatureSetStreamBytes(s.Set());
    TSmallPairs t{DejaVu()};
    testing::LoadFeatureSetStreamBytes(t.Set(), bytes);
    TAbstractFeatureSetLookup* loaded = t.Set().Lookups().Last();
    ASSERT_EQ(loaded->SubTables().Count(), 1);
    auto* back = dynamic_cast<TGPOSPairLookupSub*>(loaded->SubTables().First());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->PairPosFormat1(), format1);
    EXPECT_EQ(back->StoredValueFormatsRight(), ValueFormatBit(vfXAdvance));
    EXPECT_EQ(back->GetValueFormatsRight(), ValueFormatBit(vfXAdvance));
    EXPECT_EQ(t.Describe(*back), s.Describe(*sub));
    // Each chooses its format as the save preparation does.
    sub->ChooseSaveFormat();
    back->ChooseSaveFormat();
    TSubTableWriteContext context;
    context.LookupIndex = [](const TAbstractFeatureSetLookup*) { return -1; };
    context.FeatureSet = &s.Set();
    const auto original = WriteSubTable(*sub, context);
    context.FeatureSet = &t.Set();
    const auto reloaded = WriteSubTable(*back, context);
    ASSERT_EQ(original.size(), 1u);
    EXPECT_EQ(WordAt(original[0], 0), format1 ? 1 : 2);
    EXPECT_TRUE(reloaded == original) << format1;
  }
}

}  // namespace
}  // namespace vm::fe
