// Feature parameters against fontTools: a copy of DejaVuSans gets "size", "ss01" and "cv01" with
// English and German names from feaLib; the parameters and name records fontTools reads from it
// are fed to the model, which must keep the same name ids and texts, and the parameter tables the
// model writes back must be fontTools' bytes and decompile in fontTools to the same fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fontengine/core/bigendian.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/layout/featureparams.h"
#include "fontengine/otlwriter/featuresetwriter.h"
#include "fontengine/tables/tablename.h"
#include "fontengine/tests/importdump.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Oracle(const std::string& aArgs) {
  return vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/featureparams_oracle.py").string()) +
      " " + aArgs);
}

std::vector<uint8_t> Hex(const std::string& aHex) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return b;
}
std::string ToHex(const TMemoryStream& aStream) {
  static const char* const kDigits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : aStream.Bytes()) s += {kDigits[b >> 4], kDigits[b & 15]};
  return s;
}

struct NameRecord {
  int32_t NameID = 0, LanguageID = 0;
  std::u16string Text;
};

// What fontTools reads from the built font: per feature the table's hex and its fields (the rest
// of the line), and the name records from id 256 up.
struct FontToolsView {
  std::map<std::string, std::string> hex, fields;
  std::vector<NameRecord> names;

  std::vector<std::u16string> Texts(int32_t aNameID) const {
    std::vector<std::u16string> texts;
    for (const NameRecord& n : names)
      if (n.NameID == aNameID) texts.push_back(n.Text);
    return texts;
  }
};

FontToolsView ReadWithFontTools() {
  const std::string font = (vm::testing::TestRoot() / "featureparams.ttf").string();
  Oracle("build " + vm::testing::ShellQuote(font));
  FontToolsView view;
  std::stringstream in(Oracle("read " + vm::testing::ShellQuote(font)));
  for (std::string line; std::getline(in, line);) {
    std::stringstream words(line);
    std::string kind, hex;
    words >> kind;
    if (kind == "name") {
      NameRecord n;
      words >> n.NameID >> n.LanguageID >> hex;
      const std::vector<uint8_t> utf16 = Hex(hex);
      for (size_t i = 0; i + 1 < utf16.size(); i += 2) n.Text += static_cast<char16_t>(utf16[i] << 8 | utf16[i + 1]);
      view.names.push_back(n);
    } else {
      words >> hex;
      view.hex[kind] = hex;
      std::getline(words, view.fields[kind]);
      view.fields[kind] = kind + view.fields[kind];
    }
  }
  return view;
}

std::vector<std::u16string> TextsOf(const TFeatureParamNames& aNames, int32_t aNameID) {
  std::vector<std::u16string> texts;
  for (const TFeatureParamName& n : aNames)
    if (n.NameID == aNameID) texts.push_back(n.Text);
  return texts;
}

