// The font importer against fontTools' view of Debian's fonts (glyph order, advances, outline
// points, character map, names, axes and instances) and FreeType's unscaled outlines, a variable
// CFF2 font built by fontTools, and the error paths of damaged files.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "common/utils/exceptionhandler.h"
#include "common/utils/readerwriter.h"

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/container/glyphnamedata.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/import/varimporter.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/tests/peakmemory.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tablesvg.h"
#include "fontengine/tests/varfont.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/variations/variationtables.h"

namespace vm::fe {
namespace {

using testing::DumpImportedFont;
using testing::ImportOracle;
using vm::testing::ShellQuote;

using testing::Lines;

std::string Kind(const std::string& aLine) { return aLine.substr(0, aLine.find(' ')); }

// The face's offset table position in a collection (0 for a single font).
int64_t FaceOffset(const std::vector<uint8_t>& aFile, int32_t aFace) {
  if (aFile.size() < 16 || std::string(aFile.begin(), aFile.begin() + 4) != "ttcf") return 0;
  return testing::BE32(aFile, 12 + 4 * static_cast<size_t>(aFace));
}

struct TImported {
  std::unique_ptr<TFontContainer> Font = std::make_unique<TFontContainer>();
  std::unique_ptr<TOpenTypeImporter> Importer = std::make_unique<TOpenTypeImporter>(*Font);
  std::vector<std::string> Warnings;
};

// The font's own glyph names, which the oracles compare, as the previews import them.
std::unique_ptr<TOpenTypeImporter> KeepingNames(TFontContainer& aFont) {
  auto importer = std::make_unique<TOpenTypeImporter>(aFont);
  importer->SetFixGlyphNames(fgnNever);
  return importer;
}

std::unique_ptr<TImported> Import(std::vector<uint8_t> aBytes, int64_t aPosition = 0) {
  auto out = std::make_unique<TImported>();
  out->Importer = KeepingNames(*out->Font);
  const testing::TWarningSinkScope sink([w = &out->Warnings](std::string_view s) { w->emplace_back(s); });
  TMemoryStream stream(std::move(aBytes));
  stream.SetPosition(aPosition);
  out->Importer->ImportFromStream(stream);
  return out;
}

struct TPoints {
  std::vector<std::vector<std::array<double, 3>>> Contours;
};
TPoints ParseOutline(const std::string& aLine) {
  TPoints p;
  std::istringstream in(aLine);
  std::string word;
  in >> word >> word;  // "outline", the glyph
  p.Contours.emplace_back();
  while (in >> word) {
    if (word == "|") {
      p.Contours.emplace_back();
      continue;
    }
    std::array<double, 3> v{};
    std::sscanf(word.c_str(), "%lf,%lf,%lf", &v[0], &v[1], &v[2]);
    p.Contours.back().push_back(v);
  }
  return p;
}

// Compares our summary with the oracle's; outline points within aTolerance. Returns the number of
// mismatching facts and reports the first few.
int32_t CompareSummaries(const std::vector<std::string>& aOurs, const std::vector<std::string>& aTheirs, double aTolerance) {
  std::map<std::string, std::vector<std::string>> ours, theirs;
  for (const auto& l : aTheirs) theirs[Kind(l)].push_back(l);
  // The Macintosh subtable's control codes (NUL, backspace, tab, return, group separator) are
  // mapped as they stand; fontTools' best map leaves them out.
  const std::set<std::string> theirCmap(theirs["cmap"].begin(), theirs["cmap"].end());
  for (const auto& l : aOurs) {
    const bool macControl = Kind(l) == "cmap" && !theirCmap.count(l) &&
                            std::set<std::string>{"0", "8", "9", "13", "29"}.count(l.substr(5, l.find(' ', 5) - 5));
    if (!macControl) ours[Kind(l)].push_back(l);
  }
  int32_t bad = 0;
  auto report = [&](const std::string& aWhat) {
    if (++bad <= 8) ADD_FAILURE() << aWhat;
  };
  for (const char* kind : {"glyphs", "upem", "axis", "instance", "stat", "name", "cmap", "component", "gdef", "caret"}) {
    std::vector<std::string> a = ours[kind], b = theirs[kind];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a == b) continue;
    std::vector<std::string> onlyOurs, onlyTheirs;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyTheirs));
    report(std::string(kind) + ": ours only " + std::to_string(onlyOurs.size()) + " (" +
           (onlyOurs.empty() ? "" : onlyOurs[0]) + "), oracle only " + std::to_string(onlyTheirs.size()) + " (" +
           (onlyTheirs.empty() ? "" : onlyTheirs[0]) + ")");
  }
  // Glyphs: the advance always, the name where we have one (fontTools makes names unique with
  // "#n" and invents names where the font has none).
  EXPECT_EQ(ours["glyph"].size(), theirs["glyph"].size());
  for (size_t i = 0; i < std::min(ours["glyph"].size(), theirs["glyph"].size()); ++i) {
    std::istringstream a(ours["glyph"][i]), b(theirs["glyph"][i]);
    std::string k, ga, gb, na, nb, wa, wb;
    a >> k >> ga >> na >> wa;
    b >> k >> gb >> nb >> wb;
    if (wa.empty()) std::swap(na, wa);  // an empty name
    // CID-keyed glyphs are "cid" and the CID in decimal; fontTools pads the CID to five digits.
    if (nb.size() == 8 && nb.rfind("cid", 0) == 0 && nb.find_first_not_of("0123456789", 3) == std::string::npos)
      nb = "cid" + std::to_string(std::stoi(nb.substr(3)));
    if (wa != wb || (!na.empty() && nb.find('#') == std::string::npos && na != nb))
      report("glyph: ours " + ours["glyph"][i] + ", oracle " + theirs["glyph"][i]);
  }
  std::map<std::string, std::string> outA, outB;
  auto key = [](const std::string& l) { return l.substr(0, l.find(' ', 8)); };
  for (const auto& l : ours["outline"]) outA[key(l)] = l;
  for (const auto& l : theirs["outline"]) outB[key(l)] = l;
  std::set<std::string> composite;
  for (const auto& l : ours["component"]) composite.insert("outline " + l.substr(10, l.find(' ', 10) - 10));
  for (const auto& [k, line] : outB) {
    if (!outA.count(k)) {
      if (!composite.count(k)) report("outline missing: " + k);
      continue;
    }
    const TPoints p = ParseOutline(outA[k]), q = ParseOutline(line);
    bool same = p.Contours.size() == q.Contours.size();
    for (size_t c = 0; same && c < p.Contours.size(); ++c) {
      same = p.Contours[c].size() == q.Contours[c].size();
      for (size_t i = 0; same && i < p.Contours[c].size(); ++i)
        same = p.Contours[c][i][2] == q.Contours[c][i][2] && std::abs(p.Contours[c][i][0] - q.Contours[c][i][0]) <= aTolerance &&
               std::abs(p.Contours[c][i][1] - q.Contours[c][i][1]) <= aTolerance;
    }
    if (!same) report("outline differs: " + outA[k].substr(0, 200) + " / " + line.substr(0, 200));
  }
  for (const auto& [k, line] : outA)
    if (!outB.count(k)) report("outline only ours: " + k);
  return bad;
}

struct TFontCase {
  const char* Path;
  int32_t Face;
  double Tolerance;  // 0 for TrueType points, 0.5 for CFF
};

class ImporterFonts : public ::testing::TestWithParam<TFontCase> {};

