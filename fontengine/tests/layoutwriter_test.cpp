// The GSUB, GPOS and GDEF writers over Debian's fonts: each font's tables are read into a feature
// set, written, and spliced into a copy of the font by fontTools (fixtures/layout_writer.py),
// which must decompile every written table; HarfBuzz must then shape the copy exactly as the
// original (hb-shape's JSON, glyph ids, clusters and positions) on the lookup oracle's case table
// (fixtures/lookup_cases.py, one feature at a time) and on sentences with the default features;
// reading the copy back and writing it again gives the same bytes; GDEF's glyph classes, mark
// glyph sets and ligature carets stay. Then the table optimizer's placement rules, a feaLib font
// whose LookupList needs extension lookups, and a pair subtable too large for one subtable.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/otlwriter/subtablewriters.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/shaping/kernconverter.h"
#include "fontengine/variations/itemvariationstore.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/layoutsplice.h"
#include "fontengine/tests/tableoracle.h"
#include "platform/testsupport/files.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
using testing::AddFeatureEverywhere;
using testing::Differences;
using testing::OneFeature;
using testing::Py;
using testing::Q;
using testing::Shape;
using testing::Splice;
using testing::TWritten;
using testing::WriteAll;


// The ligature carets of GDEF as fontTools reads them: one line per glyph, its name and carets.
std::set<std::string> Carets(const std::string& aFont) {
  std::set<std::string> out;
  std::istringstream lines(vm::testing::RunCommand(Py() + " carets " + Q(aFont)));
  for (std::string line; std::getline(lines, line);) out.insert(line);
  return out;
}

struct TCorpusFont {
  std::string Name, Path;
  std::vector<std::string> Variations;  // hb-shape --variations locations; empty for a static font
};

