// The feature set's project stream: Debian's fonts read by the layout reader, saved, loaded into a
// fresh set and saved again; the empty set; hand-built streams of the older versions; unknown and
// extension lookups; versions that are refused; damaged streams that leave the set as it was; and
// the font container's project stream with the layout block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/shaping/contextlookups.h"
#include "fontengine/shaping/featuresetediting.h"
#include "fontengine/shaping/shapingfont.h"
#include "fontengine/shaping/featuresetstreams.h"
#include "fontengine/shaping/gposlookups.h"
#include "fontengine/shaping/gsublookups.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/tests/layoutfonts.h"
#include "fontengine/tests/varfont.h"

namespace vm::fe {
namespace {

using testing::LoadLayoutTestFont;

std::vector<uint8_t> Save(TOpenTypeFeatureSet& aSet) { return testing::FeatureSetStreamBytes(aSet); }
void Load(TOpenTypeFeatureSet& aSet, const std::vector<uint8_t>& aBytes) { testing::LoadFeatureSetStreamBytes(aSet, aBytes); }

std::vector<std::string> CorpusFonts() {
  std::vector<std::string> out;
  for (const std::string p : {std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                              std::string("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"),
                              std::string("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"), std::string(testing::kInterVariable)})
    if (std::filesystem::exists(p)) out.push_back(p);
  return out;
}

int32_t CountSubTables(TOpenTypeFeatureSet& aSet) {
  int32_t n = 0;
  for (TAbstractFeatureSetLookup* l : aSet.Lookups()) n += l->SubTables().Count();
  return n;
}

TEST(FeatureSetProjectStream, DebianFontsSaveLoadAndSaveAlike) {
  const std::vector<std::string> fonts = CorpusFonts();
  ASSERT_GE(fonts.size(), 3u);
  const std::u16string text = u"AVATAR office Wolf fi ffl T.V. \u0627\u0644\u0639\u0631\u0628\u064A\u0629";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    auto font = LoadLayoutTestFont(path);
    TOpenTypeFeatureSet& original = *font->FeatureSet;
    ASSERT_GT(original.Lookups().Count(), 0);
    const std::vector<uint8_t> first = Save(original);

    auto copy = std::make_unique<TOpenTypeFeatureSet>(font->Font());
    // A variable font's sets share its masters: the anchors' layers name them.
    copy->SetVariationSources(original.FontMasters(), original.ItemVariationStore());
    Load(*copy, first);
    EXPECT_TRUE(FeatureSetsEqualContent(original, *copy));
    EXPECT_EQ(copy->Lookups().Count(), original.Lookups().Count());
    EXPECT_EQ(CountSubTables(*copy), CountSubTables(original));
    EXPECT_EQ(copy->Scripts().Count(), original.Scripts().Count());
    EXPECT_EQ(Save(*copy), first);
    // The same sections back to back, as version 11 stores them.
    TMemoryStream v11;
    WriteInteger(v11, 11);
    SaveFeatureSetSections(original, v11);
    TOpenTypeFeatureSet older(font->Font());
    older.SetVariationSources(original.FontMasters(), original.ItemVariationStore());
    Load(older, v11.Bytes());
    EXPECT_TRUE(FeatureSetsEqualContent(original, older));

    // The copy shapes as the original does.
    std::vector<testing::TShapedRun> before, after;
    for (const char* feature : {"kern", "liga", "mark", "init", "fina"})
      before.push_back(testing::ShapeWithFeature(*font, text, feature));
    font->FeatureSet.swap(copy);
    for (const char* feature : {"kern", "liga", "mark", "init", "fina"})
      after.push_back(testing::ShapeWithFeature(*font, text, feature));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].Glyphs, after[i].Glyphs) << i;
  }
}

TEST(FeatureSetProjectStream, EqualContentSeesARenamedFeature) {
  auto font = LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  TOpenTypeFeatureSet copy(font->Font());
  Load(copy, Save(*font->FeatureSet));
  ASSERT_TRUE(font->FeatureSet->EqualContent(copy));
  copy.Features().First()->SetName("renamed");
  EXPECT_FALSE(font->FeatureSet->EqualContent(copy));
}