TEST_P(ImporterFonts, SummaryEqualsTheOracles) {
  const TFontCase& c = GetParam();
  if (!std::filesystem::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  std::vector<uint8_t> file = testing::ReadFileBytes(c.Path);
  const int64_t at = FaceOffset(file, c.Face);
  auto imported = Import(std::move(file), at);
  const std::vector<std::string> ours = DumpImportedFont(*imported->Font);
  const std::vector<std::string> theirs = Lines(ImportOracle("summary " + ShellQuote(c.Path) + " " + std::to_string(c.Face)));
  ASSERT_GT(theirs.size(), 3u) << "the oracle failed";
  EXPECT_EQ(CompareSummaries(ours, theirs, c.Tolerance), 0) << c.Path;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, ImporterFonts,
    ::testing::Values(TFontCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", 0, 0},
                      TFontCase{"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", 0, 0.5},
                      TFontCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, 0.5},
                      TFontCase{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, 0.5},
                      TFontCase{"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, 0}),
    [](const ::testing::TestParamInfo<TFontCase>& aInfo) {
      std::string name = std::filesystem::path(aInfo.param.Path).stem().string();
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// fontconfig's view of the same faces: family, style and full name of the face itself (the
// typographic names where the font has them), and the style names of the named instances.
TEST(ImporterFontconfig, NamesAndInstancesEqualFcQuery) {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                           "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                           "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"}) {
    if (!std::filesystem::exists(path)) continue;
    auto imported = Import(testing::ReadFileBytes(path));
    const TVarInstance* def = imported->Font->GetDefaultVarInstance();
    ASSERT_NE(def, nullptr);
    const TGlobalMetrics& gm = imported->Font->GlobalMetrics();
    const std::u16string family = gm.FontName.ContainsDefault() ? gm.FontName.DefaultName() : def->NameFontFamily.DefaultName();
    const std::u16string style = def->StyleName.ContainsDefault() ? def->StyleName.DefaultName() : def->NameFontSubfamily.DefaultName();
    const std::vector<std::string> faces =
        Lines(vm::testing::RunCommand("fc-query --format '%{family[0]}|%{style[0]}|%{fullname[0]}\\n' " + ShellQuote(path)));
    ASSERT_FALSE(faces.empty()) << path;
    EXPECT_EQ(faces[0], Utf16ToUtf8(family) + "|" + Utf16ToUtf8(style) + "|" + Utf16ToUtf8(def->NameFullFontName.DefaultName())) << path;
    std::multiset<std::string> ours, theirs;
    // fontconfig lists the face itself first, a named instance at the default location only once,
    // and the variable face without a style.
    for (int32_t i = 0; i < imported->Font->VarInstances().Count(); ++i)
      if (const TVarInstance& inst = imported->Font->VarInstances()[i]; &inst != def) ours.insert(Utf16ToUtf8(inst.StyleName.DefaultName()));
    for (size_t i = 1; i < faces.size(); ++i) {
      const std::string style = faces[i].substr(faces[i].find('|') + 1, faces[i].rfind('|') - faces[i].find('|') - 1);
      if (!style.empty()) theirs.insert(style);
    }
    EXPECT_EQ(ours, theirs) << path;
  }
}

// FreeType's unscaled outlines of the CFF glyphs: the same points (a closing point equal to the
// first left out on both sides), within half a unit.
TEST(ImporterFreeType, CffOutlinesEqualFreeTypeUnscaled) {
  const char* path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  auto imported = Import(testing::ReadFileBytes(path));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path, 0, &face), 0);
  ASSERT_EQ(face->num_glyphs, imported->Font->GlyphCount());
  int32_t compared = 0, bad = 0;
  for (int32_t g = 0; g < face->num_glyphs; ++g) {
    TOutlineBase& outline = imported->Font->Glyph(g).MainOutline();
    if (outline.HasComposites() || FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) != 0) continue;
    const FT_Outline& o = face->glyph->outline;
    const std::vector<TContour*>& ours = outline.Elements().OutlineContours();
    bool same = static_cast<int32_t>(ours.size()) == o.n_contours;
    for (int32_t c = 0, start = 0; same && c < o.n_contours; start = o.contours[c] + 1, ++c) {
      int32_t n = ours[static_cast<size_t>(c)]->Count();
      const TTrueTypePoint* first = ours[static_cast<size_t>(c)]->Items(0);
      const TTrueTypePoint* last = ours[static_cast<size_t>(c)]->Items(n - 1);
      if (n > 1 && last->Coordinate.X == first->Coordinate.X && last->Coordinate.Y == first->Coordinate.Y) --n;
      same = n == o.contours[c] - start + 1;
      for (int32_t i = 0; same && i < n; ++i) {
        const TTrueTypePoint* p = ours[static_cast<size_t>(c)]->Items(i);
        same = std::abs(p->Coordinate.X - o.points[start + i].x) <= 0.5 &&
               std::abs(p->Coordinate.Y - o.points[start + i].y) <= 0.5 && p->OnCurve == ((o.tags[start + i] & 1) != 0);
      }
    }
    ++compared;
    if (!same && ++bad <= 5) ADD_FAILURE() << "glyph " << g << " differs from FreeType";
    EXPECT_EQ(std::lround(imported->Font->Glyph(g).Metrics().ValueAW()), face->glyph->metrics.horiAdvance) << g;
  }
  EXPECT_GT(compared, 100);
  EXPECT_EQ(bad, 0);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// A variable CFF2 font built by fontTools from two masters (weight 400 and 900; at 900 glyph A's
// apex moves 50 units right, B's right side 50 and every advance 50): a master at the maximum, the
// default outlines equal the oracle's, the bold layer holds the blended points and the HVAR advance.
TEST(ImporterCFF2, MastersFromTheVariationRegions) {
  const std::filesystem::path fixture = vm::testing::TestRoot() / "cff2test.otf";
  ImportOracle("cff2 " + ShellQuote(fixture.string()));
  ASSERT_TRUE(std::filesystem::exists(fixture));
  auto imported = Import(testing::ReadFileBytes(fixture));
  TFontContainer& font = *imported->Font;
  EXPECT_TRUE(imported->Importer->FontWasCFF());
  EXPECT_EQ(CompareSummaries(DumpImportedFont(font),
                             Lines(ImportOracle("summary " + ShellQuote(fixture.string()))), 0.5),
            0);
  ASSERT_EQ(font.FontMasters().Count(), 2);
  TFontMaster* bold = nullptr;
  for (int32_t m = 0; m < font.FontMasters().Count(); ++m)
    if (&font.FontMasters()[m] != font.FontMasters().DefaultMaster()) bold = &font.FontMasters()[m];
  ASSERT_NE(bold, nullptr);
  EXPECT_DOUBLE_EQ(bold->Tuple()[0], 1.0);
  TGlyphLayerMaster* layerA = font.Glyph(1).Layers().FindByMaster(bold);
  ASSERT_NE(layerA, nullptr);
  const TContour* outer = layerA->Outline().Elements().OutlineContours().at(0);
  EXPECT_DOUBLE_EQ(outer->Items(1)->Coordinate.X, 350);
  EXPECT_DOUBLE_EQ(outer->Items(2)->Coordinate.X, 700);
  EXPECT_DOUBLE_EQ(layerA->Metrics().ValueAW(), 650);
  EXPECT_DOUBLE_EQ(font.Glyph(1).Metrics().ValueAW(), 600);
}

// The glyph layers the glyph variations give: at the bold master of the variable TrueType font,
// every outline, component offset and advance equals fontTools' instance there, within half a unit.
TEST(ImporterVariations, GlyphLayersEqualTheInstancer) {
  const char* path = testing::kInterVariable;
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  auto imported = Import(testing::ReadFileBytes(path));
  TFontContainer& font = *imported->Font;
  const TFontMaster* bold = nullptr;
  for (int32_t m = 0; m < font.FontMasters().Count(); ++m)
    if (font.FontMasters()[m].Tuple().Items() == std::vector<double>{1, 0}) bold = &font.FontMasters()[m];
  ASSERT_NE(bold, nullptr);
  EXPECT_GT(font.FontMasters().Count(), 2);
  EXPECT_DOUBLE_EQ(bold->Coordinates()[0], font.VariationAxes()[0].DesignSpaceMax());
  std::vector<std::string> theirs;
  for (const std::string& l : Lines(ImportOracle("instance " + ShellQuote(path) + " wght=900 slnt=0")))
    if (Kind(l) == "glyph" || Kind(l) == "outline" || Kind(l) == "component") theirs.push_back(l);
  EXPECT_EQ(CompareSummaries(testing::DumpMasterOutlines(font, *bold), theirs, 0.5), 0);
}

// The named instances' OS/2 classes: weight and width class as fontTools' instancer writes them
// into the instanced font's OS/2; the default instance's family class, PANOSE and selection flags
// from the table, the PANOSE weight following the weight class in the Latin PANOSE family.
TEST(ImporterVariations, InstanceClassesEqualTheInstancer) {
  const char* path = testing::kInterVariable;
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  auto imported = Import(testing::ReadFileBytes(path));
  const auto* os2 = imported->Importer->FontTables().Table<TTableOS_2>("OS/2");
  ASSERT_NE(os2, nullptr);
  std::vector<std::string> ours;
  TVarInstances& instances = imported->Font->VarInstances();
  const TVarInstance* def = imported->Font->GetDefaultVarInstance();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Selection, os2->fsSelection);
  EXPECT_EQ(def->WeightClass, os2->usWeightClass);
  for (int32_t i = 0; i < instances.Count(); ++i) {
    const TVarInstance& inst = instances[i];
    EXPECT_EQ(inst.FamilyClass, os2->sFamilyClass);
    EXPECT_EQ(inst.Panose.FamilyType, os2->panose.FamilyType);
    if (!inst.Include) continue;  // the instance added at the default master
    ours.push_back(Format("os2 %d %d %d", {static_cast<int32_t>(inst.SubfamilyNameID), static_cast<int32_t>(inst.WeightClass),
                                          static_cast<int32_t>(inst.WidthClass)}));
    if (inst.Panose.FamilyType == 2) {
      EXPECT_EQ(inst.Panose.Weight, std::min(11, 2 + (inst.WeightClass + 50) / 100 - 1)) << inst.WeightClass;
    }
  }
  EXPECT_GT(ours.size(), 5u);
  EXPECT_EQ(ours, Lines(ImportOracle("os2 " + ShellQuote(path))));
}