std::vector<TCorpusFont> CorpusFonts() {
  std::vector<TCorpusFont> out;
  for (const std::string& p : testing::LayoutOracleFonts(true)) out.push_back({fs::path(p).stem().string(), p, {}});
  const std::string inter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (fs::exists(inter)) out.push_back({"InterVariable", inter, {"wght=400", "wght=100,slnt=-10", "wght=900"}});
  for (TCorpusFont& f : out)
    for (char& c : f.Name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return out;
}

void PrintTo(const TCorpusFont& aFont, std::ostream* aOut) { *aOut << aFont.Path; }

class LayoutWriterCorpus : public ::testing::TestWithParam<TCorpusFont> {};

TEST_P(LayoutWriterCorpus, WrittenTablesShapeAsTheOriginalAndReadBackTheSame) {
  const TCorpusFont& font = GetParam();
  auto model = testing::LoadLayoutTestFont(font.Path);
  const TWritten first = WriteAll(*model->FeatureSet);
  std::string error;
  const std::string copy = Splice(font.Path, first, font.Name, error);
  ASSERT_FALSE(copy.empty()) << "fontTools does not decompile the written tables: " << error;

  // The lookup oracle's cases, one feature at a time.
  std::map<std::string, std::vector<std::string>> byFeature;
  std::istringstream cases(vm::testing::RunCommand(
      "/usr/bin/python3 " + Q(vm::testing::SourcePath("fontengine/tests/fixtures/lookup_cases.py").string()) + " " + Q(font.Path) + " 6"));
  for (std::string line; std::getline(cases, line);)
    if (const size_t tab = line.find('\t'); tab != std::string::npos) byFeature[line.substr(0, tab)].push_back(testing::Utf8OfHexCodePoints(line.substr(tab + 1)));
  EXPECT_FALSE(byFeature.empty());
  for (const auto& [feature, texts] : byFeature) {
    const std::string ours = Shape(copy, texts, OneFeature(feature)), theirs = Shape(font.Path, texts, OneFeature(feature));
    EXPECT_EQ(ours, theirs) << font.Name << " '" << feature << "'" << Differences(theirs, ours, texts);
  }
  // Sentences with the default features (a variable font at each location).
  std::vector<std::string> sentences;
  std::istringstream lines(vm::testing::RunCommand(Py() + " sentences " + Q(font.Path)));
  for (std::string line; std::getline(lines, line);) sentences.push_back(line);
  EXPECT_FALSE(sentences.empty());
  const std::vector<std::string> locations = font.Variations.empty() ? std::vector<std::string>{""} : font.Variations;
  for (const std::string& at : locations) {
    const std::string options = at.empty() ? "" : "--variations=" + Q(at);
    const std::string ours = Shape(copy, sentences, options), theirs = Shape(font.Path, sentences, options);
    EXPECT_EQ(ours, theirs) << font.Name << " at '" << at << "'" << Differences(theirs, ours, sentences);
  }
  // Read back: the same tables again.
  auto back = testing::LoadLayoutTestFont(copy);
  const TWritten second = WriteAll(*back->FeatureSet);
  if (const char* dump = std::getenv("VM_LAYOUTWRITER_DUMP"))
    for (const auto& [tag, a, b] : {std::tuple{"GSUB", &first.GSUB, &second.GSUB}, {"GPOS", &first.GPOS, &second.GPOS}}) {
      vm::testing::WriteWholeFile(fs::path(dump) / (font.Name + "." + tag + ".1"), *a);
      vm::testing::WriteWholeFile(fs::path(dump) / (font.Name + "." + tag + ".2"), *b);
    }
  EXPECT_TRUE(second.GSUB == first.GSUB) << font.Name << " GSUB";
  // A variable font's values come back at the same masters, but their rows may group into the
  // store's subtables otherwise: the variation data is compared by its shaping above.
  if (font.Variations.empty()) {
    EXPECT_TRUE(second.GPOS == first.GPOS) << font.Name << " GPOS";
    EXPECT_TRUE(second.GDEF == first.GDEF) << font.Name << " GDEF";
  } else {
    EXPECT_EQ(second.GPOS.size(), first.GPOS.size()) << font.Name << " GPOS";
  }
  EXPECT_EQ(vm::testing::RunCommand(Py() + " gdef " + Q(font.Path) + " " + Q(copy)), "same\n");
  EXPECT_TRUE(Carets(copy) == Carets(font.Path)) << font.Name << " ligature carets";
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, LayoutWriterCorpus, ::testing::ValuesIn(CorpusFonts()),
                         [](const auto& info) { return info.param.Name; });

// ---- the table optimizer ----

std::vector<uint8_t> Bytes(std::initializer_list<int> aValues) {
  std::vector<uint8_t> out;
  for (int v : aValues) out.push_back(static_cast<uint8_t>(v));
  return out;
}

uint16_t WordAt(const std::vector<uint8_t>& aBytes, size_t aAt) {
  return static_cast<uint16_t>(aBytes[aAt] << 8 | aBytes[aAt + 1]);
}

struct TCompressMode {
  explicit TCompressMode(bool aOn) { TTableOptimizer::SetCompressDefault(aOn); }
  ~TCompressMode() { TTableOptimizer::SetCompressDefault(false); }
};

// Two tables of two Offset16 fields each (at 0 and 2), the parts recorded for them placed after.
TEST(TableOptimizer, PlacesPartsPlainlyOrPackedAndChecksEveryOffset) {
  struct TCase {
    const char* Name;
    bool Compress;
    std::vector<std::vector<uint8_t>> Parts;
    std::vector<uint16_t> Offsets;  // expected, one per part
    int64_t Size;                   // of the destination afterwards
  } cases[] = {
      {"plain: equal parts each at its own place", false, {Bytes({0, 1, 0, 1, 0, 5}), Bytes({0, 1, 0, 1, 0, 5})}, {4, 10}, 16},
      {"packed: an equal part lies in the first", true, {Bytes({0, 1, 0, 1, 0, 5}), Bytes({0, 1, 0, 1, 0, 5})}, {4, 4}, 10},
      {"packed: the larger overlap is chosen first", true, {Bytes({1, 2, 3, 4}), Bytes({4, 9}), Bytes({3, 4, 5})}, {6, 11, 8}, 13},
  };
  for (const TCase& c : cases) {
    const TCompressMode mode(c.Compress);
    TMemoryStream dest;
    TTableOptimizer opt(&dest, 0);
    for (size_t i = 0; i < c.Parts.size(); ++i) {
      const int64_t at = static_cast<int64_t>(2 * i);
      dest.SetSize(std::max<int64_t>(dest.Size(), at + 2));
      dest.Seek(at, TSeekOrigin::soBeginning);
      WriteUInt16BE(dest, static_cast<uint16_t>(opt.OptStore(dest, at, ofuint16, c.Parts[i])));
    }
    dest.Seek(0, TSeekOrigin::soEnd);
    const int64_t before = dest.Size();
    EXPECT_EQ(opt.StreamSize(before), c.Size - before) << c.Name;
    opt.ProcessAll(dest);
    EXPECT_EQ(dest.Size(), c.Size) << c.Name;
    for (size_t i = 0; i < c.Offsets.size(); ++i) {
      const uint16_t offset = WordAt(dest.Bytes(), 2 * i);
      EXPECT_EQ(offset, c.Offsets[i]) << c.Name << " part " << i;
      // Every offset leads to its part's bytes.
      EXPECT_TRUE(std::equal(c.Parts[i].begin(), c.Parts[i].end(), dest.Bytes().begin() + offset)) << c.Name << " part " << i;
    }
  }
  EXPECT_EQ(TTableOptimizer().StreamSize(), 0);
}

TEST(TableOptimizer, EqualCompositesShareOnePlaceAndOffsetsAreRangeChecked) {
  TMemoryStream dest;
  dest.SetSize(4);
  TTableOptimizer opt(&dest, 0);
  for (int64_t at : {0, 2}) {
    TTableOptimizerBase* set = opt.NewComposite("TTableOptimizerRuleSet", false);
    set->Bytes() = Bytes({0, 1, 0, 0});
    opt.AddChild(set, 2, ofuint16, opt.NewFlat(Bytes({7, 7})));
    dest.Seek(at, TSeekOrigin::soBeginning);
    WriteUInt16BE(dest, static_cast<uint16_t>(opt.StoreComposite(dest, at, ofuint16, set)));
  }
  opt.ProcessAll(dest);
  // One rule set (4 bytes) and one child (2 bytes) after the two fields.
  ASSERT_EQ(dest.Size(), 10);
  EXPECT_EQ(WordAt(dest.Bytes(), 0), 4);
  EXPECT_EQ(WordAt(dest.Bytes(), 2), 4);
  EXPECT_EQ(WordAt(dest.Bytes(), 6), 4);  // the child, from the rule set
  EXPECT_EQ(WordAt(dest.Bytes(), 8), 0x0707);

  // A part 65,536 bytes after its Offset16 field.
  TMemoryStream big;
  big.SetSize(65536);
  TTableOptimizer far(&big, 0);
  far.OptStore(big, 0, ofuint16, Bytes({1}));
  try {
    far.ProcessAll(big);
    ADD_FAILURE() << "no exception";
  } catch (const TableOptimizerOffsetException& e) {
    EXPECT_EQ(std::string(e.what()),
              "TTableOptimizerBase Offset out of ofuint16 bounds (65536)! Do consider enabling Optimize storage of OpenType "
              "layout features from the Options dialog, and then try again.");
  }
  TMemoryStream other;
  EXPECT_THROW(far.OptStore(other, 0, ofuint16, Bytes({1})), Exception);
}

// A font that the fixture script's aCommand builds from aBase into the test root ("" when the
// base font is missing).
std::string BuiltFont(const char* aCommand, const std::string& aBase, const std::string& aName) {
  if (!fs::exists(aBase)) return {};
  const std::string built = (vm::testing::TestRoot() / aName).string();
  vm::testing::RunCommand(Py() + " " + aCommand + " " + Q(aBase) + " " + Q(built));
  return built;
}

// ---- kerning classes made from glyph pairs ----

// LiberationSans' pair lookups made into class pairs, written and spliced into the font: fewer
// pair records, and hb-shape kerns every pair of the sampled letters as in the original.
TEST(LayoutWriterAutoClass, ClassPairsMadeFromGlyphPairsShapeAsTheOriginal) {
  const std::string path = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "LiberationSans is not installed";
  auto model = testing::LoadLayoutTestFont(path);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  auto records = [&] {
    size_t n = 0;
    for (TAbstractFeatureSetLookup* l : set.Lookups())
      for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
        if (auto* pairs = dynamic_cast<TGPOSPairLookupSub*>(sub)) n += pairs->Pairs().size();
    return n;
  };
  const size_t before = records();
  AutoClassLookups(set);
  const size_t after = records();
  EXPECT_LT(after, before);
  std::string error;
  const std::string copy = Splice(path, WriteAll(set), "autoclass", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string letters = "AFLPTVWYafoprtvwy.,-";
  std::vector<std::string> texts;
  for (char a : letters)
    for (char b : letters) texts.push_back(std::string{a, b});
  const std::string original = Shape(path, texts, OneFeature("kern") + " --no-glyph-names");
  ASSERT_NE(original.find("\"ax\""), std::string::npos);
  EXPECT_EQ(Shape(copy, texts, OneFeature("kern") + " --no-glyph-names"), original);
  std::printf("pair records: %zu read, %zu after the class conversion\n", before, after);
}

// ---- overflow: extension lookups and split pair subtables ----

TEST(LayoutWriterOverflow, ALookupListAbove64KBecomesExtensionLookupsAndShapesAsBefore) {
  const std::string built = BuiltFont("overflow", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "overflow.ttf");
  if (built.empty()) GTEST_SKIP() << "DejaVuSans is not installed";
  ASSERT_TRUE(fs::exists(built));
  auto model = testing::LoadLayoutTestFont(built);
  TOpenTypeFeatureSetWriter gsub(*model->FeatureSet, ltGSUB);
  TWritten tables;
  tables.GSUB = gsub.SaveToBytes();
  tables.GPOS = WriteLayoutTable(*model->FeatureSet, ltGPOS);
  tables.GDEF = WriteGDEFTable(*model->FeatureSet);
  EXPECT_GT(gsub.ExtendedCount(), 0);
  EXPECT_GT(tables.GSUB.size(), 65535u);
  std::string error;
  const std::string copy = Splice(built, tables, "overflowcopy", error);
  ASSERT_FALSE(copy.empty()) << error;
  // Extension lookups of format 1 around single substitutions, and plain ones.
  const std::string lookups = vm::testing::RunCommand(Py() + " lookups " + Q(copy) + " GSUB");
  EXPECT_NE(lookups.find("7 1 1\n"), std::string::npos) << lookups;
  EXPECT_NE(lookups.find("1 1 0\n"), std::string::npos) << lookups;
  std::vector<std::string> texts;
  std::string hex;
  for (int32_t cp = 0x21; cp < 0x250; ++cp) {
    if (!model->Font().GlyphByCodepoint(cp)) continue;
    hex += Format(hex.empty() ? "%x" : ".%x", {cp});
    if (hex.size() > 120) texts.push_back(testing::Utf8OfHexCodePoints(hex)), hex.clear();
  }
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(Shape(copy, texts, "--features=ss01"), Shape(built, texts, "--features=ss01"));
}

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans editable, its GSUB lookups deleted (its scripts and GPOS kept); nullptr when the
// font is not installed.
std::unique_ptr<testing::TLayoutTestFont> DejaVuWithoutSubstitutions() {
  if (!fs::exists(kDejaVu)) return nullptr;
  auto model = testing::LoadLayoutTestFont(kDejaVu, false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  for (int32_t i = set.Lookups().Count() - 1; i >= 0; --i)
    if (set.Lookups()[i]->IsGSUB()) set.DeleteLookup(set.Lookups()[i]);
  return model;
}

// Six single substitutions of 2,800 glyphs each: their subtables take about 34 KB, with their
// coverage tables (placed after the whole subtable area) about 67 KB. Lookups become extension
// lookups while the Lookup tables, the subtables and their shared parts pass 65,535 bytes: one
// here (though every subtable itself would lie within reach of its Lookup table). fontTools reads
// the table, and hb-shape shapes the copy as this engine shapes the model.
TEST(LayoutWriterOverflow, LookupsBecomeExtensionsWhileTheAreaWithItsSharedPartsPasses64K) {
  const std::string base = kDejaVu;
  auto model = DejaVuWithoutSubstitutions();
  if (!model) GTEST_SKIP() << "DejaVuSans is not installed";
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  const int32_t glyphs = model->Font().GlyphCount();
  ASSERT_GT(glyphs, 5700);
  TOpenTypeFeature* feature = set.AddFeature(TOpenTypeFeatureTagRec::FromString("ss08"));
  for (int32_t k = 0; k < 6; ++k) {
    auto* lookup = set.AddLookupOf<TGSUBSingleLookup>();
    auto* sub = static_cast<TGSUBSingleLookupSub*>(lookup->AddSubTable());
    // Every other glyph from 2 (a coverage of glyphs, not of ranges), each to a glyph of its own.
    for (int32_t g = 2; g < 2 + 2 * 2800; g += 2)
      sub->AddGlyphItem(static_cast<uint16_t>(g), {static_cast<uint16_t>(1 + (g * 7 + k * 13) % (glyphs - 1))});
    feature->Lookups().Add(lookup);
  }
  for (TOpenTypeFeatureScript* script : set.Scripts())
    if (script->DefaultLanguage()) script->DefaultLanguage()->Features().Add(feature);
  std::vector<std::string> texts;
  std::vector<testing::TShapedRun> expected;
  for (int32_t cp : {0x41, 0x62, 0x3b1, 0x436, 0xe9, 0x1e9})
    if (TShapingGlyph* g = model->Font().GlyphByCodepoint(cp); g && g->GlyphIndex() % 2 == 0) {
      texts.push_back(testing::Utf8OfHexCodePoints(Format("%x.%x", {cp, cp})));
      expected.push_back(testing::ShapeWithFeature(*model, std::u16string{static_cast<char16_t>(cp), static_cast<char16_t>(cp)}, "ss08"));
    }
  ASSERT_GE(texts.size(), 2u);
  TOpenTypeFeatureSetWriter gsub(set, ltGSUB);
  TWritten tables;
  tables.GSUB = gsub.SaveToBytes();
  tables.GPOS = WriteLayoutTable(set, ltGPOS);
  tables.GDEF = WriteGDEFTable(set);
  EXPECT_EQ(gsub.ExtendedCount(), 1);
  std::string error;
  const std::string copy = Splice(base, tables, "extensionrule", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string lookups = vm::testing::RunCommand(Py() + " lookups " + Q(copy) + " GSUB");
  std::map<std::string, int32_t> kinds;
  std::istringstream lines(lookups);
  for (std::string line; std::getline(lines, line);) ++kinds[line];
  EXPECT_EQ(kinds, (std::map<std::string, int32_t>{{"1 1 0", 5}, {"7 1 1", 1}})) << lookups;
  const auto shaped = testing::HarfBuzz(copy, "ss08", "", texts);
  ASSERT_EQ(shaped.size(), texts.size());
  for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(testing::Describe(shaped[t]), testing::Describe(expected[t].Glyphs)) << t;
}

// Two ligature lookups that hold the same ligature set for f (f i, f l): the subtable area's one
// optimizer writes that set, and its Ligature tables, once; fontTools reads it in both lookups,
// this engine reads both lookups back, and hb-shape shapes each feature as the model says.
TEST(LayoutWriterSharing, ALigatureSetThatTwoLookupsHoldIsWrittenOnce) {
  const std::string base = kDejaVu;
  auto model = DejaVuWithoutSubstitutions();
  if (!model) GTEST_SKIP() << "DejaVuSans is not installed";
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  TShapingFont& font = model->Font();
  const auto id = [&](int32_t aCp) { return static_cast<uint16_t>(font.GlyphByCodepoint(aCp)->GlyphIndex()); };
  const auto ligatures = [&](const char* aTag, const std::vector<std::pair<std::string, int32_t>>& aRules) {
    auto* lookup = set.AddLookupOf<TGSUBLigatureLookup>();
    auto* sub = static_cast<TGSUBLigatureLookupSub*>(lookup->AddSubTable());
    for (const auto& [in, out] : aRules) {
      TGSUBSimpleItem& item = sub->AddItem();
      for (char c : in) item.Input().Add(set.GlyphClasses().ForceByGlyphId(id(static_cast<unsigned char>(c))));
      item.Output().Add(set.GlyphClasses().ForceByGlyphId(id(out)));
    }
    testing::AddFeatureEverywhere(set, aTag, lookup);
  };
  ligatures("ss11", {{"fi", 0xFB01}, {"fl", 0xFB02}});
  ligatures("ss12", {{"fi", 0xFB01}, {"fl", 0xFB02}, {"Th", 0xFB02}});
  const std::vector<std::string> texts = {"fi fl Th"};
  const auto inModel = [&](const char* aFeature) { return testing::Describe(testing::ShapeWithFeature(*model, u"fi fl Th", aFeature).Glyphs); };
  const std::string ss11 = inModel("ss11"), ss12 = inModel("ss12");
  ASSERT_NE(ss11, ss12);
  const TWritten tables = WriteAll(set);
  // A Ligature table: ligature glyph, component count 2, the second component.
  const auto count = [&](uint16_t aLigature, uint16_t aSecond) {
    const std::vector<uint8_t> bytes = {static_cast<uint8_t>(aLigature >> 8), static_cast<uint8_t>(aLigature), 0, 2,
                                        static_cast<uint8_t>(aSecond >> 8), static_cast<uint8_t>(aSecond)};
    int32_t n = 0;
    for (size_t i = 0; i + bytes.size() <= tables.GSUB.size(); ++i)
      n += std::equal(bytes.begin(), bytes.end(), tables.GSUB.begin() + static_cast<std::ptrdiff_t>(i));
    return n;
  };
  EXPECT_EQ(count(id(0xFB01), id('i')), 1);
  EXPECT_EQ(count(id(0xFB02), id('l')), 1);
  EXPECT_EQ(count(id(0xFB02), id('h')), 1);
  std::string error;
  const std::string copy = Splice(base, tables, "sharedligatures", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string dump = vm::testing::RunCommand(Py() + " dump " + Q(copy) + " GSUB");
  int32_t read = 0;
  for (size_t at = dump.find("components=\"i\""); at != std::string::npos; at = dump.find("components=\"i\"", at + 1)) ++read;
  EXPECT_EQ(read, 2) << "f i in both lookups";
  auto back = testing::LoadLayoutTestFont(copy, false);
  std::vector<int32_t> items;
  for (TAbstractFeatureSetLookup* l : back->FeatureSet->Lookups())
    if (l->GetLookupKind() == 14) items.push_back(l->ItemCount());
  EXPECT_EQ(items, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(testing::Describe(testing::HarfBuzz(copy, "ss11", "", texts).at(0)), ss11);
  EXPECT_EQ(testing::Describe(testing::HarfBuzz(copy, "ss12", "", texts).at(0)), ss12);
}

TEST(LayoutWriterOverflow, APairSubtableAbove64KIsSplitIntoAutoSplitSubtables) {
  const std::string base = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(base)) GTEST_SKIP() << "DejaVuSans is not installed";
  auto model = testing::LoadLayoutTestFont(base);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  // 100 first glyphs by 175 second glyphs: about 70,000 bytes as one format-1 subtable.
  std::vector<int32_t> cps;
  for (int32_t cp = 0x41; cp < 0x500 && cps.size() < 275; ++cp)
    if (TShapingGlyph* g = model->Font().GlyphByCodepoint(cp); g && std::none_of(cps.begin(), cps.end(), [&](int32_t c) {
          return model->Font().GlyphByCodepoint(c) == g;
        }))
      cps.push_back(cp);
  ASSERT_EQ(cps.size(), 275u);
  auto* lookup = set.AddLookupOf<TGPOSPairLookup>();
  auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable("big"));
  auto value = [](size_t i, size_t j) { return static_cast<int16_t>(-1 - static_cast<int32_t>((i + 3 * j) % 101)); };
  for (size_t i = 0; i < 100; ++i)
    for (size_t j = 100; j < 275; ++j) {
      TGPOSPair p;
      p.fClassFirst = set.GlyphClasses().ForceByGlyphId(model->Font().GlyphByCodepoint(cps[i])->GlyphIndex());
      p.fClassSecond = set.GlyphClasses().ForceByGlyphId(model->Font().GlyphByCodepoint(cps[j])->GlyphIndex());
      p.ValueFirst.fXAdvance = value(i, j);
      sub->Pairs().push_back(p);
    }
  sub->SortItems();
  AddFeatureEverywhere(set, "ss02", lookup);
  const TWritten tables = WriteAll(set);
  ASSERT_GT(lookup->SubTables().Count(), 1);
  int32_t pairs = 0;
  for (int32_t k = 0; k < lookup->SubTables().Count(); ++k) {
    auto* s = static_cast<TGPOSPairLookupSub*>(lookup->SubTables().Items(k));
    pairs += static_cast<int32_t>(s->Pairs().size());
    if (k > 0) {
      EXPECT_EQ(s->Name().rfind("AutoSplit_", 0), 0u) << s->Name();
    }
  }
  EXPECT_EQ(pairs, 100 * 175);
  std::string error;
  const std::string copy = Splice(base, tables, "autosplit", error);
  ASSERT_FALSE(copy.empty()) << error;
  // Sampled pairs are kerned by their value.
  std::vector<std::string> texts;
  std::vector<int16_t> expected;
  for (size_t i = 0; i < 100; i += 9)
    for (size_t j = 100; j < 275; j += 13) {
      texts.push_back(testing::Utf8OfHexCodePoints(Format("%x.%x", {cps[i], cps[j]})));
      expected.push_back(value(i, j));
    }
  std::istringstream on(Shape(copy, texts, "--features=-kern,+ss02 --no-glyph-names")), off(Shape(copy, texts, "--features=-kern --no-glyph-names"));
  const std::regex advance("\"ax\":(-?\\d+)");
  size_t i = 0;
  for (std::string a, b; std::getline(on, a) && std::getline(off, b); ++i) {
    std::smatch x, y;
    ASSERT_TRUE(std::regex_search(a, x, advance) && std::regex_search(b, y, advance));
    EXPECT_EQ(std::stoi(x[1]) - std::stoi(y[1]), expected[i]) << texts[i];
  }
  EXPECT_EQ(i, texts.size());
}

// Feature variations of a variable font: a feaLib GSUB whose rvrn takes a lookup from wght 700.
TEST(LayoutWriter, FeatureVariationsShapeAsTheOriginalAtEveryLocation) {
  const std::string built = BuiltFont("variations", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", "variations.ttf");
  if (built.empty()) GTEST_SKIP() << "Inter is not installed";
  ASSERT_TRUE(fs::exists(built));
  auto model = testing::LoadLayoutTestFont(built);
  ASSERT_EQ(model->FeatureSet->Variations().Count(), 1);
  // The alternate Feature table is written as a FeatureList's one: its parameters follow it.
  TOpenTypeFeatureVariation& variation = *model->FeatureSet->Variations()[0];
  ASSERT_EQ(variation.Substitutions().Count(), 1);
  TMemoryStream& params = variation.Substitutions()[0]->FeatureTo()->FeatureParams();
  const uint8_t paramBytes[] = {0x00, 0x00, 0x01, 0x02};
  params.Write(paramBytes, sizeof paramBytes);
  std::string error;
  const std::string copy = Splice(built, WriteAll(*model->FeatureSet), "variationscopy", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string gsub = vm::testing::RunCommand(Py() + " dump " + Q(copy) + " GSUB");
  EXPECT_NE(gsub.find("<FilterRangeMinValue value=\"0.6\"/>"), std::string::npos) << gsub;
  const size_t alternate = gsub.find("<FeatureTableSubstitution");
  ASSERT_NE(alternate, std::string::npos) << gsub;
  EXPECT_NE(gsub.find("<FeatureParams", alternate), std::string::npos) << gsub.substr(alternate);
  for (const char* at : {"wght=400", "wght=699", "wght=700", "wght=900"})
    EXPECT_EQ(Shape(copy, {"abeo"}, std::string("--variations=") + at), Shape(built, {"abeo"}, std::string("--variations=") + at)) << at;
  EXPECT_NE(Shape(copy, {"abeo"}, "--variations=wght=400"), Shape(copy, {"abeo"}, "--variations=wght=800"));
}

// A font whose axes are all out of use (design axes only) is not variable: its feature variations
// are not written, as no fvar axis could carry their conditions.
TEST(LayoutWriter, AFontWithoutAxesInUseWritesNoFeatureVariations) {
  const std::string built = BuiltFont("variations", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", "variations.ttf");
  if (built.empty()) GTEST_SKIP() << "Inter is not installed";
  auto model = testing::LoadLayoutTestFont(built);
  ASSERT_EQ(model->FeatureSet->Variations().Count(), 1);
  TVariationAxes& axes = model->Font().Axes();
  for (int32_t i = 0; i < axes.Count(); ++i) axes[i].axisUsed = false;
  ASSERT_EQ(axes.Used(), 0);
  std::string error;
  const std::string copy = Splice(built, WriteAll(*model->FeatureSet), "variationsunused", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string gsub = vm::testing::RunCommand(Py() + " dump " + Q(copy) + " GSUB");
  EXPECT_NE(gsub.find("<FeatureList"), std::string::npos) << gsub;
  EXPECT_EQ(gsub.find("<FeatureVariations"), std::string::npos) << gsub;
}

// A base without an anchor for the mark's class is written without one (offset 0), not at (0, 0);
// the ligature carets of the anchor class "caret" go to GDEF, a NULL caret as coordinate 0: the
// font's own carets, which the GDEF reader put in that class, and those added to it.
TEST(LayoutWriter, MissingBaseAnchorsAreNoAnchorsAndCaretsComeFromTheCaretClass) {
  const std::string base = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
  if (!fs::exists(base)) GTEST_SKIP() << "NotoSansHebrew is not installed";
  auto model = testing::LoadLayoutTestFont(base);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  TShapingGlyph* alef = model->Font().GlyphByCodepoint(0x05D0);
  TShapingGlyph* bet = model->Font().GlyphByCodepoint(0x05D1);
  TShapingGlyph* qamats = model->Font().GlyphByCodepoint(0x05B8);
  ASSERT_TRUE(alef && bet && qamats);
  auto* lookup = set.AddLookupOf<TGPOSMarkToBaseLookup>();
  auto* sub = static_cast<TGPOSMarkToXXXLookupSub*>(lookup->AddSubTable("marks"));
  TAnchorClass* top = set.AnchorClasses().CreateClass("top");
  auto cls = [&](std::initializer_list<TShapingGlyph*> aGlyphs) {
    auto c = std::make_unique<TGlyphClass>(&set, gcsFont);
    for (TShapingGlyph* g : aGlyphs) c->AddGlyph(g);
    TGlyphClass* found = nullptr;
    set.GlyphClasses().ForceByClass(std::move(c), found);
    return found;
  };
  sub->BaseClasses().push_back(cls({alef, bet}));
  sub->MarkPairs().ForceAnchor(cls({qamats}), top);
  auto place = [](TOTGPOSAnchor* a, int16_t x, int16_t y) { a->fIsNULL = false, a->fXCoord = x, a->fYCoord = y; };
  place(set.Anchors().ForceAnchor(alef, top, false, 0), 300, -50);
  place(set.Anchors().ForceAnchor(qamats, top, true, 0), 10, 20);
  TAnchorClass* caret = set.AnchorClasses().FindClass("caret");
  ASSERT_TRUE(caret) << "the font's ligature carets are not read";
  place(set.Anchors().ForceAnchor(alef, caret, false, 0), 100, 0);
  place(set.Anchors().ForceAnchor(alef, caret, false, 2), 300, 0);
  AddFeatureEverywhere(set, "ss03", lookup);
  std::string error;
  const std::string copy = Splice(base, WriteAll(set), "anchors", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::string gpos = vm::testing::RunCommand(Py() + " dump " + Q(copy) + " GPOS");
  const size_t last = gpos.rfind("<MarkBasePos");
  ASSERT_NE(last, std::string::npos);
  const std::string records = gpos.substr(last);
  EXPECT_NE(records.find("<BaseAnchor index=\"0\" empty=\"1\"/>"), std::string::npos) << records.substr(0, 3000);
  EXPECT_NE(records.find("<XCoordinate value=\"300\"/>"), std::string::npos);
  std::set<std::string> expected = Carets(base);
  EXPECT_FALSE(expected.empty());
  expected.insert("uni05D0 100 0 300");
  EXPECT_EQ(Carets(copy), expected);
}

// The PairPos format: class pairs in format 2 while the first classes and the second classes are
// each disjoint, else broken into glyph pairs (format 1) that keep the first pair's value; both
// shape as the model's pairs.
TEST(LayoutWriter, PairFormatFollowsTheClasses) {
  const std::string base = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
  if (!fs::exists(base)) GTEST_SKIP() << "NotoSansHebrew is not installed";
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> Pairs;  // first, second classes
    uint16_t Format;
    std::vector<std::pair<std::string, int32_t>> Kerned;  // two letters and the first one's kerning
  } cases[] = {
      {"glyph pairs", {{{0x05D0}, {0x05D1}}, {{0x05D2}, {0x05D1}}}, 1, {{"5d0.5d1", -10}, {"5d2.5d1", -20}, {"5d3.5d1", 0}}},
      {"disjoint classes", {{{0x05D0, 0x05D2}, {0x05D1}}, {{0x05D3, 0x05D4}, {0x05D5, 0x05D6}}}, 2,
       {{"5d2.5d1", -10}, {"5d4.5d6", -20}, {"5d0.5d5", 0}}},
      {"overlapping first classes", {{{0x05D0, 0x05D2}, {0x05D1}}, {{0x05D2, 0x05D3}, {0x05D1}}}, 1,
       {{"5d2.5d1", -10}, {"5d3.5d1", -20}, {"5d0.5d1", -10}}},
  };
  for (const TCase& c : cases) {
    auto model = testing::LoadLayoutTestFont(base);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    auto cls = [&](const std::vector<int32_t>& aCodepoints) {
      auto k = std::make_unique<TGlyphClass>(&set, aCodepoints.size() == 1 ? gcsSingle : gcsFont);
      for (int32_t cp : aCodepoints) k->AddGlyph(model->Font().GlyphByCodepoint(cp));
      TGlyphClass* found = nullptr;
      set.GlyphClasses().ForceByClass(std::move(k), found);
      return found;
    };
    auto* lookup = set.AddLookupOf<TGPOSPairLookup>();
    auto* sub = static_cast<TGPOSPairLookupSub*>(lookup->AddSubTable(c.Name));
    int16_t value = 0;
    for (const auto& [first, second] : c.Pairs) {
      TGPOSPair p;
      p.fClassFirst = cls(first);
      p.fClassSecond = cls(second);
      p.ValueFirst.fXAdvance = value -= 10;
      sub->Pairs().push_back(p);
    }
    // Before writing: writing glyph pairs breaks the classes.
    const TOverlappingClasses overlap = sub->OverlappingClasses();
    EXPECT_EQ(overlap.IsOverlapping, std::string(c.Name) == "overlapping first classes") << c.Name;
    if (overlap.IsOverlapping) {
      EXPECT_EQ(overlap.Info.rfind("First Classes ", 0), 0u) << overlap.Info;
    }
    // The save preparation chooses the format the subtable is written in.
    sub->ChooseSaveFormat();
    TSubTableWriteContext context;
    context.FeatureSet = &set;
    context.LookupIndex = [](const TAbstractFeatureSetLookup*) { return -1; };
    const auto blobs = WriteSubTable(*sub, context);
    ASSERT_EQ(blobs.size(), 1u) << c.Name;
    EXPECT_EQ(WordAt(blobs[0], 0), c.Format) << c.Name;
    AddFeatureEverywhere(set, "ss04", lookup);
    std::string error;
    const std::string copy = Splice(base, WriteAll(set), "pairs", error);
    ASSERT_FALSE(copy.empty()) << error;
    const std::regex advance("\"ax\":(-?\\d+)");
    for (const auto& [text, kern] : c.Kerned) {
      // Right to left: the first letter is the last glyph of hb-shape's output.
      const std::string on = Shape(copy, {testing::Utf8OfHexCodePoints(text)}, "--no-glyph-names --features=-kern,+ss04");
      const std::string off = Shape(copy, {testing::Utf8OfHexCodePoints(text)}, "--no-glyph-names --features=-kern");
      std::vector<int32_t> a, b;
      for (auto it = std::sregex_iterator(on.begin(), on.end(), advance); it != std::sregex_iterator(); ++it) a.push_back(std::stoi((*it)[1]));
      for (auto it = std::sregex_iterator(off.begin(), off.end(), advance); it != std::sregex_iterator(); ++it) b.push_back(std::stoi((*it)[1]));
      ASSERT_EQ(a.size(), 2u);
      ASSERT_EQ(b.size(), 2u);
      EXPECT_EQ(a[1] - b[1], kern) << c.Name << " " << text;
    }
  }
}

// The kinds the corpus lacks, from feaLib: cursive attachment with NULL entry and exit anchors and
// reverse chaining single substitution.
TEST(LayoutWriter, CursiveAndReverseChainingShapeAsTheOriginal) {
  const std::string built = BuiltFont("rare", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rare.ttf");
  if (built.empty()) GTEST_SKIP() << "DejaVuSans is not installed";
  ASSERT_TRUE(fs::exists(built));
  auto model = testing::LoadLayoutTestFont(built);
  std::string error;
  const std::string copy = Splice(built, WriteAll(*model->FeatureSet), "rarecopy", error);
  ASSERT_FALSE(copy.empty()) << error;
  const std::vector<std::string> texts = {"abc", "cba", "abcabc", "acd", "bcde", "bcd", "de", "xcd"};
  for (const char* feature : {"ss05", "ss06"}) {
    const std::string options = std::string("--features=") + feature;
    const std::string ours = Shape(copy, texts, options), theirs = Shape(built, texts, options);
    EXPECT_EQ(ours, theirs) << feature << Differences(theirs, ours, texts);
    EXPECT_NE(theirs, Shape(built, texts, "")) << feature << " changes nothing";
  }
}

// Reverse chaining against HarfBuzz: Noto Sans Coptic's overlines (an overline before a capital's
// overline takes the capital form, found from the last glyph back, each substitution the next
// one's context) and the feaLib font's rules shape as hb-shape shapes them; the written GSUB keeps
// the font's lookups (the single substitutions the model's rules call get no Lookup table),
// fontTools decompiles it, and HarfBuzz shapes the copy as the original.
TEST(LayoutWriter, ReverseChainingShapesAsHarfBuzzAndIsWrittenAsTheFontHadIt) {
  struct TCase {
    std::string Font;
    const char* Feature;
    const char* Script;
    std::vector<std::string> Texts;
  };
  std::vector<TCase> cases;
  const std::string coptic = "/usr/share/fonts/truetype/noto/NotoSansCoptic-Regular.ttf";
  if (fs::exists(coptic))
    cases.push_back({coptic, "ccmp", "Copt",
                     {"\u2C81\u0305\u2C82\u0305", "\u2C81\u0305\u2C83\u0305\u2C84\u0305",
                      "\u2C80\u0305\u2C83\u0305\u2C85\u0305\u2C84\u0305", "\u2C81\u033F\u2C82\u033F",
                      "\u2C81\uFE24\u2C83\uFE25\u2C84\uFE26", "\u2C81\u0305 \u2C82\u0305"}});
  const std::string rare = BuiltFont("rare", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rarereverse.ttf");
  if (!rare.empty()) cases.push_back({rare, "ss06", "Latn", {"abc", "cba", "acd", "bcde", "bcd", "de", "xcd", "acdde", "bcdede"}});
  if (cases.empty()) GTEST_SKIP() << "neither Noto Sans Coptic nor DejaVu Sans is installed";
  for (const TCase& c : cases) {
    auto model = testing::LoadLayoutTestFont(c.Font);
    const auto theirs = testing::HarfBuzz(c.Font, c.Feature, c.Script, c.Texts);
    ASSERT_EQ(theirs.size(), c.Texts.size()) << c.Font;
    for (size_t i = 0; i < c.Texts.size(); ++i) {
      const testing::TShapedRun ours = testing::ShapeWithFeature(*model, Utf8ToUtf16(c.Texts[i]), c.Feature);
      EXPECT_EQ(testing::Describe(ours.Glyphs), testing::Describe(theirs[i])) << c.Font << " " << c.Texts[i];
    }
    const std::string on = Shape(c.Font, c.Texts, OneFeature(c.Feature));
    EXPECT_NE(on, Shape(c.Font, c.Texts, std::string("--features=-") + c.Feature)) << c.Feature << " changes nothing";
    std::string error;
    const std::string copy = Splice(c.Font, WriteAll(*model->FeatureSet), fs::path(c.Font).stem().string() + "-reverse", error);
    ASSERT_FALSE(copy.empty()) << error;
    EXPECT_EQ(vm::testing::RunCommand(Py() + " lookups " + Q(copy) + " GSUB"), vm::testing::RunCommand(Py() + " lookups " + Q(c.Font) + " GSUB"))
        << c.Font;
    EXPECT_EQ(Shape(copy, c.Texts, OneFeature(c.Feature)), on) << c.Font << Differences(on, Shape(copy, c.Texts, OneFeature(c.Feature)), c.Texts);
  }
}

// The item variation store of a variable font goes into GDEF 1.3 through the store's own writer.
TEST(LayoutWriter, GDEFCarriesTheItemVariationStore) {
  const std::string base = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  if (!fs::exists(base)) GTEST_SKIP() << "Inter is not installed";
  auto model = testing::LoadLayoutTestFont(base);
  const std::vector<uint8_t> file = testing::ReadFileBytes(base);
  const std::vector<uint8_t> gdef = testing::ReadSfntFace(file).Table(file, "GDEF");
  ASSERT_GE(gdef.size(), 18u);
  ASSERT_EQ(testing::BE16(gdef, 2), 3u);
  const uint32_t at = testing::BE32(gdef, 14);
  TItemVariationStore store;
  store.LoadFromStream(std::span<const uint8_t>(gdef).subspan(at), 2);
  ASSERT_FALSE(store.IsEmpty());
  TWritten tables;
  tables.GSUB = WriteLayoutTable(*model->FeatureSet, ltGSUB);
  tables.GPOS = WriteLayoutTable(*model->FeatureSet, ltGPOS);
  tables.GDEF = WriteGDEFTable(*model->FeatureSet, &store);
  EXPECT_EQ(testing::BE16(tables.GDEF, 2), 3u);
  std::string error;
  const std::string copy = Splice(base, tables, "varstore", error);
  ASSERT_FALSE(copy.empty()) << error;
  auto varStore = [](const std::string& aXml) {
    const size_t from = aXml.find("<VarStore"), to = aXml.find("</VarStore>");
    return from == std::string::npos || to == std::string::npos ? std::string() : aXml.substr(from, to - from);
  };
  const std::string ours = varStore(vm::testing::RunCommand(Py() + " dump " + Q(copy) + " GDEF"));
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(ours, varStore(vm::testing::RunCommand(Py() + " dump " + Q(base) + " GDEF")));
}

// A lookup of no OpenType type is left out, not written as type 0; the lookups after it keep
// working.
TEST(LayoutWriter, ALookupOfUnknownKindIsLeftOut) {
  const std::string base = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
  if (!fs::exists(base)) GTEST_SKIP() << "NotoSansHebrew is not installed";
  // The unknown lookup of the table, and an extension lookup (only a project stream keeps one).
  const std::pair<const char*, TAbstractFeatureSetLookupClass> lookups[] = {{"unknown", TOpenTypeFeatureSet::GetGPOSLookupType(0)},
                                                                            {"extension", TOpenTypeFeatureSet::GetGPOSLookupType(9)}};
  for (const auto& [name, lookupClass] : lookups) {
    SCOPED_TRACE(name);
    auto model = testing::LoadLayoutTestFont(base);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    const std::vector<uint8_t> before = WriteLayoutTable(set, ltGPOS);
    TAbstractFeatureSetLookup* u = set.Lookups().Insert(0, lookupClass(&set));
    u->SetName(name);
    for (TOpenTypeFeature* f : set.Features())
      if (!f->Lookups().IsEmpty() && f->Lookups().Items(0)->IsGPOS()) f->Lookups().Add(u);
    const std::string leftOut = std::string("The lookup \"") + name + "\" is not written";
    {
      testing::TCollectedWarnings warnings;
      EXPECT_EQ(WriteLayoutTable(set, ltGPOS), before);
      EXPECT_TRUE(warnings.Has(leftOut));
    }
    // It is a GPOS lookup: the GSUB table does not know of it.
    testing::TCollectedWarnings warnings;
    WriteLayoutTable(set, ltGSUB);
    EXPECT_FALSE(warnings.Has(leftOut));
  }
}

// A Feature table lists its lookups in the feature's order, not the LookupList's: a feature whose
// lookups are put in reverse order is written so.
TEST(LayoutWriter, AFeatureListsItsLookupsInItsOwnOrder) {
  auto model = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  TOpenTypeFeatureSet& set = *model->FeatureSet;
  TOpenTypeFeature* feature = nullptr;
  for (TOpenTypeFeature* f : set.Features()) {
    std::set<const TAbstractFeatureSetLookup*> distinct(f->Lookups().begin(), f->Lookups().end());
    if (f->Lookups().Count() >= 2 && distinct.size() == static_cast<size_t>(f->Lookups().Count()) && f->Lookups().ContainsLookupType(ltGSUB) &&
        !f->Lookups().ContainsLookupType(ltGPOS))
      feature = f;
  }
  ASSERT_NE(feature, nullptr) << "DejaVu Sans has a GSUB feature of two lookups or more";
  const int32_t n = feature->Lookups().Count();
  for (int32_t i = 0; i < n; ++i) feature->Lookups().Move(n - 1, i);
  const uint32_t tag = feature->Tag().Tag;
  const std::vector<uint8_t> gsub = WriteLayoutTable(set, ltGSUB);
  auto word = [&](size_t aAt) { return static_cast<size_t>(gsub.at(aAt) << 8 | gsub.at(aAt + 1)); };
  const size_t list = word(6);
  std::vector<std::vector<size_t>> ofTag;
  for (size_t i = 0; i < word(list); ++i) {
    uint32_t t = 0;
    for (int k = 0; k < 4; ++k) t |= static_cast<uint32_t>(gsub.at(list + 2 + 6 * i + static_cast<size_t>(k))) << (8 * k);
    if (t != tag) continue;
    const size_t at = list + word(list + 2 + 6 * i + 4);
    std::vector<size_t> indices;
    for (size_t k = 0; k < word(at + 2); ++k) indices.push_back(word(at + 4 + 2 * k));
    ofTag.push_back(indices);
  }
  const bool descending = std::any_of(ofTag.begin(), ofTag.end(), [&](const std::vector<size_t>& aIndices) {
    return aIndices.size() == static_cast<size_t>(n) && std::is_sorted(aIndices.rbegin(), aIndices.rend()) && aIndices.front() != aIndices.back();
  });
  EXPECT_TRUE(descending) << "no Feature table of the tag lists the lookups last first";
}

// The ScriptList of the written GSUB: Script tables with the same default and no language records
// are written once, those with language records each on their own (two scripts with equal tagged
// language systems keep two Script tables); language systems that only repeat the default are left
// to it; equal LangSys tables are written once whichever scripts hold them.
TEST(LayoutWriter, TheScriptListSharesEqualScriptAndLangSysTables) {
  struct TLanguageSpec {
    const char* Tag;  // "" for the default language system
    std::vector<const char*> Features;
  };
  struct TScriptSpec {
    const char* Tag;
    std::vector<TLanguageSpec> Languages;
  };
  struct TCase {
    const char* Name;
    std::vector<TScriptSpec> Scripts;  // in tag order
    std::vector<int> ScriptTable;      // per script: equal numbers share a Script table
    std::vector<int> LangSysCount;     // per script
    bool TaggedShareOneLangSys;        // every tagged language system is one LangSys table
  };
  const TCase cases[] = {
      {"two scripts with one default", {{"cyrl", {{"", {"liga"}}}}, {"latn", {{"", {"liga"}}}}}, {0, 0}, {0, 0}, false},
      {"languages repeating the default", {{"latn", {{"", {"liga", "ccmp"}}, {"DEU ", {"liga", "ccmp"}}, {"TRK ", {"liga", "ccmp"}}}}}, {0}, {0}, false},
      // A LangSys lists its features in the language system's order: the same features in another
      // order are another table, so every language record stays.
      {"a language with the default's features in another order",
       {{"latn", {{"", {"liga", "ccmp"}}, {"DEU ", {"ccmp", "liga"}}, {"TRK ", {"liga", "ccmp"}}}}},
       {0},
       {2},
       false},
      {"equal language records",
       {{"cyrl", {{"", {"liga"}}, {"DEU ", {"liga", "ccmp"}}}}, {"latn", {{"", {"liga"}}, {"DEU ", {"liga", "ccmp"}}}}},
       {0, 1},
       {1, 1},
       true},
      {"equal language systems of other tags",
       {{"cyrl", {{"", {"liga"}}, {"SRB ", {"ccmp"}}}}, {"latn", {{"", {"liga"}}, {"DEU ", {"ccmp"}}}}},
       {0, 1},
       {1, 1},
       true},
      {"other defaults", {{"cyrl", {{"", {"liga"}}}}, {"latn", {{"", {"ccmp"}}}}}, {0, 1}, {0, 0}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto model = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
    TOpenTypeFeatureSet& set = *model->FeatureSet;
    std::map<std::string, TOpenTypeFeature*> features;
    for (TOpenTypeFeature* f : set.Features())
      if (!f->Lookups().IsEmpty()) features.emplace(TagToTrimmedStr(f->Tag().Tag), f);
    set.Scripts().Clear();
    for (const TScriptSpec& script : c.Scripts) {
      TOpenTypeFeatureScript* made = set.AddScript(TOpenTypeScriptTag::FromString(script.Tag));
      for (const TLanguageSpec& language : script.Languages) {
        TOpenTypeFeatureLanguage* l = *language.Tag ? made->AddLanguage(TOpenTypeLanguageTag::FromString(language.Tag)) : made->ForceLanguage({});
        for (const char* f : language.Features) {
          ASSERT_TRUE(features.count(f)) << f;
          l->Features().Add(features.at(f));
        }
      }
    }
    const std::vector<uint8_t> gsub = WriteLayoutTable(set, ltGSUB);
    auto word = [&](size_t aAt) { return static_cast<size_t>(gsub.at(aAt) << 8 | gsub.at(aAt + 1)); };
    const size_t list = word(4);
    ASSERT_EQ(word(list), c.Scripts.size());
    const auto text = [&](size_t aAt) { return std::string(reinterpret_cast<const char*>(gsub.data()) + aAt, 4); };
    // The feature tags of a LangSys table, in its order.
    const auto langSysFeatures = [&](size_t aLangSys) {
      std::vector<std::string> out;
      for (size_t k = 0; k < word(aLangSys + 4); ++k) out.push_back(text(word(6) + 2 + 6 * word(aLangSys + 6 + 2 * k)));
      return out;
    };
    const auto given = [](const TScriptSpec& aScript, const std::string& aTag) {
      for (const TLanguageSpec& l : aScript.Languages)
        if (aTag == l.Tag) return std::vector<std::string>(l.Features.begin(), l.Features.end());
      return std::vector<std::string>{"(no such language)"};
    };
    std::vector<size_t> scriptAt;
    std::set<size_t> tagged;
    for (size_t i = 0; i < c.Scripts.size(); ++i) {
      EXPECT_EQ(text(list + 2 + 6 * i), c.Scripts[i].Tag);
      scriptAt.push_back(list + word(list + 2 + 6 * i + 4));
      const size_t script = scriptAt.back();
      EXPECT_NE(word(script), 0u) << "every script has its default language system";
      EXPECT_EQ(langSysFeatures(script + word(script)), given(c.Scripts[i], "")) << c.Scripts[i].Tag;
      ASSERT_EQ(word(script + 2), static_cast<size_t>(c.LangSysCount[i])) << c.Scripts[i].Tag;
      for (size_t l = 0; l < word(script + 2); ++l) {
        tagged.insert(script + word(script + 4 + 6 * l + 4));
        EXPECT_EQ(langSysFeatures(script + word(script + 4 + 6 * l + 4)), given(c.Scripts[i], text(script + 4 + 6 * l)))
            << c.Scripts[i].Tag << " " << text(script + 4 + 6 * l);
      }
    }
    for (size_t i = 0; i < c.Scripts.size(); ++i)
      for (size_t k = 0; k < i; ++k)
        EXPECT_EQ(scriptAt[i] == scriptAt[k], c.ScriptTable[i] == c.ScriptTable[k]) << c.Scripts[k].Tag << " and " << c.Scripts[i].Tag;
    if (c.TaggedShareOneLangSys) EXPECT_EQ(tagged.size(), 1u);
    // Read back, every script has the language systems it was given.
    auto back = testing::LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
    back->FeatureSet->Clear(true);
    ReadLayoutTable(*back->FeatureSet, ltGSUB, gsub);
    for (const TScriptSpec& script : c.Scripts) {
      TOpenTypeFeatureScript* read = back->FeatureSet->Scripts().FindByTag(TOpenTypeScriptTag::FromString(script.Tag));
      ASSERT_NE(read, nullptr) << script.Tag;
      for (const TLanguageSpec& language : script.Languages) {
        TOpenTypeFeatureLanguage* l =
            *language.Tag ? read->Languages().FindByTag(TOpenTypeLanguageTag::FromString(language.Tag)) : read->DefaultLanguage();
        // A language system that repeated the default is read as the default.
        if (!l) l = read->DefaultLanguage();
        ASSERT_NE(l, nullptr) << script.Tag << " " << language.Tag;
        std::set<std::string> want(language.Features.begin(), language.Features.end()), got;
        for (const TOpenTypeFeature* f : l->Features()) got.insert(TagToTrimmedStr(f->Tag().Tag));
        EXPECT_EQ(got, want) << script.Tag << " " << language.Tag;
      }
    }
  }
}

}  // namespace
}  // namespace vm::fe