// The rules of the simple substitutions (single, multiple, alternate, ligature) keep their names
// and comments through a save and a load; an item whose comment changed makes the sets differ.
TEST(FeatureSetProjectStream, SubstitutionItemsKeepTheirNamesAndComments) {
  auto font = LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
  TOpenTypeFeatureSet& original = *font->FeatureSet;
  const auto items = [](TOpenTypeFeatureSet& aSet) {
    std::vector<TGSUBSimpleItem*> out;
    for (TAbstractFeatureSetLookup* l : aSet.Lookups())
      for (int32_t k = 0; k < l->SubTables().Count(); ++k)
        if (auto* sub = dynamic_cast<TAbstractGSUBSimpleLookupSub*>(l->SubTables().Items(k)))
          for (int32_t i = 0; i < sub->Items().Count(); ++i) out.push_back(&sub->Items().Items(i));
    return out;
  };
  const std::vector<TGSUBSimpleItem*> named = items(original);
  ASSERT_GT(named.size(), 10u);
  for (size_t i = 0; i < named.size(); i += 3) {
    named[i]->SetName(Format("rule %d", {static_cast<int32_t>(i)}));
    if (i % 2 == 0) named[i]->SetComment(Format("note \u00e9 %d", {static_cast<int32_t>(i)}));
  }
  const std::vector<uint8_t> bytes = Save(original);
  TOpenTypeFeatureSet copy(font->Font());
  Load(copy, bytes);
  const std::vector<TGSUBSimpleItem*> loaded = items(copy);
  ASSERT_EQ(loaded.size(), named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(loaded[i]->Name(), named[i]->Name()) << i;
    EXPECT_EQ(loaded[i]->Comment(), named[i]->Comment()) << i;
  }
  EXPECT_EQ(Save(copy), bytes);
  ASSERT_TRUE(FeatureSetsEqualContent(original, copy));
  loaded[0]->SetComment("changed");
  EXPECT_FALSE(FeatureSetsEqualContent(original, copy));
}

TEST(FeatureSetProjectStream, EmptySetWritesOnlyTheParameterSection) {
  TStandaloneLayoutFont font;
  font.AddGlyph(".notdef");
  TOpenTypeFeatureSet fs(font);
  const std::vector<uint8_t> bytes = Save(fs);
  TMemoryStream s(bytes);
  EXPECT_EQ(ReadInteger(s), 12);
  std::vector<int32_t> offsets;
  for (int i = 0; i < 8; ++i) offsets.push_back(ReadInteger(s));
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 32, 0}));
  // Optical size (four words, no names), no stylistic-set names, 99 empty character variants.
  EXPECT_EQ(bytes.size(), 4u + 32u + 8u + 4u + 4u + 99u * 8u);
  TOpenTypeFeatureSet back(font);
  Load(back, bytes);
  EXPECT_TRUE(back.IsEmpty());
}

TEST(FeatureSetProjectStream, RefusesVersionsItDoesNotKnow) {
  TStandaloneLayoutFont font;
  TOpenTypeFeatureSet fs(font);
  for (const auto& [version, text] : std::vector<std::pair<int32_t, std::string>>{
           {13, "Unsupported OpenType feature format 0000000d"}, {1, "Unsupported OpenType feature format 00000001"}}) {
    TMemoryStream s;
    WriteInteger(s, version);
    for (int i = 0; i < 40; ++i) WriteInteger(s, 0);
    s.SetPosition(0);
    try {
      LoadFeatureSetFromProjectStream(fs, s);
      ADD_FAILURE() << version;
    } catch (const EFeatureSetException& e) {
      EXPECT_EQ(std::string(e.what()), text);
      EXPECT_EQ(s.Position(), 4);
    }
  }
}