// The names of the axes, the named instances and the STAT axis values come from the name table's
// Windows records in every language (here Inter with a German record beside each English one); the
// elided fallback name is kept as the English one.
TEST(ImporterVariations, AxisInstanceAndStyleNamesInEveryLanguage) {
  const char* path = testing::kInterVariable;
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  const std::filesystem::path german = vm::testing::TestRoot() / "inter-de.ttf";
  std::vector<std::string> theirs = Lines(ImportOracle("varnames " + ShellQuote(path) + " " + ShellQuote(german.string())));
  ASSERT_GT(theirs.size(), 40u);
  auto imported = Import(testing::ReadFileBytes(german));
  TFontContainer& font = *imported->Font;
  std::vector<std::string> ours;
  auto texts = [&](const std::string& aKind, const std::string& aKey, const TSingleNameList& aNames) {
    for (int32_t i = 0; i < aNames.Count(); ++i)
      ours.push_back(aKind + (aKey.empty() ? "" : " " + aKey) + " " + std::to_string(aNames.Items(i)->Language) + " " +
                     testing::Utf16Hex(aNames.Items(i)->Value));
  };
  for (int32_t a = 0; a < font.VariationAxes().Count(); ++a)
    texts("axis", font.VariationAxes()[a].AxisTag, font.VariationAxes()[a].Names);
  for (int32_t i = 0; i < font.VarInstances().Count(); ++i) {
    const TVarInstance& inst = font.VarInstances()[i];
    texts("instance", std::to_string(inst.SubfamilyNameID), inst.StyleName);
    if (inst.PostScriptNameID != 0xFFFF) texts("ps", std::to_string(inst.PostScriptNameID), inst.NamePostScript);
  }
  const TStyleAttributes& style = font.StyleAttributes();
  for (int32_t i = 0; i < style.StatAxisValues.Count(); ++i)
    texts("stat", std::to_string(style.StatAxisValues[i].valueNameID), style.StatAxisValues[i].ValueNames);
  texts("elided", "", style.ElidedFallbackNames);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
}

// The font-wide names go into the global metrics, each id into its own list, in every language of
// the Windows platform: fontTools reads them from DejaVu Sans given a record of every id from 0 to
// 25 in English and German. Id 15 and the default instance's ids go elsewhere.
TEST(ImporterNames, FontWideNamesInEveryLanguage) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  const std::filesystem::path fixture = vm::testing::TestRoot() / "fontnames.ttf";
  std::vector<std::string> theirs = Lines(ImportOracle("fontnames " + ShellQuote(path) + " " + ShellQuote(fixture.string())));
  ASSERT_EQ(theirs.size(), 28u);  // 14 ids in two languages
  auto imported = Import(testing::ReadFileBytes(fixture));
  TGlobalMetrics& gm = imported->Font->GlobalMetrics();
  const std::pair<int32_t, const TSingleNameList*> lists[] = {
      {0, &gm.NameCopyright},   {7, &gm.NameTrademark},     {8, &gm.NameVendor},
      {9, &gm.NameDesigner},    {10, &gm.NameDescription},  {11, &gm.NameVendorURL},
      {12, &gm.NameDesignerURL}, {13, &gm.NameLicense},     {14, &gm.NameLicenseURL},
      {16, &gm.FontName},       {19, &gm.NameSample},       {23, &gm.NamePaletteBackgroundLight},
      {24, &gm.NamePaletteBackgroundDark}, {25, &gm.NameVarPostScriptPrefix}};
  std::vector<std::string> ours;
  for (const auto& [id, list] : lists)
    for (int32_t i = 0; i < list->Count(); ++i)
      ours.push_back("name " + std::to_string(id) + " " + std::to_string(list->Items(i)->Language) + " " +
                     testing::Utf16Hex(list->Items(i)->Value));
  // The licence texts run long: a difference is shown by its id, language and first characters.
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  std::vector<std::string> missing, extra;
  std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(missing));
  std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(extra));
  for (const std::string& line : missing) ADD_FAILURE() << "not imported: " << line.substr(0, 60);
  for (const std::string& line : extra) ADD_FAILURE() << "not in the font: " << line.substr(0, 60);
}

// Of the STAT axis values only the table's first comes selected.
TEST(ImporterVariations, TheFirstStatAxisValueComesSelected) {
  const char* path = testing::kInterVariable;
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  auto imported = Import(testing::ReadFileBytes(path));
  const TStatAxisValues& values = imported->Font->StyleAttributes().StatAxisValues;
  ASSERT_GT(values.Count(), 2);
  for (int32_t i = 0; i < values.Count(); ++i) EXPECT_EQ(values[i].Selected, i == 0) << i;
}

