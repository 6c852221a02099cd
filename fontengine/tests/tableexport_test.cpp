// Import, then export: the header, metrics, OS/2, post, gasp and character map tables written from
// the container of a Debian font decode in fontTools to the values fontTools reads from the font
// itself (fixtures/tableexport_oracle.py; the fields the writer recalculates from the glyphs are
// compared with fontTools' own recalculation, those it sets by rule are listed there with the
// reason). And the default instance's names equal the font's name table as fontTools reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <set>
#include <sstream>

#include "common/streams/stream.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tables/tablegasp.h"
#include "fontengine/tables/tablehead.h"
#include "fontengine/tables/tablehhea.h"
#include "fontengine/tables/tableos2.h"
#include "fontengine/tables/tablepost.h"
#include "fontengine/tests/importdump.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "fontengine/tests/tableoracle.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
using vm::testing::ShellQuote;

// One font file of the suite and the face to take from it. Face picks the entry when the file is a
// collection and is also passed to the Python script, so both sides look at the same font.
struct TExportCase {
  const char* Path;
  int32_t Face;
};

// Imports one face into a fresh container. The importer is handed back through aImporter because
// the test still needs the source tables it holds, for instance the metrics count of hhea and the
// version of gasp.
std::unique_ptr<TFontContainer> ImportFace(const TExportCase& aCase, std::unique_ptr<TOpenTypeImporter>& aImporter) {
  std::vector<uint8_t> file = testing::ReadFileBytes(aCase.Path);
  // A collection starts with its own tag and lists the 32-bit offsets of its fonts from byte 12:
  // face 0 is read at byte 12, face 2 would be at byte 20. A single font starts at 0, whatever
  // Face says.
  const int64_t at = testing::BE32(file, 0) == 0x74746366 ? testing::BE32(file, 12 + 4 * static_cast<size_t>(aCase.Face)) : 0;
  auto font = std::make_unique<TFontContainer>();
  aImporter = std::make_unique<TOpenTypeImporter>(*font);
  aImporter->SetFixGlyphNames(fgnNever);
  // The sink drops the import's warnings for as long as this object lives, that is, until the
  // function returns.
  const testing::TWarningSinkScope quiet([](std::string_view) {});
  TMemoryStream stream(std::move(file));
  // The stream keeps the whole file and only its position moves to the face, since table offsets
  // in a collection count from the start of the file, not of the face.
  stream.SetPosition(at);
  aImporter->ImportFromStream(stream);
  return font;
}

// The character map of the container: the BMP in (0, 3) and (3, 1), everything in (0, 4) and
// (3, 10) when a code lies above it, (3, 0) for a symbol font, and the variation sequences in (0, 5).
void FillCmap(TFontContainer& aFont, TTableCmap& cmap) {
  TCmapMappingTable& table = cmap.CmapMappingTable();
  bool beyond = false;
  // This pass has to come before the mappings are added, because it decides which subtables exist
  // at all.
  for (int32_t i = 0; i < aFont.Characters().Count(); ++i) beyond = beyond || aFont.Characters()[i].Codepoint() > 0xFFFF;
  std::vector<std::pair<uint16_t, uint16_t>> bmp = {{0, 3}, {3, 1}}, full;
  // A symbol font gets (3, 0) in place of both BMP entries. The full-range pair below is decided
  // separately and can still be added.
  if (aFont.IsSymbol()) bmp = {{3, 0}};
  if (beyond) full = {{0, 4}, {3, 10}};
  // The last argument is the subtable format: 4 holds 16-bit codes, 12 holds 32-bit ones.
  for (const auto& [p, e] : bmp) table.AddNewPlatform(p, e, 4);
  for (const auto& [p, e] : full) table.AddNewPlatform(p, e, 12);
  for (int32_t i = 0; i < aFont.Characters().Count(); ++i) {
    const auto code = static_cast<int32_t>(aFont.Characters()[i].Codepoint());
    const auto glyph = static_cast<uint16_t>(aFont.Characters()[i].Glyph()->Index());
    // Code 0x41 goes to the BMP entries and, if there are any, the full ones too, while 0x1F600
    // goes to the full ones only, as format 4 cannot hold it.
    if (code <= 0xFFFF)
      for (const auto& [p, e] : bmp) table.AddMapping(p, e, glyph, code);
    for (const auto& [p, e] : full) table.AddMapping(p, e, glyph, code);
  }
  if (aFont.UniVarSequences().Count() > 0) {
    TCmapEncodingSubTable* uvs = table.AddNewPlatform(0, 5, 14);
    for (int32_t i = 0; i < aFont.UniVarSequences().Count(); ++i) {
      const TUniVarSequence& s = aFont.UniVarSequences()[i];
      TGlyphContainer* mapped = nullptr;
      // A sequence is a default one when its glyph is the one the base character maps to on its
      // own; it is then stored with -1 instead of a glyph index. The pointer is compared only
      // after the lookup has succeeded.
      const bool asDefault = aFont.GlyphByCodepoint(s.Base, mapped) && mapped == s.Glyph;
      uvs->AddSequence(s.Base, s.Selector, asDefault ? -1 : s.Glyph->Index());
    }
  }
}