TEST(FeatureSetProjectStream, DamagedStreamsLeaveTheSetAsItWas) {
  auto font = LoadLayoutTestFont("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
  const std::vector<uint8_t> good = Save(*font->FeatureSet);
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t cut : {size_t{5}, size_t{40}, good.size() / 3, good.size() / 2, good.size() - 1})
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  // Counts and ids turned into nonsense.
  for (size_t at : {size_t{4}, size_t{36}, size_t{44}, good.size() / 4, good.size() / 2}) {
    damaged.push_back(good);
    for (size_t i = at; i < at + 4; ++i) damaged.back()[i] = 0x7F;
  }
  int failures = 0;
  for (size_t i = 0; i < damaged.size(); ++i) {
    TOpenTypeFeatureSet fs(font->Font());
    Load(fs, good);
    try {
      Load(fs, damaged[i]);
      continue;
    } catch (const std::exception&) {
      ++failures;
    }
    EXPECT_EQ(Save(fs), good) << i;
  }
  EXPECT_GE(failures, 6);
}

TEST(FeatureSetProjectStream, FailedLoadKeepsEveryObject) {
  auto font = LoadLayoutTestFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::vector<uint8_t> good = Save(*font->FeatureSet);
  TAbstractFeatureSetLookup* firstLookup = font->FeatureSet->Lookups().First();
  std::vector<uint8_t> bad(good.begin(), good.end() - 3);
  EXPECT_THROW(Load(*font->FeatureSet, bad), EReadError);
  EXPECT_EQ(font->FeatureSet->Lookups().First(), firstLookup);
  EXPECT_EQ(Save(*font->FeatureSet), good);
}

TEST(FeatureSetProjectStream, UnknownAndExtensionLookupsReadBack) {
  TStandaloneLayoutFont font;
  font.AddGlyph(".notdef");
  font.AddGlyph("a", {'a'});
  TOpenTypeFeatureSet fs(font);
  fs.AddLookup(std::make_unique<TGSUBUnknownLookup>(&fs))->SetName("unknown");
  fs.AddLookup(std::make_unique<TGSUBExtensionLookup>(&fs))->SetName("extension");
  fs.AddLookup(std::make_unique<TGPOSPairLookup>(&fs))->SetName("pairs");
  fs.AddLookup(std::make_unique<TGPOSUnknownLookup>(&fs))->SetName("unknown gpos");
  const std::vector<uint8_t> bytes = Save(fs);
  TOpenTypeFeatureSet back(font);
  Load(back, bytes);
  ASSERT_EQ(back.Lookups().Count(), 4);
  EXPECT_EQ(back.Lookups()[0]->GetLookupKind(), kLookupKindUnknown);
  EXPECT_TRUE(back.Lookups()[0]->IsGSUB());
  EXPECT_EQ(back.Lookups()[1]->GetLookupKind(), kLookupKindExtension);
  EXPECT_EQ(back.Lookups()[3]->Name(), "unknown gpos");
  EXPECT_TRUE(back.Lookups()[3]->IsGPOS());
  EXPECT_EQ(Save(back), bytes);
}

// ---- hand-built streams of the older versions ----

// A little-endian stream writer for the tests' own streams.
struct TStreamBuilder {
  TMemoryStream s;
  TStreamBuilder& I(int32_t v) { return WriteInteger(s, v), *this; }
  TStreamBuilder& W(uint16_t v) { return WriteWord(s, v), *this; }
  TStreamBuilder& B(uint8_t v) { return WriteByte(s, v), *this; }
  TStreamBuilder& BE16(uint16_t v) { return WriteUInt16BE(s, v), *this; }
  TStreamBuilder& Tag(const char* t) { return s.Write(t, 4), *this; }
  TStreamBuilder& Text(const std::u16string& t) { return WriteUnicodeString(s, t), *this; }
  TStreamBuilder& Base(const std::u16string& aName) { return Text(aName).I(0); }
  std::vector<uint8_t> Bytes() const { return s.Bytes(); }
};