// Automatic glyph names: characters give their standard names (fontTools' list for new fonts is
// the oracle on DejaVu Sans), former names follow a renamed base or spell their characters, and
// substitutions name what they produce after their sources, along chains.
TEST(ImporterNames, AutomaticNames) {
  const std::filesystem::path fixture = vm::testing::TestRoot() / "naming.ttf";
  ImportOracle("naming " + ShellQuote(fixture.string()));
  auto names = [](TFontContainer& aFont) {
    std::vector<std::string> out;
    for (int32_t g = 0; g < aFont.GlyphCount(); ++g) out.push_back(Utf16ToUtf8(aFont.Glyph(g).Name));
    return out;
  };
  const std::vector<std::string> generated = {".notdef", "A",  "A.sc",     "f_i",    "a",        "a.smcp",
                                              "f",       "i",  "f_i.liga", "a.c2sc", "a.smcp.1", "quux"};
  const std::vector<std::string> own = {".notdef", "uni0041", "uni0041.sc", "uni00660069", "a",   "foo1",
                                        "f",       "i",       "lig1",       "baz",         "qux", "quux"};
  // Without former names: made-up names where neither a character nor a substitution gives one.
  const std::vector<std::string> nameless = {".notdef", "A", "glyph2",   "glyph3", "a",        "a.smcp",
                                             "f",       "i", "f_i.liga", "a.c2sc", "a.smcp.1", "glyph11"};
  const std::pair<std::string, TFixGlyphNames> cases[] = {{fixture.string(), fgnAlways},
                                                          {fixture.string(), fgnNever},
                                                          {fixture.string(), fgnAuto},
                                                          {fixture.string() + ".post3.ttf", fgnAuto}};
  for (const auto& [path, mode] : cases) {
    auto imported = std::make_unique<TImported>();
    imported->Importer->SetFixGlyphNames(mode);
    imported->Importer->ImportFromFile(path);
    // fgnAuto generates names only for a font without post names.
    const bool post3 = path != fixture.string();
    EXPECT_EQ(names(*imported->Font), post3 ? nameless : mode == fgnAlways ? generated : own) << path << " " << static_cast<int>(mode);
  }

  TImported dejavu;
  dejavu.Importer->ImportFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  int32_t checked = 0;
  for (const std::string& line : Lines(ImportOracle("aglnames /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))) {
    std::istringstream in(line);
    std::string word, name;
    int32_t gid = 0;
    in >> word >> gid >> name;
    EXPECT_EQ(Utf16ToUtf8(dejavu.Font->Glyph(gid).Name), name) << gid;
    ++checked;
  }
  EXPECT_GT(checked, 500);
  std::set<std::u16string> unique;
  for (int32_t g = 0; g < dejavu.Font->GlyphCount(); ++g) EXPECT_TRUE(unique.insert(dejavu.Font->Glyph(g).Name).second) << g;
}

// A glyph's suggested sources in order: "suffix from glyph" or "suffix of component ...".
std::string SuggestionText(const TGlyphNameData& aData) {
  std::string out;
  for (const auto& s : aData.Sources()) {
    out += (out.empty() ? "" : "; ") + Utf16ToUtf8(s->Suffix) + (s->Single ? " from" : " of");
    for (const TGlyphContainer* g : s->Glyphs) out += " " + (g ? Utf16ToUtf8(g->Name) : std::string("?"));
  }
  return out;
}

// The imported layout suggests, for each glyph, the substitutions producing it with their
// features' tags, the same within a naming run as outside one, and forgets a run's gathering when
// the run ends (a changed layout is asked afresh).
TEST(ImporterNames, LayoutSuggestsTheSubstitutionsProducingAGlyph) {
  const std::filesystem::path fixture = vm::testing::TestRoot() / "naming.ttf";
  ImportOracle("naming " + ShellQuote(fixture.string()));
  TImported imported;
  imported.Importer->SetFixGlyphNames(fgnNever);
  imported.Importer->ImportFromFile(fixture.string());
  TFontContainer& font = *imported.Font;
  auto& layout = dynamic_cast<TImportedLayout&>(font.FeatureSet());
  auto suggested = [&](int32_t aGlyph) {
    TNewNames names;
    TGlyphNameData data(&names, &font.Glyph(aGlyph));
    layout.GetSuggestedGlyphNameInfo(data);
    return SuggestionText(data);
  };
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {5, "smcp from a"}, {8, "liga of f i"}, {9, "c2sc from uni0041"}, {10, "salt from foo1"}, {4, ""}, {11, ""}};
  for (int run = 0; run < 2; ++run) {
    if (run == 1) layout.BeginGlyphNaming();
    for (const auto& [glyph, expected] : cases) EXPECT_EQ(suggested(glyph), expected) << glyph << " run " << run;
  }
  layout.EndGlyphNaming();
  layout.Clear(true);
  for (const auto& [glyph, expected] : cases) EXPECT_EQ(suggested(glyph), "") << glyph;
}

// The suffix a produced glyph is proposed with merges the tags of every feature that reaches its
// lookup, directly or through a context rule (smcp wins over c2sc), and carries from one
// producing lookup to the next; the feature set and the imported layout (in and outside a naming
// run) answer the same.
TEST(ImporterNames, SuggestedSuffixesMergeTheFeaturesReachingALookup) {
  const std::filesystem::path fixture = vm::testing::TestRoot() / "namingshared.ttf";
  ImportOracle("namingshared " + ShellQuote(fixture.string()));
  TImported imported;
  imported.Importer->SetFixGlyphNames(fgnNever);
  imported.Importer->ImportFromFile(fixture.string());
  TFontContainer& font = *imported.Font;
  auto& layout = dynamic_cast<TImportedLayout&>(font.FeatureSet());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A.sc", "smcp from A"}, {"a.sc", "smcp from a"}, {"b.sc", "calt from b"}, {"c.sc", "smcp from c; smcp from d"}, {"d", ""}};
  for (const auto& [name, expected] : cases) {
    TGlyphContainer* glyph = nullptr;
    ASSERT_TRUE(font.GlyphByName(Utf8ToUtf16(name), glyph)) << name;
    TNewNames names;
    TGlyphNameData bySet(&names, glyph), byLayout(&names, glyph), inRun(&names, glyph);
    EXPECT_EQ(layout.FeatureSet.GetSuggestedGlyphNameInfo(bySet), !expected.empty()) << name;
    EXPECT_EQ(SuggestionText(bySet), expected) << name;
    layout.GetSuggestedGlyphNameInfo(byLayout);
    EXPECT_EQ(SuggestionText(byLayout), expected) << name;
    layout.BeginGlyphNaming();
    layout.GetSuggestedGlyphNameInfo(inRun);
    layout.EndGlyphNaming();
    EXPECT_EQ(SuggestionText(inRun), expected) << name;
  }
}

// Over Debian's fonts, the naming run's answer gathered for every glyph at once equals the
// feature set's answer glyph by glyph (sources, their order and suffixes), and asking leaves the
// lookups' reference counts as the scripts and variations give them.
TEST(ImporterNames, NamingRunAnswersAsTheFeatureSet) {
  for (const std::string path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
    SCOPED_TRACE(path);
    TImported imported;
    imported.Importer->SetFixGlyphNames(fgnNever);
    imported.Importer->ImportFromFile(path);
    TFontContainer& font = *imported.Font;
    auto& layout = dynamic_cast<TImportedLayout&>(font.FeatureSet());
    TOpenTypeFeatureSet& set = layout.FeatureSet;
    auto counts = [&] {
      std::vector<int32_t> out;
      for (const TAbstractFeatureSetLookup* l : set.Lookups()) out.push_back(l->RefCount());
      return out;
    };
    set.UpdateReferenceCounters();
    const std::vector<int32_t> before = counts();
    int32_t produced = 0;
    std::set<std::string> suffixes;
    layout.BeginGlyphNaming();
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      TNewNames names;
      TGlyphNameData bySet(&names, &font.Glyph(g)), inRun(&names, &font.Glyph(g));
      produced += set.GetSuggestedGlyphNameInfo(bySet);
      layout.GetSuggestedGlyphNameInfo(inRun);
      ASSERT_EQ(SuggestionText(inRun), SuggestionText(bySet)) << "glyph " << g;
      for (const auto& s : bySet.Sources()) suffixes.insert(Utf16ToUtf8(s->Suffix));
    }
    layout.EndGlyphNaming();
    EXPECT_GT(produced, 100);
    EXPECT_GT(suffixes.size(), 3u);
    EXPECT_EQ(counts(), before);
  }
}

// Delta-set index maps: entry sizes and inner bit counts from the entry format, the last entry
// repeated past the map's count, and the map format's count width (16 bits in format 0, 32 in 1).
TEST(ImporterVariations, DeltaSetIndexMaps) {
  using TMap = std::vector<std::pair<int32_t, int32_t>>;
  // Format 0, 1-byte entries with 4 inner bits, 3 entries: 0x12, 0x34, 0x05.
  EXPECT_EQ(ReadDeltaSetIndexMap(std::vector<uint8_t>{0, 0x03, 0, 3, 0x12, 0x34, 0x05}, 0, 5),
            (TMap{{1, 2}, {3, 4}, {0, 5}, {0, 5}, {0, 5}}));
  // Format 1 (32-bit count), 2-byte entries with 8 inner bits.
  EXPECT_EQ(ReadDeltaSetIndexMap(std::vector<uint8_t>{1, 0x17, 0, 0, 0, 2, 0x01, 0x02, 0x03, 0x04}, 0, 3),
            (TMap{{1, 2}, {3, 4}, {3, 4}}));
  // Entries the bytes lack are an error.
  EXPECT_THROW(ReadDeltaSetIndexMap(std::vector<uint8_t>{0, 0x00, 0, 9, 1}, 0, 4), FontException);
  // Another map format is read as format 0: only format 1 widens the count.
  EXPECT_EQ(ReadDeltaSetIndexMap(std::vector<uint8_t>{2, 0x00, 0, 1, 7}, 0, 2), (TMap{{3, 1}, {3, 1}}));
  EXPECT_EQ(ReadDeltaSetIndexMap(std::vector<uint8_t>{0x80, 0x03, 0, 1, 0x12}, 0, 1), (TMap{{1, 2}}));
  // An empty map gives (0, 0) to every glyph.
  EXPECT_EQ(ReadDeltaSetIndexMap(std::vector<uint8_t>{0, 0x00, 0, 0}, 0, 2), (TMap{{0, 0}, {0, 0}}));
}