// WriteTestFile gets a relative name made of the folder's last component and the file name, such
// as "export/head".
void Write(const fs::path& aFolder, const std::string& aName, TBinaryTable& aTable) {
  const std::vector<uint8_t> bytes = aTable.SaveToBytes();
  testing::WriteTestFile((aFolder.filename() / aName).string(), bytes);
}

// Needs no state of its own: both tests import the font again, so neither depends on what the
// other did.
class TableExport : public ::testing::TestWithParam<TExportCase> {};

TEST_P(TableExport, TablesFromTheContainerDecodeToTheFontsOwnValues) {
  const TExportCase& c = GetParam();
  if (!fs::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  std::unique_ptr<TOpenTypeImporter> importer;
  std::unique_ptr<TFontContainer> font = ImportFace(c, importer);
  TFontMaster& master = *font->FontMasters().DefaultMaster();
  const TVarInstance* instance = font->GetDefaultVarInstance();
  ASSERT_NE(instance, nullptr);
  // Calculated once, so that head, hhea, vhea and OS/2 are all written from the same glyph box,
  // advances and character range.
  const TCalculatedProperties calculated = font->CalcCalculatedProperties(master);
  const fs::path folder = vm::testing::TestRoot() / "export";
  fs::create_directories(folder);

  TTableHead head;
  head.MetricsExport(font->GlobalMetrics(), *instance, calculated);
  Write(folder, "head", head);
  TTableHhea hhea;
  // The number of long metrics is an argument of MetricsExport, so the source table's own count is
  // used here.
  hhea.MetricsExport(master.Metrics(), master.MetricsEx(), calculated,
                     importer->FontTables().Table<TTableHhea>("hhea")->NumberOfHMetrics());
  Write(folder, "hhea", hhea);
  // Only a font that came with vhea gets one written, and its container must then report vertical
  // metrics.
  if (auto* source = importer->FontTables().Table<TTableVhea>("vhea")) {
    EXPECT_TRUE(font->IncludesVertical());
    TTableVhea vhea;
    vhea.fVersion = source->fVersion;  // version and the long metrics count stay as they are
    vhea.NumberOfLongMetrics = source->NumOfLongVerMetrics();
    vhea.MetricsExport(master.Metrics(), calculated);
    Write(folder, "vhea", vhea);
  }
  TTableOS_2 os2;
  os2.ExportData(font->GlobalMetrics(), master.Metrics(), *instance, calculated, font->IsSymbol());
  // The file is named OS_2 because the slash in the real tag would be read as a folder separator.
  Write(folder, "OS_2", os2);
  TTablePost post;
  post.ExportData(master.Metrics(), master.MetricsEx(), *instance);
  Write(folder, "post", post);
  if (font->GaspRanges().Count() > 0) {
    TTableGasp gasp;
    gasp.Version = importer->FontTables().Table<TTableGasp>("gasp")->Version;
    for (int32_t i = 0; i < font->GaspRanges().Count(); ++i)
      gasp.AddRange(font->GaspRanges()[i].RangeMaxPPEM, font->GaspRanges()[i].RangeGaspBehavior);
    // The default master's gsp values are the maxima the ranges go back with.
    for (int32_t i = 0; i < gasp.Count(); ++i) gasp.Items(i).RangeMaxPPEM = 0;
    // The maxima were zeroed just above, so a correct value in the written table can only come
    // from the master's metrics and not from the ranges copied in the loop.
    gasp.MetricsExport(master.Metrics());
    Write(folder, "gasp", gasp);
  }
  TTableCmap cmap;
  FillCmap(*font, cmap);
  Write(folder, "cmap", cmap);

  // The script reads the font itself and the exported files from the folder, then reports line by
  // line. The paths are quoted because they go into a command line.
  const std::string answer = vm::testing::RunCommand(
      "/usr/bin/python3 " + ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/tableexport_oracle.py").string()) +
      " " + ShellQuote(c.Path) + " " + std::to_string(c.Face) + " " + ShellQuote(folder.string()));
  std::istringstream lines(answer);
  std::set<std::string> checked;
  for (std::string line; std::getline(lines, line);) {
    // A line "checked head" records the tag head, the prefix being eight characters long. Any
    // other line fails the test with its own text as the message.
    if (line.rfind("checked ", 0) == 0) {
      checked.insert(line.substr(8));
    } else {
      ADD_FAILURE() << c.Path << ": " << line;
    }
  }
  // Without this a script that stopped early or printed nothing would pass, because silence
  // reports no difference.
  for (const char* tag : {"head", "hhea", "OS/2", "post", "cmap"}) EXPECT_TRUE(checked.count(tag)) << c.Path << " " << tag << "\n" << answer;
  if (font->GaspRanges().Count() > 0) EXPECT_TRUE(checked.count("gasp")) << c.Path;
  if (font->IncludesVertical()) EXPECT_TRUE(checked.count("vhea")) << c.Path;
}

// The names of the default instance: the family and subfamily (ids 1 and 2) stand in the
// typographic names (ids 16 and 17) where they were the same, and a font without id 17 keeps its
// style as id 2 gives it.
TEST_P(TableExport, DefaultInstanceNamesEqualTheNameTable) {
  const TExportCase& c = GetParam();
  if (!fs::exists(c.Path)) GTEST_SKIP() << c.Path << " is not installed";
  std::unique_ptr<TOpenTypeImporter> importer;
  std::unique_ptr<TFontContainer> font = ImportFace(c, importer);
  const TVarInstance* def = font->GetDefaultVarInstance();
  ASSERT_NE(def, nullptr);
  std::vector<std::string> ours;
  for (int32_t id : {1, 2, 3, 4, 5, 6, 17, 18, 20, 21, 22}) {
    const TSingleNameList* list = font->GetSingleNameListByNameID(id);
    ASSERT_NE(list, nullptr) << id;
    // Where the list for id 1 or 2 is empty, the container's font name or the instance's style
    // name stands in, but the line keeps the id asked for so that it matches the script's.
    if (id == 1 && list->Count() == 0) list = &font->GlobalMetrics().FontName;
    if (id == 2 && list->Count() == 0) list = &def->StyleName;
    for (int32_t i = 0; i < list->Count(); ++i)
      ours.push_back("name " + std::to_string(id) + " " + std::to_string(list->Items(i)->Language) + " " +
                     testing::Utf16Hex(list->Items(i)->Value));
  }
  // Both sides are sorted because the order of the names does not matter. They stay vectors rather
  // than sets, so a name that occurs twice on one side only is still a difference.
  std::sort(ours.begin(), ours.end());
  std::vector<std::string> theirs;
  std::istringstream lines(vm::testing::RunCommand(
      "/usr/bin/python3 " + ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/tableexport_oracle.py").string()) +
      " names " + ShellQuote(c.Path) + " " + std::to_string(c.Face)));
  for (std::string line; std::getline(lines, line);) theirs.push_back(line);
  std::sort(theirs.begin(), theirs.end());
  // Guards against a script that gave no output, which would otherwise equal an empty list of our
  // own.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, TableExport,
    ::testing::Values(TExportCase{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
                      TExportCase{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0},
                      TExportCase{"/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 0},
                      TExportCase{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
                      TExportCase{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
                      TExportCase{"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0},
                      TExportCase{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0},
                      TExportCase{"/usr/share/fonts/opentype/urw-base35/C059-Italic.otf", 0},
                      TExportCase{"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", 0}),
    [](const ::testing::TestParamInfo<TExportCase>& aInfo) {
      // gtest accepts only letters, digits and underscores in a parameter name, and the names must
      // be unique: Inter.var.ttf has the stem "Inter.var" and becomes "Inter_var". The cast to
      // unsigned char is needed because isalnum is undefined for negative values.
      std::string name = fs::path(aInfo.param.Path).stem().string();
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

}  // namespace
}  // namespace vm::fe