// Glyph classes (a, b), one single substitution a -> b, a feature liga with it, the script latn
// with only a default language system; each field as the version carries it.
void OlderBody(TStreamBuilder& b, int32_t aVersion) {
  b.I(2);
  for (int32_t glyph : {1, 2}) b.Base(u"").B(gcsSingle).I(1).I(glyph);
  b.I(0).I(0);  // the classes' sub-class lists
  b.I(1).I(11).Base(u"lookup a->b");
  if (aVersion > 2) b.W(lfIgnoreMarks);
  if (aVersion > 6) b.I(-1).I(-1);
  b.I(1).Base(u"sub");
  if (aVersion >= 10) b.W(0);
  b.I(1).Base(u"").I(1).I(0).I(1).I(1);  // item: input class 0, output class 1
  b.I(1).Base(u"Ligatures").Tag("liga").I(1).I(0);
  if (aVersion >= 9) b.BE16(0).BE16(4).s.Write("\0\0\0\1", 4);
  b.I(1).Tag("latn").I(1).Base(u"").I(0).I(1).I(0).I(0);
}

void OlderFeatureParams(TStreamBuilder& b, uint16_t aMarker) {
  b.B(1).BE16(120).BE16(1).BE16(80).BE16(140).I(0);
  b.B(1).I(1).I(0x409).I(1).Text(u"Alternate digits");
  b.B(1).BE16(aMarker);
  if (aMarker != 1244) return;
  b.I(0).I(1).I(0x30);  // cv01: no names, the character 0
  for (int i = 1; i < 99; ++i) b.I(0).I(0);
}

// .notdef, a and b.
TStandaloneLayoutFont GlyphsAB() {
  TStandaloneLayoutFont font;
  font.AddGlyph(".notdef");
  font.AddGlyph("a", {'a'});
  font.AddGlyph("b", {'b'});
  return font;
}

struct OlderVersions : ::testing::TestWithParam<int32_t> {
  TStandaloneLayoutFont font = GlyphsAB();
};

TEST_P(OlderVersions, LoadTheirBranches) {
  const int32_t version = GetParam();
  TStreamBuilder b;
  b.I(version);
  if (version == 11) {
    b.I(1).BE16(0);  // anchor classes: one, of an empty name
    b.I(0);          // no anchors
    OlderBody(b, 12);
    // Feature parameters, then no variations (no target features, no variations).
    b.BE16(120).BE16(1).BE16(80).BE16(140).I(0).I(0);
    for (int i = 0; i < 99; ++i) b.I(0).I(0);
    b.I(0).I(0);
  } else {
    OlderBody(b, version);
    if (version >= 9) OlderFeatureParams(b, 1244);
  }
  TOpenTypeFeatureSet fs(font);
  Load(fs, b.Bytes());
  ASSERT_EQ(fs.Lookups().Count(), 1);
  TAbstractFeatureSetLookup& l = *fs.Lookups().First();
  EXPECT_EQ(l.GetLookupKind(), 11);
  EXPECT_EQ(l.Name(), "lookup a->b");
  EXPECT_EQ(l.Flags(), lfIgnoreMarks);
  auto& sub = dynamic_cast<TGSUBSingleLookupSub&>(*l.SubTables().First());
  ASSERT_EQ(sub.Count(), 1);
  EXPECT_EQ(sub.Items(0).Input().First()->PrimaryGlyph()->GlyphName(), "a");
  EXPECT_EQ(sub.Items(0).Output().First()->PrimaryGlyph()->GlyphName(), "b");
  ASSERT_EQ(fs.Features().Count(), 1);
  TOpenTypeFeature& liga = *fs.Features().First();
  EXPECT_EQ(liga.Lookups().First(), &l);
  // Parameters are read from version 9 on.
  EXPECT_EQ(liga.FeatureParams().Size(), version >= 9 ? 4 : 0);
  const TFeatureParams& params = fs.FeatureParams();
  EXPECT_EQ(params.fOTLFFeatureParamOpticalSize.fDesignSize, version >= 9 ? 120 : 0);
  EXPECT_EQ(params.fOTLFFeatureParamStylisticSets.fNames.size(), version >= 9 && version < 11 ? 1u : 0u);
  EXPECT_EQ(params.fOTLFFeatureParamCharacterVariants.fItems[0].fCharacters.size(), version == 9 || version == 10 ? 1u : 0u);
  ASSERT_EQ(fs.Scripts().Count(), 1);
  TOpenTypeFeatureScript& latn = *fs.Scripts().First();
  ASSERT_NE(latn.DefaultLanguage(), nullptr);
  EXPECT_EQ(latn.DefaultLanguage()->Features().First(), &liga);
  EXPECT_EQ(latn.Languages().Count(), 0);
  if (version == 11) EXPECT_EQ(fs.AnchorClasses().Count(), 1);

  // Saved again as version 12 and read back, nothing changes.
  TOpenTypeFeatureSet back(font);
  Load(back, Save(fs));
  EXPECT_TRUE(FeatureSetsEqualContent(fs, back));
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderVersions, ::testing::Values(8, 9, 10, 11));