// Composite members placed by matching a point of the glyph so far with one of their own
// (a fontTools-built font), point numbers past 127 and 255 among them: their offsets are those
// fontTools resolves; a point the glyph does not have leaves the member where it is, now placed
// by its offset.
TEST(ImporterOutlines, PointMatchedMembersTakeTheOffsetsTheirPointsGive) {
  const std::filesystem::path fixture = vm::testing::TestRoot() / "pointmatched.ttf";
  const std::vector<std::string> theirs = Lines(ImportOracle("pointmatched " + ShellQuote(fixture.string())));
  ASSERT_EQ(theirs.size(), 8u);
  auto imported = Import(testing::ReadFileBytes(fixture));
  TFontContainer& font = *imported->Font;
  auto members = [&](const std::u16string& aName) {
    TGlyphContainer* g = nullptr;
    EXPECT_TRUE(font.GlyphByName(aName, g)) << Utf16ToUtf8(aName);
    return g ? g->MainOutline().Elements().OutlineComponents() : std::vector<TCompositeMember*>{};
  };
  for (const std::string& line : theirs) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    std::string word, glyph;
    size_t index = 0;
    double dx = 0, dy = 0;
    in >> word >> glyph >> index >> dx >> dy;
    const std::vector<TCompositeMember*> m = members(std::u16string(glyph.begin(), glyph.end()));
    ASSERT_LT(index, m.size());
    EXPECT_TRUE(m[index]->AreXYValues);
    EXPECT_DOUBLE_EQ(m[index]->offsetX, dx);
    EXPECT_DOUBLE_EQ(m[index]->offsetY, dy);
  }
  const std::vector<TCompositeMember*> far = members(u"far");
  ASSERT_EQ(far.size(), 2u);
  EXPECT_TRUE(far[1]->AreXYValues);
  EXPECT_EQ(far[1]->offsetX, 0);
  EXPECT_EQ(far[1]->offsetY, 0);
}

// SVG glyph documents (a fontTools-built font): each glyph of a document's range receives it, the
// root's id="glyph<index>" of that glyph is removed, a gzipped document is inflated, and a document
// that declares entities is kept as stored, never expanded; damaged gzip data is kept as stored.
TEST(ImporterColour, SvgDocuments) {
  const std::filesystem::path fixture = vm::testing::TestRoot() / "svgtest.ttf";
  ImportOracle("svg " + ShellQuote(fixture.string()));
  std::vector<uint8_t> bytes = testing::ReadFileBytes(fixture);
  ASSERT_FALSE(bytes.empty());
  auto text = [](const std::vector<uint8_t>& aBytes) { return std::string(aBytes.begin(), aBytes.end()); };
  {
    auto imported = Import(bytes);
    // The glyphs' own SVG streams hold them.
    std::map<int32_t, std::vector<uint8_t>> docs;
    for (int32_t g = 0; g < imported->Font->GlyphCount(); ++g)
      if (!imported->Font->Glyph(g).ColorSVGDocument().empty()) docs[g] = imported->Font->Glyph(g).ColorSVGDocument();
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(text(docs.at(1)), "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0h100v100z\"/></svg>");
    std::string circles;
    for (int i = 0; i < 20; ++i) circles += "<circle r='50'/>";
    EXPECT_EQ(text(docs.at(2)), "<svg xmlns='http://www.w3.org/2000/svg' version='1.1'>" + circles + "</svg>");
    EXPECT_EQ(text(docs.at(3)), "<svg xmlns='http://www.w3.org/2000/svg' version='1.1'  id='glyph2'>" + circles + "</svg>");
    // Every glyph of the range draws from its own copy in SVG colour.
    for (int32_t g : {2, 3}) EXPECT_EQ(imported->Font->Glyph(g).ModeNormalized(gdmColorIfAvailable), gdmColorSVG) << g;
    EXPECT_NE(text(docs.at(4)).find("<!ENTITY c"), std::string::npos);
    EXPECT_LT(docs.at(4).size(), 400u);
    // Written (every document compressed, also those stored plain) and read back, the table
    // holds the same documents.
    auto* table = imported->Importer->FontTables().Table<TTableSVG>("SVG ");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Documents[1].Compressed);
    EXPECT_FALSE(table->Documents[0].Compressed);
    TTableSVG again;
    again.LoadFromBytes(table->SaveToBytes());
    ASSERT_EQ(again.Documents.size(), table->Documents.size());
    for (size_t d = 0; d < again.Documents.size(); ++d) {
      EXPECT_TRUE(again.Documents[d].Compressed);
      EXPECT_EQ(again.Documents[d].Data, table->Documents[d].Data);
      EXPECT_EQ(again.Documents[d].StartGlyphID, table->Documents[d].StartGlyphID);
      EXPECT_EQ(again.Documents[d].EndGlyphID, table->Documents[d].EndGlyphID);
    }
    // The document that does not parse (glyph 4's) is copied as stored, without a message.
    for (const std::string& w : imported->Warnings) EXPECT_EQ(w.find("SVG document of glyph"), std::string::npos) << w;
  }
  {  // The gzip stream damaged past its header.
    size_t at = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] == 0x1F && bytes[i + 1] == 0x8B) at = i;
    ASSERT_GT(at, 0u);
    for (size_t i = at + 12; i < at + 20; ++i) bytes[i] ^= 0x5A;
    auto imported = Import(bytes);
    EXPECT_NE(std::find(imported->Warnings.begin(), imported->Warnings.end(),
                        "SVG document 1: its gzip data is damaged or too large; kept as stored"),
              imported->Warnings.end());
    EXPECT_EQ(imported->Font->Glyph(2).ColorSVGDocument().at(0), 0x1F);
  }
}

// ---- damaged files ----

std::vector<uint8_t> Dejavu() { return testing::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); }

// The directory record of aTag in a single font.
size_t RecordOf(const std::vector<uint8_t>& aFont, std::string_view aTag) {
  const size_t count = testing::BE16(aFont, 4);
  for (size_t i = 0; i < count; ++i)
    if (std::string_view(reinterpret_cast<const char*>(aFont.data() + 12 + 16 * i), 4) == aTag) return 12 + 16 * i;
  ADD_FAILURE() << "no table " << aTag;
  return 0;
}
void SetTag(std::vector<uint8_t>& aFont, std::string_view aTag, std::string_view aNew) {
  std::copy(aNew.begin(), aNew.end(), aFont.begin() + static_cast<ptrdiff_t>(RecordOf(aFont, aTag)));
}
void Set32(std::vector<uint8_t>& aFont, size_t aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aFont[aAt + static_cast<size_t>(i)] = static_cast<uint8_t>(aValue >> (24 - 8 * i));
}

// The palettes: a font's CPAL palettes, or the default palette for a font without any; either
// way the colour selection starts on palette 0 at the entry nearest opaque blue.
TEST(ImporterColour, PalettesAndTheColourSelection) {
  const std::filesystem::path colr = vm::testing::TestRoot() / "palettes.ttf";
  vm::testing::RunCommand("/usr/bin/python3 " +
                          ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/colr_oracle.py").string()) +
                          " build " + ShellQuote(colr.string()));
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<TAlphaColor> first;  // the first palette's first colours
    int32_t colours, nearestBlue;
  } cases[] = {
      {"a font without CPAL", Dejavu(), {0xFF000000u, 0xFF808080u}, 19, 14},
      {"a font with CPAL", testing::ReadFileBytes(colr), {0xFFFF0000u, 0x800080FFu}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    auto imported = Import(c.bytes);
    TFontContainer& font = *imported->Font;
    ASSERT_EQ(font.Palettes().Count(), 1);
    const TFontPalette& palette = font.Palettes().First();
    ASSERT_EQ(palette.Count(), c.colours);
    EXPECT_EQ((std::vector<TAlphaColor>{palette[0].Color(), palette[1].Color()}), c.first);
    EXPECT_EQ(font.ColorPaletteIndex(), 0);
    EXPECT_EQ(font.ColorPaletteEntryIndex(), c.nearestBlue);
  }
}