TEST(FeatureParams, FeaLibBuiltParametersAndNamesReadAndWrittenAsFontToolsDoes) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  const FontToolsView ft = ReadWithFontTools();
  ASSERT_EQ(ft.hex.size(), 3u) << "fontTools did not build or read the font";

  TFeatureParams params;
  // "size": the five fields.
  TFeatureParamOpticalSize& size = params.fOTLFFeatureParamOpticalSize;
  const std::vector<uint8_t> sizeBytes = Hex(ft.hex.at("size"));
  TMemoryStream sizeIn(sizeBytes.data(), static_cast<int64_t>(sizeBytes.size()));
  size.LoadFromFontStream(sizeIn);
  EXPECT_EQ("size " + std::to_string(size.fDesignSize) + " " + std::to_string(size.fSubfamilyValue) + " " +
                std::to_string(size.fUISubfamilyNameID) + " " + std::to_string(size.fRangeStartAfter) + " " +
                std::to_string(size.fRangeEndAt),
            ft.fields.at("size"));
  // "ss01": the table reader keeps the UINameID, the second field.
  const std::vector<uint8_t> ssBytes = Hex(ft.hex.at("ss01"));
  const int32_t ssName = TBigEndianReader(ssBytes.data(), ssBytes.size()).UInt16At(2);
  params.fOTLFFeatureParamStylisticSets.fIds[0] = ssName;
  // "cv01": the labels and the characters.
  const std::vector<uint8_t> cvBytes = Hex(ft.hex.at("cv01"));
  TMemoryStream cvIn(cvBytes.data(), static_cast<int64_t>(cvBytes.size()));
  params.fOTLFFeatureParamCharacterVariants.LoadFeatureParamsFromStream(0, cvIn);
  const TCharacterVariant& cv = params.fOTLFFeatureParamCharacterVariants.fItems[0];
  std::string characters;
  for (int32_t c : cv.fCharacters) characters += (characters.empty() ? "" : ",") + std::to_string(c);
  EXPECT_EQ("cv01 " + std::to_string(cv.fFeatUiLabelNameId) + " " + std::to_string(cv.fFeatUiTooltipNameId) + " " +
                std::to_string(cv.fSampleTextNameId) + " " + std::to_string(cv.fNumberOfNamedParameters) + " " +
                std::to_string(cv.fFirstParamUiLabelNamedId) + " " + characters,
            ft.fields.at("cv01"));
  EXPECT_TRUE(cv.fIsAvailable);

  // Every name record offered, as the font importer does: each part keeps the texts of its ids.
  for (const NameRecord& n : ft.names) params.ProcessNaming(n.LanguageID, n.NameID, n.Text);
  EXPECT_EQ(TextsOf(size.fNames, 0), ft.Texts(size.fUISubfamilyNameID));
  EXPECT_EQ(TextsOf(params.fOTLFFeatureParamStylisticSets.GetNamesByStylisticSet(1), 1), ft.Texts(ssName));
  EXPECT_EQ(ft.Texts(ssName).size(), 2u) << "English and German";
  const struct {
    int32_t kind, nameID;
  } kinds[] = {{1, cv.fFeatUiLabelNameId},
               {2, cv.fFeatUiTooltipNameId},
               {3, cv.fSampleTextNameId},
               {100, cv.fFirstParamUiLabelNamedId},
               {101, cv.fFirstParamUiLabelNamedId + 1}};
  for (const auto& k : kinds) {
    EXPECT_FALSE(ft.Texts(k.nameID).empty()) << "kind " << k.kind;
    EXPECT_EQ(TextsOf(cv.fNames, k.kind), ft.Texts(k.nameID)) << "kind " << k.kind;
  }
  EXPECT_EQ(cv.fNames.size(), 6u) << "five ids, the label in two languages";

  // Written back: fontTools' own bytes, and fontTools decompiles them to the same fields.
  TMemoryStream sizeOut, cvOut;
  size.SaveToFontStream(sizeOut);
  cv.SaveToFontStream(cvOut);
  EXPECT_EQ(ToHex(sizeOut), ft.hex.at("size"));
  EXPECT_EQ(ToHex(cvOut), ft.hex.at("cv01"));
  EXPECT_EQ(Oracle("decode size " + ToHex(sizeOut)), ft.fields.at("size") + "\n");
  EXPECT_EQ(Oracle("decode cv01 " + ToHex(cvOut)), ft.fields.at("cv01") + "\n");
}

// The font ReadWithFontTools built, imported.
std::unique_ptr<TFontContainer> ImportBuiltFont() {
  auto font = std::make_unique<TFontContainer>();
  TOpenTypeImporter importer(*font);
  importer.SetFixGlyphNames(fgnNever);
  const vm::fe::testing::TWarningSinkScope sink([](std::string_view) {});
  importer.ImportFromFile((vm::testing::TestRoot() / "featureparams.ttf").string());
  return font;
}

TOpenTypeFeatureSet& LayoutOf(TFontContainer& aFont) { return dynamic_cast<TImportedLayout&>(aFont.FeatureSet()).FeatureSet; }

// The importer reads the same font: its feature set's parameters keep the platform-3 name records of
// their ids, in every language, as fontTools reads them.
TEST(FeatureParams, ImportedFontNamesItsParametersFromThePlatform3Records) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  const FontToolsView ft = ReadWithFontTools();
  ASSERT_EQ(ft.hex.size(), 3u) << "fontTools did not build or read the font";
  std::unique_ptr<TFontContainer> font = ImportBuiltFont();
  TFeatureParams& params = LayoutOf(*font).FeatureParams();
  const TFeatureParamOpticalSize& size = params.fOTLFFeatureParamOpticalSize;
  EXPECT_EQ(TextsOf(size.fNames, 0), ft.Texts(size.fUISubfamilyNameID));
  EXPECT_EQ(size.fNames.size(), 2u) << "English and German";
  const int32_t ssName = params.fOTLFFeatureParamStylisticSets.fIds[0];
  EXPECT_EQ(TextsOf(params.fOTLFFeatureParamStylisticSets.GetNamesByStylisticSet(1), 1), ft.Texts(ssName));
  EXPECT_EQ(ft.Texts(ssName).size(), 2u);
  ASSERT_FALSE(params.fOTLFFeatureParamCharacterVariants.fItems.empty());
  const TCharacterVariant& cv = params.fOTLFFeatureParamCharacterVariants.fItems[0];
  EXPECT_EQ(TextsOf(cv.fNames, 1), ft.Texts(cv.fFeatUiLabelNameId));
  EXPECT_EQ(TextsOf(cv.fNames, 3), ft.Texts(cv.fSampleTextNameId));
  EXPECT_EQ(TextsOf(cv.fNames, 101), ft.Texts(cv.fFirstParamUiLabelNamedId + 1));
  EXPECT_EQ(cv.fNames.size(), 6u);
  // The languages are the records' own: German is 0x0407.
  EXPECT_TRUE(std::any_of(size.fNames.begin(), size.fNames.end(), [](const TFeatureParamName& n) { return n.LanguageID == 0x0407; }));
}