// A lookup record is read as the feature set's lookup class of its kind. The context kinds 8 and
// 16 have no class (the context lookups report 5 and 15), and neither do numbers without a name:
// such a record is refused with "Unsupported Lookup type" and the set keeps what it held.
TEST(FeatureSetProjectStream, ALookupRecordIsReadAsTheLookupClassOfItsKind) {
  TStandaloneLayoutFont font = GlyphsAB();
  // Version 8: no glyph classes, one lookup of the kind without subtables, no features, no scripts.
  auto stream = [](int32_t aKind) {
    TStreamBuilder b;
    b.I(8).I(0);
    b.I(1).I(aKind).Base(u"read").W(0).I(-1).I(-1).I(0);
    b.I(0).I(0);
    return b.Bytes();
  };
  TOpenTypeFeatureSet held(font);
  Load(held, stream(11));
  const std::vector<uint8_t> good = Save(held);
  struct TCase {
    int32_t Kind;
    std::function<bool(const TAbstractFeatureSetLookup*)> IsOfClass;  // nullptr: refused
  } cases[] = {
      {3, [](const TAbstractFeatureSetLookup* l) { return dynamic_cast<const TGPOSMarkToXXXLookup*>(l) && !dynamic_cast<const TGPOSMarkToMarkLookup*>(l); }},
      {4, [](const TAbstractFeatureSetLookup* l) { return dynamic_cast<const TGPOSMarkToMarkLookup*>(l) != nullptr; }},
      {5, [](const TAbstractFeatureSetLookup* l) { return dynamic_cast<const TGPOSChainedContextLookup*>(l) != nullptr; }},
      {7, [](const TAbstractFeatureSetLookup* l) { return dynamic_cast<const TGPOSCursiveLookup*>(l) != nullptr; }},
      {15, [](const TAbstractFeatureSetLookup* l) { return dynamic_cast<const TGSUBChainedContextLookup*>(l) != nullptr; }},
      {17, [](const TAbstractFeatureSetLookup* l) { return dynamic_cast<const TGSUBRevChainingContextLookup*>(l) != nullptr; }},
      {8, nullptr},
      {16, nullptr},
      {9, nullptr},
      {18, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    if (c.IsOfClass) {
      TOpenTypeFeatureSet fs(font);
      Load(fs, stream(c.Kind));
      ASSERT_EQ(fs.Lookups().Count(), 1);
      EXPECT_TRUE(c.IsOfClass(fs.Lookups().First()));
      EXPECT_EQ(fs.Lookups().First()->GetLookupKind(), c.Kind);
      continue;
    }
    try {
      Load(held, stream(c.Kind));
      ADD_FAILURE() << "read as kind " << static_cast<int>(held.Lookups().First()->GetLookupKind());
    } catch (const EFeatureSetException& e) {
      EXPECT_EQ(std::string(e.what()), Format("Unsupported Lookup type \"%d\"", {c.Kind}));
    }
    EXPECT_EQ(Save(held), good);
  }
}

TEST(FeatureSetProjectStream, CharacterVariantsNeedTheirMarker) {
  TStandaloneLayoutFont font = GlyphsAB();
  TStreamBuilder b;
  b.I(10);
  OlderBody(b, 10);
  OlderFeatureParams(b, 7);
  TOpenTypeFeatureSet fs(font);
  fs.FeatureParams().fOTLFFeatureParamCharacterVariants.fItems[3].fCharacters = {0x41};
  Load(fs, b.Bytes());
  EXPECT_EQ(fs.FeatureParams().fOTLFFeatureParamCharacterVariants.fItems[3].fCharacters, std::vector<int32_t>{0x41});
}

TEST(FeatureSetProjectStream, BadReferencesRaiseTheirTexts) {
  TStandaloneLayoutFont font = GlyphsAB();
  TStreamBuilder good;
  good.I(8);
  OlderBody(good, 8);
  std::vector<uint8_t> bytes = good.Bytes();
  // The feature's lookup id, then the language system's feature id (the last fields of each).
  const auto find = [&](const char* aTag) {
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), aTag, aTag + 4) - bytes.begin());
  };
  for (const auto& [at, text] : std::vector<std::pair<size_t, std::string>>{
           {find("liga") + 8, "Lookup index out of bounds (5)"}, {find("latn") + 24, "Kerning feature index out of bounds (5)"}}) {
    std::vector<uint8_t> bad = bytes;
    bad[at] = 5;
    TOpenTypeFeatureSet fs(font);
    try {
      Load(fs, bad);
      ADD_FAILURE() << text;
    } catch (const EFeatureSetException& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_TRUE(fs.IsEmpty());
  }
}