std::string ErrorOf(std::vector<uint8_t> aBytes) {
  try {
    Import(std::move(aBytes));
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(ImporterErrors, FatalFaultsRaiseTheirText) {
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    const char* Error;
  };
  const TCase cases[] = {
      {"empty stream", [](auto& f) { f.clear(); }, "Stream is empty!"},
      {"missing head", [](auto& f) { SetTag(f, "head", "xead"); }, "The font is not valid, as the head table is missing."},
      {"missing maxp", [](auto& f) { SetTag(f, "maxp", "xaxp"); }, "The font is not valid, as the maxp table is missing."},
      {"missing hhea", [](auto& f) { SetTag(f, "hhea", "xhea"); }, "The font is not valid, as the hhea table is missing."},
      {"missing hmtx", [](auto& f) { SetTag(f, "hmtx", "xmtx"); },
       "The font is not valid, as maxp, glyf, loca, post and/ or hmtx table(s) are missing!"},
      {"1.0 without glyf", [](auto& f) { SetTag(f, "glyf", "xlyf"); },
       "The font contains an unknown sfnt version (version number 1.0)."},
      {"OTTO without CFF", [](auto& f) { SetTag(f, "glyf", "xlyf"); Set32(f, 0, 0x4F54544F); },
       "The font is not valid, as maxp, CFF, CFF2, post and/ or hmtx table(s) are missing!"},
      {"loca format 2", [](auto& f) { const size_t head = testing::BE32(f, RecordOf(f, "head") + 8); f[head + 51] = 2; },
       "Wrong indexToLocFormat value 2"},
      {"directory cut", [](auto& f) { f.resize(40); }, "The font's table directory is truncated"},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> font = Dejavu();
    c.Damage(font);
    EXPECT_EQ(ErrorOf(std::move(font)), c.Error) << c.Name;
  }
}

TEST(ImporterErrors, RecoverableFaultsWarnAndLoad) {
  {  // A record below offset 96 is skipped with its offset named.
    std::vector<uint8_t> font = Dejavu();
    Set32(font, RecordOf(font, "gasp") + 8, 95);
    auto imported = Import(std::move(font));
    EXPECT_NE(std::find(imported->Warnings.begin(), imported->Warnings.end(), "Invalid table offset: 95"), imported->Warnings.end());
    EXPECT_EQ(imported->Font->GaspRanges().Count(), 0);
    EXPECT_GT(imported->Font->Characters().Count(), 5000);
  }
  {  // Two records of one tag: the first is kept.
    std::vector<uint8_t> font = Dejavu();
    SetTag(font, "gasp", "post");
    auto imported = Import(std::move(font));
    EXPECT_NE(std::find(imported->Warnings.begin(), imported->Warnings.end(), "Duplicate font table: post"), imported->Warnings.end());
  }
  {  // The 'true' version loads with a warning and becomes 1.0.
    std::vector<uint8_t> font = Dejavu();
    Set32(font, 0, 0x74727565);
    auto imported = Import(std::move(font));
    EXPECT_NE(std::find(imported->Warnings.begin(), imported->Warnings.end(), "Unknown font format (version number 29810.30053)."),
              imported->Warnings.end());
    EXPECT_EQ(imported->Importer->Version().AsInt32(), 0x00017565);
    EXPECT_GT(imported->Font->Glyph(36).MainOutline().NumberOfPoints(), 0);
  }
  {  // A font without glyphs whose GDEF still lists mark attachment classes: empty classes.
    std::vector<uint8_t> font = Dejavu();
    const size_t maxp = testing::BE32(font, RecordOf(font, "maxp") + 8);
    font[maxp + 4] = font[maxp + 5] = 0;
    auto imported = Import(std::move(font));
    EXPECT_EQ(imported->Font->GlyphCount(), 0);
  }
  {  // A length past the end of the file is cut; an unknown table reaches the container's raw tables
     // and the hinting tables its hinting list.
    std::vector<uint8_t> font = Dejavu();
    SetTag(font, "FFTM", "ZZZZ");
    Set32(font, RecordOf(font, "ZZZZ") + 12, 0x7FFFFFFF);
    const size_t rest = font.size() - testing::BE32(font, RecordOf(font, "ZZZZ") + 8);
    auto imported = Import(std::move(font));
    ASSERT_NE(imported->Font->UnknownTables().TableByTag("ZZZZ"), nullptr);
    EXPECT_EQ(imported->Font->UnknownTables().TableByTag("ZZZZ")->MemoryStream().Size(), static_cast<int64_t>(rest));
    EXPECT_NE(imported->Font->HintingTables().TableByTag("fpgm"), nullptr);
  }
}

// The crash reporter's view of an import: the outline reader in use is among its info entries,
// and an import that fails becomes one handled error report while the caller still gets the error.
TEST(ImporterErrors, TheCrashReporterHearsOfTheOutlineReaderAndOfFailures) {
  TExceptionHandler::ResetRun();
  const auto infoOf = [](const char* aName) {
    for (const std::string& line : TExceptionHandler::BuildReportLines(TReportSource::rsStoreException, "probe", 0, 0))
      if (line.rfind(std::string(aName) + ": ", 0) == 0) return line.substr(std::strlen(aName) + 2, line.find(" (") - std::strlen(aName) - 2);
    return std::string("<none>");
  };
  Import(Dejavu());
  EXPECT_EQ(infoOf("RetrieveOutlines"), "GLYF");
  Import(testing::ReadFileBytes("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"));
  EXPECT_EQ(infoOf("RetrieveOutlines"), "CFF");
  {
    TFontContainer font;
    TOpenTypeImporter(font).ImportFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(infoOf("FileOpen.Font"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  }
  const int32_t before = TExceptionHandler::ErrorCount();
  std::vector<uint8_t> font = Dejavu();
  SetTag(font, "head", "xead");
  EXPECT_EQ(ErrorOf(std::move(font)), "The font is not valid, as the head table is missing.");
  EXPECT_EQ(TExceptionHandler::ErrorCount(), before + 1);
  {  // A standard library exception (here from the progress handler) is reported too, and raised again.
    TFontContainer target;
    TOpenTypeImporter importer(target);
    importer.SetOnProgress([](const void*, std::u16string_view, int32_t, bool) { throw std::runtime_error("progress failed"); });
    TMemoryStream stream(Dejavu());
    EXPECT_THROW(importer.ImportFromStream(stream), std::runtime_error);
    EXPECT_EQ(TExceptionHandler::ErrorCount(), before + 2);
  }
  TExceptionHandler::ResetRun();
}

// The Windows descent is stored as OS/2 keeps it, positive below the baseline. Without an OS/2
// table, or with both Windows values 0, it comes from hhea's (negative) descender: the value
// fontTools reads as usWinDescent of the intact font, which for DejaVu Sans equals -hhea.descent.
TEST(ImporterMetrics, TheWindowsDescentFromHheaIsPositive) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::vector<std::string> oracle = Lines(vm::testing::RunCommand(
      "/usr/bin/python3 -c " +
      ShellQuote("import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                 "print(f['OS/2'].usWinAscent); print(f['OS/2'].usWinDescent); print(-f['hhea'].descent)") +
      " " + ShellQuote(path)));
  ASSERT_EQ(oracle.size(), 3u);
  ASSERT_EQ(oracle[1], oracle[2]);  // the premise: this font's two descents agree
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } cases[] = {
      {"intact", [](auto&) {}},
      {"without OS/2", [](auto& f) { SetTag(f, "OS/2", "XS/2"); }},
      {"with both Windows values 0",
       [](auto& f) {
         const size_t os2 = testing::BE32(f, RecordOf(f, "OS/2") + 8);
         for (size_t at : {os2 + 74, os2 + 75, os2 + 76, os2 + 77}) f[at] = 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> font = testing::ReadFileBytes(path);
    c.change(font);
    auto imported = Import(std::move(font));
    const TVariationMetrics& v = imported->Font->FontMasters().DefaultMaster()->Metrics();
    EXPECT_EQ(std::to_string(v.WinAscent), oracle[0]);
    EXPECT_EQ(std::to_string(v.WinDescent), oracle[1]);
  }
}

// Every prefix and a sweep of damaged bytes: a FontException or a font, never a crash.
TEST(ImporterErrors, TruncatedAndCorruptedFilesFailCleanly) {
  const std::vector<uint8_t> good = Dejavu();
  int32_t failed = 0, loaded = 0;
  for (size_t cut : {size_t{4}, size_t{12}, size_t{100}, size_t{400}, good.size() / 8, good.size() / 3, good.size() / 2,
                     good.size() - 1000}) {
    std::vector<uint8_t> font(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    (ErrorOf(std::move(font)).empty() ? loaded : failed)++;
  }
  for (size_t at = 12; at < 12 + 16 * testing::BE16(good, 4); at += 11) {
    std::vector<uint8_t> font = good;
    font[at] ^= 0xA5;
    (ErrorOf(std::move(font)).empty() ? loaded : failed)++;
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(loaded, 0);
}

// The reproducers of an attack on the importer: every glyph claiming 32,767 contours (DejaVu, and
// 20,000 glyphs of 19 bytes), flipped bits in Inter's cmap whose format 12 groups then run out of
// order and past glyph 65,535, 8,000 empty GSUB features, and a fuzzer's CFF font whose
// features the tidy-up deleted one recount at a time. Each imports, editable and read-only, in
// little memory (a hostile file may cost no more than a good one of its size) with the findings
// reported, or is refused with a clear error.
TEST(ImporterHostile, TheAttacksFontsImportInLittleMemoryBothWays) {
  const struct {
    const char* File;
    const char* Warning;  // one of the findings, "" for none
    int32_t Glyphs;
  } cases[] = {
      {"glyf-all-7fff.ttf", "Invalid outline data, as it exceeds boundary", 6253},
      {"glyf-contour-bomb-20k.ttf", "Invalid outline data, as it exceeds boundary", 20000},
      {"Inter-roman.var-flip-cmap-7.ttf", "[cmap encoding format 12] A character maps to an invalid glyphindex", 2548},
      {"Inter-roman.var-flip-cmap-112.ttf", "[cmap encoding format 12] invalid character range", 2548},
      {"gsub-empty-features-8000.ttf", "", 6253},
      {"import_fuzz-timeout-b88ea189", "", 23},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes =
        testing::ReadFileBytes(vm::testing::SourcePath(std::string("fontengine/tests/fixtures/hostile/") + c.File));
    ASSERT_FALSE(bytes.empty()) << c.File;
    for (const bool readOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.File) + (readOnly ? " read-only" : " editable"));
      std::vector<std::string> warnings;
      const testing::TWarningSinkScope sink([&](std::string_view w) { warnings.emplace_back(w); });
      const testing::TPeakMemoryScope memory;
      TFontContainer font;
      TOpenTypeImporter importer(font);
      importer.SetIsReadOnly(readOnly);  // read-only as the previews import: their own glyph names
      importer.SetFixGlyphNames(readOnly ? fgnNever : fgnAlways);
      TMemoryStream stream{std::vector<uint8_t>(bytes)};
      ASSERT_NO_THROW(importer.ImportFromStream(stream));
      // A read-only import reads its glyphs on first use: every glyph read, the findings are there.
      if (readOnly) ASSERT_NO_THROW(font.ReadAllPendingGlyphs());
      EXPECT_EQ(font.PendingGlyphCount(), 0);
      EXPECT_LT(memory.GrowthMiB(), testing::kHostileInputMiB);
      EXPECT_EQ(font.GlyphCount(), c.Glyphs);
      if (*c.Warning) {
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.find(c.Warning) == 0; }))
            << c.Warning;
      }
      // What the features' tidy-up leaves has no empty feature.
      auto* layout = dynamic_cast<TImportedLayout*>(&font.FeatureSet());
      if (readOnly || !layout) continue;
      for (TOpenTypeFeature* f : layout->FeatureSet.Features()) {
        EXPECT_FALSE(f->Empty() && !layout->FeatureSet.Variations().FeatureInUse(f) && TagToTrimmedStr(f->Tag().Tag) != "size")
            << f->Name();
      }
    }
  }
  // The glyphs the entries name keep no contour; the characters of the flipped cmap are those of
  // glyphs the font has, sorted.
  TFontContainer font;
  TOpenTypeImporter importer(font);
  TMemoryStream stream(testing::ReadFileBytes(vm::testing::SourcePath("fontengine/tests/fixtures/hostile/glyf-all-7fff.ttf")));
  importer.ImportFromStream(stream);
  EXPECT_EQ(font.Glyph(36).MainOutline().NumberOfContours(), 0);
  TFontContainer inter;
  TOpenTypeImporter interImporter(inter);
  TMemoryStream interStream(
      testing::ReadFileBytes(vm::testing::SourcePath("fontengine/tests/fixtures/hostile/Inter-roman.var-flip-cmap-7.ttf")));
  interImporter.ImportFromStream(interStream);
  ASSERT_GT(inter.Characters().Count(), 2500);
  for (int32_t i = 1; i < inter.Characters().Count(); ++i)
    ASSERT_LT(inter.Characters()[i - 1].Codepoint(), inter.Characters()[i].Codepoint()) << i;
}

TEST(ImporterMemory, TheGlyphsSlabsGoBackWithTheContainerOrTheFailedImport) {
  // Whatever an import cuts from the shared slabs belongs to its container: nothing the import
  // keeps elsewhere holds a slab once the container is gone, loaded or not.
  const size_t before = TBulkAllocation::SlabBytes();
  {
    std::unique_ptr<TImported> imported = Import(Dejavu());
    if (TBulkAllocation::kUseSlabs) {
      EXPECT_GT(TBulkAllocation::SlabBytes(), before + kLargestBulkSlab);
    }
    ASSERT_GT(imported->Font->GlyphCount(), 5000);
    EXPECT_GT(imported->Font->Glyph(36).MainOutline().NumberOfPoints(), 0);
  }
  EXPECT_EQ(TBulkAllocation::SlabBytes(), before);
  std::vector<uint8_t> damaged = Dejavu();
  damaged.resize(damaged.size() / 2);  // the glyph outlines cut off halfway
  ErrorOf(std::move(damaged));
  EXPECT_EQ(TBulkAllocation::SlabBytes(), before);
}

TEST(ImporterOptions, AbortAndUnknownTables) {
  {  // An abort at the first check leaves the container cleared and out of its update bracket.
    TFontContainer font;
    TOpenTypeImporter importer(font);
    importer.SetOnCheckAbortEx([](const void*, bool& aAbort) { aAbort = true; });
    TMemoryStream stream(Dejavu());
    importer.ImportFromStream(stream);
    EXPECT_FALSE(font.IsUpdating());
    EXPECT_EQ(font.GlyphCount(), 0);
  }
  {  // Without unknown tables: no trace of them.
    TFontContainer font;
    TOpenTypeImporter importer(font);
    importer.SetOptionAllowUnknownTables(false);
    TMemoryStream stream(Dejavu());
    importer.ImportFromStream(stream);
    EXPECT_EQ(font.UnknownTables().Count(), 0);
    EXPECT_GT(font.GlyphCount(), 6000);
  }
  {  // Without outlines: the glyphs, characters and advances, no outline tables.
    TFontContainer font;
    TOpenTypeImporter importer(font);
    importer.SetOutlinesNeeded(false);
    TMemoryStream stream(Dejavu());
    importer.ImportFromStream(stream);
    EXPECT_EQ(importer.FontTables().TableByName("glyf"), nullptr);
    EXPECT_EQ(font.Glyph(36).MainOutline().NumberOfPoints(), 0);
    EXPECT_EQ(font.Glyph(36).Metrics().ValueAW(), 1401);  // 'A'
    EXPECT_EQ(font.GlyphIndexByCodepoint('A'), 36);
  }
  // The variation table classes check their tag.
  EXPECT_THROW(TTableFvar("gvar"), FontException);
  EXPECT_NO_THROW(TTableGvar("gvar"));
  EXPECT_TRUE(TOpenTypeImporter::IsValidTrueType("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  EXPECT_FALSE(TOpenTypeImporter::IsValidTrueType(vm::testing::SourcePath("fontengine/tests/fixtures/import_oracle.py").string()));
}

// The progress and abort events get the importer as their sender; the progress runs from the
// table directory to the last glyph under the one activity text.
TEST(ImporterOptions, ProgressAndAbortEventsComeFromTheImporter) {
  TFontContainer font;
  TOpenTypeImporter importer(font);
  std::vector<int32_t> percentages;
  std::set<std::u16string> activities;
  std::set<const void*> senders;
  bool forced = false;
  int32_t checks = 0;
  importer.SetOnProgress([&](const void* aSender, std::u16string_view aActivity, int32_t aPercentage, bool aForced) {
    senders.insert(aSender);
    activities.emplace(aActivity);
    percentages.push_back(aPercentage);
    forced = forced || aForced;
  });
  importer.SetOnCheckAbortEx([&](const void* aSender, bool& aAbort) {
    senders.insert(aSender);
    ++checks;
    EXPECT_FALSE(aAbort);  // the handler answers; nothing asks for an abort before it
  });
  TMemoryStream stream(Dejavu());
  importer.ImportFromStream(stream);
  EXPECT_EQ(senders, (std::set<const void*>{&importer}));
  EXPECT_EQ(activities, (std::set<std::u16string>{u"Loading Font..."}));
  ASSERT_FALSE(percentages.empty());
  EXPECT_EQ(percentages.front(), 1);
  EXPECT_EQ(percentages.back(), 100);
  EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
  EXPECT_FALSE(forced);
  EXPECT_GT(checks, 10);
  EXPECT_GT(font.GlyphCount(), 6000);
}

// What each import context reads of a variable font: the whole font; FromProject without the
// variation tables and without names and kerning; ForWoffExport up to the variation tables (named
// instances and STAT values included), without layout, colours or names.
TEST(ImporterOptions, ImportContextsReadTheirSteps) {
  const char* path = testing::kInterVariable;
  if (!std::filesystem::exists(path)) GTEST_SKIP();
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const struct {
    const char* What;
    TImportContext Context;
    bool Variations, Layout, Names;
  } cases[] = {{"Normal", TImportContext::Normal, true, true, true},
               {"FromProject", TImportContext::FromProject, false, true, false},
               {"ForWoffExport", TImportContext::ForWoffExport, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TFontContainer font;
    TOpenTypeImporter importer(font);
    TMemoryStream stream{std::vector<uint8_t>(bytes)};
    importer.ImportFromStream(stream, c.Context);
    EXPECT_GT(font.GlyphCount(), 2000);
    EXPECT_EQ(font.VariationAxes().Used() > 0, c.Variations);
    EXPECT_EQ(font.VarInstances().Count() > 1, c.Variations);
    EXPECT_EQ(font.StyleAttributes().StatAxisValues.Count() > 0, c.Variations);
    EXPECT_EQ(font.FontMasters().Count() > 1, c.Variations);
    EXPECT_EQ(dynamic_cast<TImportedLayout*>(&font.FeatureSet()) != nullptr, c.Layout);
    const TVarInstance* def = font.GetDefaultVarInstance();
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->Selected);
    EXPECT_EQ(font.GlobalMetrics().NameCopyright.ContainsDefault(), c.Names);
    EXPECT_EQ(def->NameFullFontName.ContainsDefault(), c.Names);
    EXPECT_FALSE(font.IsUpdating());
  }
}

// The quick look at a file walks the directory until a head record's magic number matches; a
// record reaching past the file's end before that, or no directory, gives False.
TEST(ImporterOptions, IsValidTrueTypeWalksTheDirectoryToTheMagicNumber) {
  // An offset table of the records (tag, offset, length) followed by 32-byte tables whose bytes
  // 12..15 hold the given magic numbers.
  auto file = [](const std::vector<std::tuple<const char*, uint32_t, uint32_t>>& aRecords, const std::vector<uint32_t>& aMagics) {
    std::vector<uint8_t> out = {0, 1, 0, 0, 0, static_cast<uint8_t>(aRecords.size()), 0, 0, 0, 0, 0, 0};
    auto u32 = [&](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    };
    for (const auto& [tag, offset, length] : aRecords) {
      out.insert(out.end(), tag, tag + 4);
      u32(0), u32(offset), u32(length);
    }
    for (uint32_t magic : aMagics) {
      out.resize(out.size() + 12, 0);
      u32(magic);
      out.resize(out.size() + 16, 0);
    }
    return out;
  };
  constexpr uint32_t good = 0x5F0F3CF5, bad = 0x12345678;
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Valid;
  } cases[] = {
      {"one head table", file({{"head", 28, 32}}, {good}), true},
      {"a head of the wrong magic number before a right one", file({{"head", 44, 32}, {"head", 76, 32}}, {bad, good}), true},
      {"the wrong magic number only", file({{"head", 28, 32}}, {bad}), false},
      {"a record past the end before the head", file({{"cmap", 44, 4000}, {"head", 44, 32}}, {good}), false},
      {"a record past the end after the head", file({{"head", 44, 32}, {"cmap", 44, 4000}}, {good}), true},
      {"a head whose magic number lies past the file's end before a right one",
       file({{"head", 100, 8}, {"head", 44, 32}}, {good, bad}), false},
      {"no tables", file({}, {}), false},
      {"no directory", {0, 1, 0}, false},
  };
  const std::filesystem::path dir = vm::testing::TestRoot() / "validtruetype";
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].What);
    const std::filesystem::path path = dir / (std::to_string(i) + ".ttf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cases[i].Bytes.data()), static_cast<std::streamsize>(cases[i].Bytes.size()));
    EXPECT_EQ(TOpenTypeImporter::IsValidTrueType(path.string()), cases[i].Valid);
  }
  EXPECT_FALSE(TOpenTypeImporter::IsValidTrueType((dir / "missing.ttf").string()));
}