// The imported parameters written into a font of their own: their names go into a name table
// under fresh ids, the GSUB and GPOS written from the set carry parameter tables that fontTools
// decompiles to the font's fields, and every id in them names, in every language, the text the
// font's own id named.
TEST(FeatureParams, ImportedParametersAreWrittenWithFreshNameIdsOfTheSameTexts) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " is not installed";
  const FontToolsView ft = ReadWithFontTools();
  ASSERT_EQ(ft.hex.size(), 3u) << "fontTools did not build or read the font";
  std::unique_ptr<TFontContainer> font = ImportBuiltFont();
  TOpenTypeFeatureSet& set = LayoutOf(*font);
  TFeatureParams& params = set.FeatureParams();
  EXPECT_TRUE(params.OTLFFeatureParamCharacterVariants().Items()[0].IsAvailable());
  EXPECT_FALSE(params.OTLFFeatureParamCharacterVariants().Items()[1].IsAvailable());

  TNameList names;
  constexpr uint16_t kTaken = 256;  // the first font-specific id, in use: fresh ids come after it
  names.SetNameString(3, 1, 0x409, kTaken, std::u16string_view(u"taken"));
  TFeatureParamNameTableOf<TNameList> table(names);
  params.AddToName(table, set.Features());

  const std::filesystem::path gsub = vm::testing::TestRoot() / "params-written.GSUB", gpos = vm::testing::TestRoot() / "params-written.GPOS";
  vm::testing::WriteWholeFile(gsub, WriteLayoutTable(set, ltGSUB));
  vm::testing::WriteWholeFile(gpos, WriteLayoutTable(set, ltGPOS));
  std::map<std::string, std::vector<std::string>> written, original;
  auto split = [](const std::string& aLine) {
    std::vector<std::string> words;
    std::stringstream in(aLine);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  };
  std::stringstream lines(Oracle("tables " + vm::testing::ShellQuote((vm::testing::TestRoot() / "featureparams.ttf").string()) + " " +
                                vm::testing::ShellQuote(gsub.string()) + " " + vm::testing::ShellQuote(gpos.string())));
  for (std::string line; std::getline(lines, line);)
    if (const std::vector<std::string> w = split(line); !w.empty()) written[w[0]] = w;
  for (const auto& [tag, fields] : ft.fields) original[tag] = split(fields);
  ASSERT_EQ(written.size(), 3u) << "a feature lost its parameters";

  // Per feature: which fields are name ids (a named-parameter count gives that many ids from the
  // first one on).
  const struct {
    std::string tag;
    std::vector<size_t> ids;
    int32_t countField, firstField;
  } kinds[] = {{"size", {3}, -1, -1}, {"ss01", {2}, -1, -1}, {"cv01", {1, 2, 3}, 4, 5}};
  std::set<int32_t> taken;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.tag);
    const std::vector<std::string>& ours = written.at(k.tag);
    const std::vector<std::string>& theirs = original.at(k.tag);
    ASSERT_EQ(ours.size(), theirs.size());
    std::vector<std::pair<int32_t, int32_t>> ids;  // (written, original)
    for (size_t f : k.ids) ids.emplace_back(std::stoi(ours[f]), std::stoi(theirs[f]));
    if (k.countField > 0)
      for (int32_t p = 0; p < std::stoi(theirs[static_cast<size_t>(k.countField)]); ++p)
        ids.emplace_back(std::stoi(ours[static_cast<size_t>(k.firstField)]) + p, std::stoi(theirs[static_cast<size_t>(k.firstField)]) + p);
    for (size_t f = 1; f < ours.size(); ++f)
      if (std::find(k.ids.begin(), k.ids.end(), f) == k.ids.end() && static_cast<int32_t>(f) != k.firstField)
        EXPECT_EQ(ours[f], theirs[f]) << "field " << f;
    for (const auto& [id, was] : ids) {
      if (was == 0) {
        EXPECT_EQ(id, 0) << "a text the font did not give";
        continue;
      }
      EXPECT_GT(id, kTaken);
      EXPECT_TRUE(taken.insert(id).second) << "id " << id << " given twice";
      for (const NameRecord& n : ft.names) {
        if (n.NameID != was) continue;
        std::u16string text;
        TNamePlatformList* platform = names.GetNamePlatformList(3, 1);
        ASSERT_NE(platform, nullptr);
        EXPECT_TRUE(platform->GetNameStringEx(static_cast<uint16_t>(n.LanguageID), static_cast<uint16_t>(id), text))
            << "id " << id << " language " << n.LanguageID;
        EXPECT_TRUE(text == n.Text) << "id " << id << " language " << n.LanguageID;
      }
    }
  }
  std::u16string kept;
  names.GetNamePlatformList(3, 1)->GetNameStringEx(0x409, kTaken, kept);
  EXPECT_TRUE(kept == u"taken");
}

}  // namespace
}  // namespace vm::fe