// ---- the container's project stream ----

TEST(FeatureSetProjectStream, ContainerCarriesTheLayoutBlockByteForByte) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  TFontContainer font;
  TOpenTypeImporter importer(font);
  importer.ImportFromFile(path);
  auto* layout = dynamic_cast<TImportedLayout*>(&font.FeatureSet());
  ASSERT_NE(layout, nullptr);
  const std::vector<uint8_t> file = testing::ReadFileBytes(path);
  const testing::SfntFace face = testing::ReadSfntFace(file);
  ReadLayoutTable(layout->FeatureSet, ltGSUB, face.Table(file, "GSUB"));
  ReadLayoutTable(layout->FeatureSet, ltGPOS, face.Table(file, "GPOS"));
  ASSERT_GT(layout->FeatureSet.Lookups().Count(), 10);

  TMemoryStream first;
  font.SaveToProjectStreamEx(first);
  first.SetPosition(0);
  std::unique_ptr<TFontContainer> loaded = TFontContainer::LoadFromProjectStreamEx(first);
  // Without a layout model the block is kept as it came and written back.
  TMemoryStream kept;
  loaded->SaveToProjectStreamEx(kept);
  EXPECT_EQ(kept.Bytes(), first.Bytes());
  // A layout model attached later reads it.
  loaded->SetFeatureSet(std::make_unique<TImportedLayout>(*loaded));
  auto& again = dynamic_cast<TImportedLayout&>(loaded->FeatureSet());
  EXPECT_EQ(again.FeatureSet.Lookups().Count(), layout->FeatureSet.Lookups().Count());
  EXPECT_TRUE(FeatureSetsEqualContent(again.FeatureSet, layout->FeatureSet));
  TMemoryStream second;
  loaded->SaveToProjectStreamEx(second);
  EXPECT_EQ(second.Bytes(), first.Bytes());
}

// ---- the fuzz target's seeds ----