// The first mapping the cmap offers for a code point wins, also one whose glyph index the font does
// not have (it is not added): a font of no glyphs whose (3,1) subtable maps only outside the font
// does not fall back on its (3,0) subtable, so it does not become a symbol font.
TEST(ImporterSteps, AMappingOutsideTheFontClaimsItsCodePoint) {
  auto format6 = [](uint16_t aFirst, uint16_t aGlyph) {
    return std::vector<uint8_t>{0, 6, 0, 12, 0, 0, static_cast<uint8_t>(aFirst >> 8), static_cast<uint8_t>(aFirst), 0, 1,
                                static_cast<uint8_t>(aGlyph >> 8), static_cast<uint8_t>(aGlyph)};
  };
  std::vector<uint8_t> cmap = {0, 0, 0, 2, 0, 3, 0, 0, 0, 0, 0, 20, 0, 3, 0, 1, 0, 0, 0, 32};
  for (const auto& sub : {format6(0xF041, 5), format6(0x41, 5)}) cmap.insert(cmap.end(), sub.begin(), sub.end());
  std::vector<uint8_t> bytes = testing::WithTables(Dejavu(), {{"cmap", cmap}});
  const size_t maxp = testing::BE32(bytes, RecordOf(bytes, "maxp") + 8);
  bytes[maxp + 4] = bytes[maxp + 5] = 0;  // numGlyphs
  auto imported = Import(std::move(bytes));
  EXPECT_EQ(imported->Font->GlyphCount(), 0);
  EXPECT_FALSE(imported->Font->IsSymbol());
  EXPECT_EQ(imported->Font->Characters().Count(), 0);
}

// A broken table the font shows well without (here the colour tables, whose readers refuse a
// version they do not know) is left out with a warning, and the font still imports with its
// glyphs, outlines, characters and names, as it would without the table.
TEST(ImporterOptions, ADamagedOptionalTableIsLeftOutAndTheFontImports) {
  const std::vector<uint8_t> dejavu = Dejavu();
  const struct {
    const char* tag;
    std::vector<uint8_t> table;
    const char* reason;
  } cases[] = {
      {"COLR", {0, 5, 0, 0, 0, 0, 0, 14, 0, 0, 0, 14, 0, 0}, "Unknown COLR table version (5)"},
      {"CPAL", {0, 2, 0, 1, 0, 1, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 255, 255}, "Unknown CPAL table version (2)"},
  };
  const std::unique_ptr<TImported> sound = Import(dejavu);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    std::unique_ptr<TImported> imported;
    ASSERT_NO_THROW(imported = Import(testing::WithTables(dejavu, {{c.tag, c.table}})));
    const std::string warning = std::string("The damaged font table ") + c.tag + " is left out: " + c.reason;
    EXPECT_NE(std::find(imported->Warnings.begin(), imported->Warnings.end(), warning), imported->Warnings.end()) << warning;
    EXPECT_EQ(imported->Importer->FontTables().TableByName(c.tag), nullptr);
    TFontContainer& font = *imported->Font;
    ASSERT_EQ(font.GlyphCount(), sound->Font->GlyphCount());
    EXPECT_EQ(font.Characters().Count(), sound->Font->Characters().Count());
    const int32_t a = font.GlyphIndexByCodepoint('A');
    ASSERT_GE(a, 0);
    EXPECT_EQ(font.Glyph(a).MainOutline().NumberOfPoints(), sound->Font->Glyph(a).MainOutline().NumberOfPoints());
    EXPECT_EQ(font.Glyph(a).Name, u"A");
    EXPECT_EQ(font.GlobalMetrics().FontName.DefaultName(), sound->Font->GlobalMetrics().FontName.DefaultName());
    EXPECT_EQ(font.Glyph(a).ColorGlyphs().Count(), 0);
  }
}

// A font file's import fails with the import's own text; a file that cannot be opened is named
// by its file name only.
TEST(ImporterOptions, FileErrorsAreTheImportsOwnAndNameAMissingFileOnly) {
  const std::filesystem::path bad = vm::testing::TestRoot() / "sub" / "broken.ttf";
  std::filesystem::create_directories(bad.parent_path());
  std::vector<uint8_t> font = Dejavu();
  SetTag(font, "head", "xead");
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
  TFontContainer container;
  TOpenTypeImporter importer(container);
  try {
    importer.ImportFromFile(bad.string());
    FAIL() << "no error";
  } catch (const FontException& e) {
    EXPECT_EQ(std::string(e.what()), "The font is not valid, as the head table is missing.");
  }
  try {
    importer.ImportFromFile((bad.parent_path() / "missing.ttf").string());
    FAIL() << "no error";
  } catch (const FontException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open the font file missing.ttf");
  }
}

}  // namespace
}  // namespace vm::fe