// The fuzz target's font: 8192 glyphs, the axes of the variable seed (Inter).
std::unique_ptr<TStandaloneLayoutFont> FuzzFont() {
  auto font = std::make_unique<TStandaloneLayoutFont>(8192);
  font->AddAxis("opsz", 14, 14, 32);
  font->AddAxis("wght", 100, 400, 900);
  return font;
}

// The fuzz target's masters over the fuzz font's axes: the default and five more at the corners
// of opsz and wght (as many as the variable seeds' fonts have, or more).
std::unique_ptr<TFontMasters> FuzzMasters(TStandaloneLayoutFont& aFont) {
  auto masters = std::make_unique<TFontMasters>(aFont.Axes());
  masters->AddDefault();
  for (const auto& [opsz, wght] : {std::pair{0.0, -1.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, -1.0}, {1.0, 1.0}}) {
    TVarTuple t;
    t.Add(opsz), t.Add(wght);
    masters->AddMaster(t);
  }
  return masters;
}

// A corpus font's feature set cut down to the first lookup of each kind (at most ten) with its
// first subtable and at most 48 entries of it, the classes they use and the anchors of twenty
// glyphs.
void TrimForSeed(TOpenTypeFeatureSet& aSet) {
  std::set<int32_t> kinds;
  std::vector<TAbstractFeatureSetLookup*> drop;
  for (TAbstractFeatureSetLookup* l : aSet.Lookups())
    if (!kinds.insert(l->GetLookupKind()).second || kinds.size() > 10) drop.push_back(l);
  for (TAbstractFeatureSetLookup* l : drop) aSet.DeleteLookup(l);
  constexpr size_t kEntries = 48;
  for (TAbstractFeatureSetLookup* l : aSet.Lookups()) {
    while (l->SubTables().Count() > 1) l->SubTables().Delete(l->SubTables().Count() - 1);
    for (TAbstractFeatureSetLookupSub* sub : l->SubTables()) {
      if (auto* single = dynamic_cast<TGPOSSingleLookupSub*>(sub)) {
        single->Entries().resize(std::min(single->Entries().size(), kEntries));
      } else if (auto* pair = dynamic_cast<TGPOSPairLookupSub*>(sub)) {
        pair->Pairs().resize(std::min(pair->Pairs().size(), kEntries));
      } else if (auto* mark = dynamic_cast<TGPOSMarkToXXXLookupSub*>(sub)) {
        mark->BaseClasses().resize(std::min(mark->BaseClasses().size(), kEntries));
      } else if (auto* context = dynamic_cast<TAbstractContextBaseLookupSub*>(sub)) {
        while (context->Rules().Count() > 8) context->Rules().Delete(context->Rules().Count() - 1);
      }
    }
  }
  aSet.AttachClasses().Clear();
  aSet.FilterClasses().Clear();
  TFeatureSetEditor(aSet).DeleteUnusedClasses(false);
  std::vector<const TLayoutGlyph*> glyphs;
  for (int32_t i = 20; i < aSet.Anchors().Count(); ++i) glyphs.push_back(aSet.Anchors().Items(i).Glyph());
  for (const TLayoutGlyph* g : glyphs) aSet.Anchors().DeleteByGlyph(g);
}

std::filesystem::path SeedPath(const std::string& aFont) {
  return vm::testing::SourcePath("fontengine/fuzz/seeds") /
         ("featureset-" + std::filesystem::path(aFont).stem().string() + ".bin");
}

std::filesystem::path UndoSeedPath(const std::string& aFont) {
  return vm::testing::SourcePath("fontengine/fuzz/seeds") /
         ("featureset-undo-" + std::filesystem::path(aFont).stem().string() + ".bin");
}

// VELMORA_WRITE_SEEDS=1 writes the seeds anew from Debian's fonts.
TEST(FeatureSetFuzzSeeds, WriteFromTheCorpusFonts) {
  if (!std::getenv("VELMORA_WRITE_SEEDS")) GTEST_SKIP() << "set VELMORA_WRITE_SEEDS=1 to write the seeds";
  {
    // The variable seed: Inter imported with its masters, its values and anchors per master.
    auto inter = testing::ImportLayoutFont(testing::kInterVariable, true);
    ASSERT_LE(inter->Font->FontMasters().Count(), 6);
    TrimForSeed(inter->Set());
    int32_t layered = 0;
    for (TAbstractFeatureSetLookup* l : inter->Set().Lookups())
      for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
        sub->ForEachValueLayers([&](TOTGPOSValue&, TGPOSValueLayers& aLayers) { layered += aLayers.Count() > 1; });
    ASSERT_GT(layered, 0);
    const std::vector<uint8_t> bytes = Save(inter->Set());
    std::ofstream(SeedPath("varvalues-Inter.var.ttf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  for (const std::string& path : CorpusFonts()) {
    auto font = LoadLayoutTestFont(path);
    TrimForSeed(*font->FeatureSet);
    const std::vector<uint8_t> bytes = Save(*font->FeatureSet);
    std::ofstream(SeedPath(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    // The undo seed: an Int32 length and the project stream after every fifth glyph went, then the
    // undo stream written before.
    std::vector<TShapingGlyph*> gone;
    for (int32_t g = 3; g < font->Font().GlyphCount(); g += 5) gone.push_back(font->Font().Glyph(g));
    for (TShapingGlyph* g : gone) g->Container().DoStateChange({gsDeletePending}, {});
    TMemoryStream undo;
    SaveFeatureSetToUndoStream(*font->FeatureSet, undo);
    TFeatureSetEditor(*font->FeatureSet).DeleteMarkedGlyphs();
    for (TShapingGlyph* g : gone) g->Container().DoStateChange({}, {gsDeletePending});
    const std::vector<uint8_t> after = Save(*font->FeatureSet);
    TMemoryStream seed;
    WriteInteger(seed, static_cast<int32_t>(after.size()));
    seed.Write(after.data(), static_cast<int64_t>(after.size()));
    seed.Write(undo.Memory(), undo.Size());
    std::ofstream(UndoSeedPath(path), std::ios::binary).write(reinterpret_cast<const char*>(seed.Memory()),
                                                              static_cast<std::streamsize>(seed.Size()));
  }
}

// Every committed seed loads over the fuzz target's font and saves as it was.
TEST(FeatureSetFuzzSeeds, LoadAndSaveAsTheyWere) {
  int32_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vm::testing::SourcePath("fontengine/fuzz/seeds"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("featureset-", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++seeds;
    std::vector<uint8_t> bytes = testing::ReadFileBytes(entry.path());
    auto font = FuzzFont();
    auto masters = FuzzMasters(*font);
    TOpenTypeFeatureSet fs(*font);
    fs.SetVariationSources(masters.get(), nullptr);
    if (name.rfind("featureset-undo-", 0) != 0) {
      Load(fs, bytes);
      EXPECT_GT(fs.Lookups().Count(), 3);
      if (name.find("varvalues") != std::string::npos) {
        // The variable seed holds values per master.
        int32_t layered = 0;
        for (TAbstractFeatureSetLookup* l : fs.Lookups())
          for (TAbstractFeatureSetLookupSub* sub : l->SubTables())
            sub->ForEachValueLayers([&](TOTGPOSValue&, TGPOSValueLayers& aLayers) { layered += aLayers.Count() > 1; });
        EXPECT_GT(layered, 0);
      }
      EXPECT_EQ(Save(fs), bytes);
      continue;
    }
    // The project stream after the deletion, then the undo stream: the deletion undone.
    TMemoryStream in(bytes);
    const int32_t length = ReadInteger(in);
    const std::vector<uint8_t> project(bytes.begin() + 4, bytes.begin() + 4 + length);
    Load(fs, project);
    in.SetPosition(4 + length);
    LoadFeatureSetFromUndoStream(fs, in);
    EXPECT_NE(Save(fs), project);
  }
  EXPECT_GE(seeds, 3);
}

}  // namespace
}  // namespace vm::fe
