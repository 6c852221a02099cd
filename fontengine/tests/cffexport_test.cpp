// CFF tables written from font containers imported from Debian's fonts: FreeType draws every glyph
// of the written font as it draws the source's (the written table put in place of the source's
// outlines), and fontTools reads the written Top DICT, Private DICT and charset as the source's,
// apart from the values the writer takes from elsewhere (listed below with the reason).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/streams/stream.h"
#include "common/utils/readerwriter.h"
#include "fontengine/import/cffexport.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/tableoracle.h"
#include "fontengine/unicode/glyphnames.h"

using namespace vm;
using namespace vm::fe;
using namespace vm::fe::testing;

namespace {

// fontTools' reading of a font's CFF table (fixtures/cff_dicts.py).
struct TCFFReading {
  std::string FontName;
  std::map<std::string, std::string> Top, Private;
  std::vector<std::string> Charset;
  std::map<int, std::string> Names;  // Windows English names 0 to 6
  // A CID-keyed font: each Font DICT's entries and its Private DICT's, the FDSelect by glyph.
  std::vector<std::map<std::string, std::string>> FontDicts, FontDictPrivates;
  std::vector<int> FDSelect;
};

TCFFReading ReadWithFontTools(const std::string& aPath, int aFace = 0) {
  const std::string script = vm::testing::SourcePath("fontengine/tests/fixtures/cff_dicts.py").string();
  std::istringstream s(vm::testing::RunCommand("/usr/bin/python3 " + vm::testing::ShellQuote(script) + " " +
                                               vm::testing::ShellQuote(aPath) + " " + std::to_string(aFace)));
  TCFFReading r;
  for (std::string line; std::getline(s, line);) {
    if (line.size() < 2) continue;
    const std::string rest = line.substr(2);
    const size_t blank = rest.find(' ');
    const std::string key = rest.substr(0, blank), value = blank == std::string::npos ? "" : rest.substr(blank + 1);
    switch (line[0]) {
      case 'N': r.FontName = rest; break;
      case 'T': r.Top[key] = value; break;
      case 'P': r.Private[key] = value; break;
      case 'C': r.Charset.push_back(value); break;
      case 'M': r.Names[std::stoi(key)] = value; break;
      case 'S': r.FDSelect.push_back(std::stoi(value)); break;
      case 'F':
      case 'Q': {  // "fd key value"
        const size_t fd = static_cast<size_t>(std::stoi(key));
        auto& dicts = line[0] == 'F' ? r.FontDicts : r.FontDictPrivates;
        if (dicts.size() <= fd) dicts.resize(fd + 1);
        const size_t blank2 = value.find(' ');
        dicts[fd][value.substr(0, blank2)] = blank2 == std::string::npos ? "" : value.substr(blank2 + 1);
        break;
      }
      default: break;
    }
  }
  return r;
}

// Numbers written as reals read back as floats: "-12.0" stands as "-12".
std::map<std::string, std::string> Normalised(std::map<std::string, std::string> aValues) {
  for (auto& [key, value] : aValues)
    if (value.size() > 2 && value.ends_with(".0") && value.find_first_not_of("-0123456789.") == std::string::npos) value.resize(value.size() - 2);
  return aValues;
}

std::string Quoted(const std::string& aText) { return "'" + aText + "'"; }
std::string CleanName(const std::string& aText) { return Utf16ToUtf8(CleanPostScriptName(CleanPrintableText(Utf8ToUtf16(aText)))); }

// The source font imported, its names put in as the name table has them, and its CFF table
// written from the container at the container's current layer, which a variable font moves to
// the weight aWeight (normalised, the other axes at their defaults) when that is not 0.
// A collection's face 0 is written as a font of its own. The tables aLeftOut are left out of the
// font that is imported.
struct TWrittenFont {
  explicit TWrittenFont(const std::string& aPath, double aWeight = 0, const std::vector<std::string>& aLeftOut = {})
      : Source(aPath), SourceReading(ReadWithFontTools(aPath)) {
    TOpenTypeImporter importer(Container);
    importer.SetFixGlyphNames(fgnNever);  // the glyphs keep the font's names
    std::vector<uint8_t> file = ReadFileBytes(aPath);
    if (BE32(file, 0) == 0x74746366 || !aLeftOut.empty()) {  // 'ttcf': face 0 with its own sfnt version
      const size_t face0 = BE32(file, 0) == 0x74746366 ? BE32(file, 12) : 0;
      std::vector<uint8_t> face = WithTables(file, {}, aLeftOut);
      std::copy_n(file.begin() + static_cast<ptrdiff_t>(face0), 4, face.begin());
      file = std::move(face);
    }
    TMemoryStream stream(std::move(file));
    importer.ImportFromStream(stream);
    for (const auto& [id, text] : SourceReading.Names) Container.ForceNamingRecord(cDefaultLanguage, id, Utf8ToUtf16(text));
    if (aWeight != 0) {
      TVarTuple location;
      for (int32_t a = 0; a < Container.VariationAxes().Count(); ++a)
        location.Add(SameTag(Container.VariationAxes()[a].AxisTag, "wght") ? aWeight : 0);
      Container.LayerInstance().SetInstance(location);
    }
    TTableCFF table;
    PrepareCFFTable(table, Container, Container.LayerInstance());
    Table = table.SaveToBytes();
    // The written table in place of the source's outlines, in an OpenType font with CFF outlines.
    std::vector<uint8_t> font = WithTables(ReadFileBytes(aPath), {{"CFF ", Table}}, {"glyf", "loca", "CFF2", "fpgm", "prep", "cvt ", "gvar", "fvar", "avar", "HVAR", "MVAR", "STAT", "cvar"});
    font[0] = 'O', font[1] = 'T', font[2] = 'T', font[3] = 'O';
    Written = WriteTestFile(std::filesystem::path(aPath).stem().string() + ".written.otf", font);
  }
  std::string Source;
  TCFFReading SourceReading;
  TFontContainer Container;
  std::vector<uint8_t> Table;
  std::string Written;
};

// A glyph's anti-aliased image and where it stands.
struct TGlyphImage {
  int Left = 0, Top = 0, Width = 0, Rows = 0;
  std::vector<uint8_t> Pixels;
  int At(int aX, int aY) const {  // aX, aY in the common frame: x right, y down from the baseline
    const int x = aX - Left, y = aY + Top;
    return x >= 0 && y >= 0 && x < Width && y < Rows ? Pixels[static_cast<size_t>(y * Width + x)] : 0;
  }
};

TGlyphImage Render(FT_Face aFace, int aGlyph) {
  TGlyphImage image;
  EXPECT_EQ(FT_Load_Glyph(aFace, static_cast<FT_UInt>(aGlyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER), 0) << aGlyph;
  const FT_Bitmap& b = aFace->glyph->bitmap;
  image.Left = aFace->glyph->bitmap_left, image.Top = aFace->glyph->bitmap_top;
  image.Width = static_cast<int>(b.width), image.Rows = static_cast<int>(b.rows);
  for (int y = 0; y < image.Rows; ++y)
    for (int x = 0; x < image.Width; ++x) image.Pixels.push_back(b.buffer[y * b.pitch + x]);
  return image;
}

// The grey-level intersection over union of two images (1 for two empty ones).
double IoU(const TGlyphImage& a, const TGlyphImage& b) {
  const int x0 = std::min(a.Left, b.Left), x1 = std::max(a.Left + a.Width, b.Left + b.Width);
  const int y0 = std::min(-a.Top, -b.Top), y1 = std::max(a.Rows - a.Top, b.Rows - b.Top);
  double both = 0, either = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      both += std::min(a.At(x, y), b.At(x, y));
      either += std::max(a.At(x, y), b.At(x, y));
    }
  return either == 0 ? 1 : both / either;
}

// Sources: URW fonts with CFF outlines (a fixed-pitch italic among them), whose whole-unit points
// the written charstrings keep exactly; and a TrueType font of 2048 units per em whose quadratic
// outlines and components the writer turns into cubic contours: a cubic control point lies a third
// of the way along a quadratic one and is rounded to whole units, which moves the thin strokes of
// its line-art glyphs (the chess pieces) by a fraction of a pixel. The variable TrueType font is
// written at the weight 650 (normalised 0.5, between its masters): its glyphs are interpolated
// there, and fontTools' static instance at that weight is what FreeType draws as the source.
struct TSource {
  const char* Path;
  double MinimumIoU;
  double Weight = 0, UserWeight = 0;
};
const TSource kSources[] = {{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0.99},
                            {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf", 0.99},
                            {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", 0.99},
                            {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0.97},
                            {"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", 0.97, 0.5, 650}};

TEST(CFFFromContainer, FreeTypeDrawsEveryWrittenGlyphAsTheSource) {
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  for (const auto& [path, minimum, weight, userWeight] : kSources) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(std::filesystem::exists(path));
    const TWrittenFont written(path, weight);
    std::string drawnSource = path;
    if (weight != 0) {
      drawnSource = (vm::testing::TestRoot() / "instance.ttf").string();
      vm::testing::RunCommand("/usr/bin/python3 " +
                              vm::testing::ShellQuote(vm::testing::SourcePath("fontengine/tests/fixtures/instance_font.py").string()) + " " +
                              vm::testing::ShellQuote(path) + " " + vm::testing::ShellQuote(drawnSource) + " wght=" + std::to_string(userWeight));
    }
    FT_Face source = nullptr, copy = nullptr;
    ASSERT_EQ(FT_New_Face(ft, drawnSource.c_str(), 0, &source), 0);
    ASSERT_EQ(FT_New_Face(ft, written.Written.c_str(), 0, &copy), 0);
    EXPECT_STREQ(FT_Get_Font_Format(copy), "CFF");
    ASSERT_EQ(copy->num_glyphs, source->num_glyphs);
    FT_Set_Pixel_Sizes(source, 0, 96);
    FT_Set_Pixel_Sizes(copy, 0, 96);
    int drawn = 0;
    for (int g = 0; g < source->num_glyphs; ++g) {
      const TGlyphImage a = Render(source, g), b = Render(copy, g);
      EXPECT_GE(IoU(a, b), minimum) << "glyph " << g;
      drawn += !a.Pixels.empty();
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(drawn, 300);
    FT_Done_Face(copy);
    FT_Done_Face(source);
  }
  FT_Done_FreeType(ft);
}

// What fontTools reads from the written table against the source's. The writer takes these values
// from elsewhere than the source's CFF table:
// - Notice, UniqueID, XUID, PaintType: not written (the writer has no such values);
// - Copyright: the name table's copyright (id 0), FullName: the name table's full name (id 4);
// - every stored string: cleaned to a PostScript name (blanks and the like removed);
// - FontBBox: the box of the glyphs' points;
// - Private DICT: no hints are written; BlueValues is always the operands -15 0, which are deltas
//   (one flat zone at -15); defaultWidthX is the mean advance width, nominalWidthX 0;
// - numbers compare as numbers (a real -12.0 equals the integer -12).
TEST(CFFFromContainer, FontToolsReadsTheSourceDictsAndCharset) {
  for (const char* path : {kSources[0].Path, kSources[1].Path}) {
    SCOPED_TRACE(path);
    TWrittenFont written(path);
    const TCFFReading& s = written.SourceReading;
    const TCFFReading w = ReadWithFontTools(written.Written);
    EXPECT_EQ(w.FontName, s.FontName);
    EXPECT_EQ(w.Charset, s.Charset);
    std::map<std::string, std::string> expected = s.Top;
    for (const char* dropped : {"Notice", "UniqueID", "XUID", "PaintType"}) expected.erase(dropped);
    expected["Copyright"] = Quoted(CleanName(s.Names.at(0)));
    expected["FullName"] = Quoted(CleanName(s.Names.at(4)));
    expected["FamilyName"] = Quoted(CleanName(s.Names.at(1)));
    EXPECT_EQ(Normalised(w.Top), Normalised(expected));
    int64_t sum = 0;
    for (int32_t g = 0; g < written.Container.GlyphCount(); ++g) sum += written.Container.Glyph(g).Metrics().IntValueAW();
    const int64_t mean = RoundValue(static_cast<double>(sum) / written.Container.GlyphCount());
    EXPECT_EQ(w.Private, (std::map<std::string, std::string>{{"BlueValues", "[-15, -15]"}, {"defaultWidthX", std::to_string(mean)}}));
    // Every glyph's advance is in its charstring, as hmtx has it.
    std::istringstream glyphs(TablesOracle("rawcff", WriteTestFile("written.cff", written.Table)));
    int32_t g = 0;
    for (std::string line; std::getline(glyphs, line);) {
      if (line.rfind("G ", 0) != 0) continue;
      std::istringstream l(line.substr(2));
      int gid = 0;
      std::string name;
      double width = 0;
      l >> gid >> name >> width;
      EXPECT_EQ(width, written.Container.Glyph(gid).Metrics().IntValueAW()) << gid;
      ++g;
    }
    EXPECT_EQ(g, written.Container.GlyphCount());
  }
}

// The offsets of a small table fit the short operand forms, those of a large one the long forms;
// either way the parts stand where the Top DICT says, and fontTools and our reader read the table.
// The new font's 2048 units per em give the font matrix 1/2048, the URW font's 1000 none.
TEST(CFFFromContainer, TopDictOffsetsAndFontMatrixFitTheFont) {
  TFontContainer small;
  small.Init(false, 8);
  TFontContainer large;
  TOpenTypeImporter(large).ImportFromFile(kSources[0].Path);
  struct TCase {
    TFontContainer* Font;
    bool ShortOffsets;
    std::string FontMatrix;
  };
  for (const auto& [font, shortOffsets, matrix] : {TCase{&small, true, "[0.000488281, 0.0, 0.0, 0.000488281, 0.0, 0.0]"}, TCase{&large, false, ""}}) {
    TTableCFF table;
    PrepareCFFTable(table, *font, font->LayerInstance());
    const std::vector<uint8_t> bytes = table.SaveToBytes();
    const TCFFFontEntry& entry = *table.FirstFont();
    EXPECT_EQ(shortOffsets, entry.OffsetPrivate <= 1131) << entry.OffsetPrivate;
    // The Private DICT starts where the Top DICT says (its first operand -15) and ends the table.
    EXPECT_EQ(bytes[static_cast<size_t>(entry.OffsetPrivate)], 139 - 15);
    const TCFFReading read = ReadWithFontTools(WriteTestFile("written.cff", bytes));
    ASSERT_EQ(static_cast<int32_t>(read.Charset.size()), font->GlyphCount());
    for (int32_t g = 1; g < font->GlyphCount(); ++g) EXPECT_EQ(read.Charset[static_cast<size_t>(g)], Utf16ToUtf8(font->Glyph(g).Name)) << g;
    EXPECT_EQ(read.Top.contains("FontMatrix") ? read.Top.at("FontMatrix") : "", matrix);
    TTableCFF back;
    back.UnitsPerEm = font->GlobalMetrics().UnitsPerEm;
    back.LoadFromBytes(bytes);
    ASSERT_EQ(back.GlyphCount(), font->GlyphCount());
    EXPECT_TRUE(IsIdentityMatrix(back.FirstFont()->Matrix2));
    EXPECT_EQ(back.FirstFont()->DefaultWidthX, entry.DefaultWidthX);
  }
}

// A CID-keyed source, Noto Sans CJK's face 0 (65535 glyphs, 18 Font DICTs): fontTools reads the
// written table's ROS, CID values, Font DICTs and their Private DICTs, FDSelect and charset of
// CIDs as the source's, and FreeType draws glyphs sampled over every Font DICT as the source's.
// What the writer takes from elsewhere than the source's CFF table, besides what the name-keyed
// comparison above lists: version is the name table's version (id 5) without its "Version" word;
// a real is written in its "%g" text (CIDFontVersion 2.00399995 becomes 2.004); each Font DICT's
// defaultWidthX is the mean advance of its glyphs and its nominalWidthX 0 (not written). The glyph
// outlines are written without subroutines. The layout tables are not imported: the CFF table owes
// nothing to them, and reading the font's large GSUB would take most of the test's time.
TEST(CFFFromContainer, CIDKeyedFontKeepsItsKeyingAndDrawsAsTheSource) {
  const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  ASSERT_TRUE(std::filesystem::exists(path));
  const TWrittenFont written(path, 0, {"GSUB", "GPOS", "GDEF", "BASE"});
  const TCFFReading& s = written.SourceReading;
  const TCFFReading w = ReadWithFontTools(written.Written);
  ASSERT_TRUE(s.Top.contains("ROS"));
  EXPECT_EQ(w.FontName, s.FontName);
  EXPECT_EQ(w.Charset, s.Charset);
  ASSERT_EQ(w.FDSelect, s.FDSelect);
  ASSERT_EQ(w.FontDicts, s.FontDicts);

  std::map<std::string, std::string> expected = s.Top;
  expected.erase("Notice");
  expected["Copyright"] = Quoted(CleanName(s.Names.at(0)));
  expected["FullName"] = Quoted(CleanName(s.Names.at(4)));
  expected["FamilyName"] = Quoted(CleanName(s.Names.at(1)));
  expected["version"] = Quoted(CleanName(s.Names.at(5).substr(8, s.Names.at(5).find(';') - 8)));
  ASSERT_TRUE(w.Top.contains("CIDFontVersion"));
  EXPECT_NEAR(std::stod(w.Top.at("CIDFontVersion")), std::stod(s.Top.at("CIDFontVersion")), 1e-6);
  expected["CIDFontVersion"] = w.Top.at("CIDFontVersion");
  EXPECT_EQ(Normalised(w.Top), Normalised(expected));

  // Each Font DICT's Private DICT: the source's hint values, the mean advance of its glyphs.
  std::vector<int64_t> widthSum(s.FontDicts.size()), glyphs(s.FontDicts.size());
  for (int32_t g = 0; g < written.Container.GlyphCount(); ++g) {
    const size_t fd = static_cast<size_t>(s.FDSelect[static_cast<size_t>(g)]);
    widthSum[fd] += written.Container.Glyph(g).Metrics().IntValueAW();
    ++glyphs[fd];
  }
  ASSERT_EQ(w.FontDictPrivates.size(), s.FontDictPrivates.size());
  for (size_t fd = 0; fd < s.FontDictPrivates.size(); ++fd) {
    std::map<std::string, std::string> hints = s.FontDictPrivates[fd];
    hints.erase("nominalWidthX");
    hints["defaultWidthX"] = std::to_string(RoundValue(static_cast<double>(widthSum[fd]) / static_cast<double>(glyphs[fd])));
    EXPECT_EQ(w.FontDictPrivates[fd], hints) << "Font DICT " << fd;
  }

  // Glyphs spread over the font, and the first glyphs of every Font DICT.
  std::vector<int> sample, seen(s.FontDicts.size());
  for (size_t g = 0; g < s.FDSelect.size(); ++g)
    if (g % 29 == 0 || seen[static_cast<size_t>(s.FDSelect[g])]++ < 20) sample.push_back(static_cast<int>(g));
  EXPECT_GT(sample.size(), 2000u);
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Face source = nullptr, copy = nullptr;
  ASSERT_EQ(FT_New_Face(ft, path, 0, &source), 0);
  ASSERT_EQ(FT_New_Face(ft, written.Written.c_str(), 0, &copy), 0);
  EXPECT_STREQ(FT_Get_Font_Format(copy), "CFF");
  ASSERT_EQ(copy->num_glyphs, source->num_glyphs);
  FT_Set_Pixel_Sizes(source, 0, 64);
  FT_Set_Pixel_Sizes(copy, 0, 64);
  int drawn = 0, differing = 0;
  for (int g : sample) {
    const TGlyphImage a = Render(source, g), b = Render(copy, g);
    const double iou = IoU(a, b);
    EXPECT_GE(iou, 0.99) << "glyph " << g;
    drawn += !a.Pixels.empty();
    if (iou < 0.99 && ++differing == 10) break;
  }
  EXPECT_GT(drawn, 2000);
  FT_Done_Face(copy);
  FT_Done_Face(source);
  FT_Done_FreeType(ft);
}

TEST(CFFFromContainer, ATableWithoutOneFontAndItsContainerRefusesToWrite) {
  TTableCFF empty;
  EXPECT_THROW(empty.SaveToBytes(), FontException);
  TTableCFF unprepared;
  unprepared.CFFFont().AddEntry();
  EXPECT_THROW(unprepared.SaveToBytes(), FontException);
  TFontContainer font;
  font.Init(false, 8);
  TTableCFF two;
  PrepareCFFTable(two, font, font.LayerInstance());
  two.CFFFont().AddEntry();
  EXPECT_THROW(two.SaveToBytes(), FontException);
}

}  // namespace

namespace {

// The message of the FontException aAction raises; empty when it raises none.
template <class F>
std::string FontError(F aAction) {
  try {
    aAction();
  } catch (const FontException& e) {
    return e.what();
  }
  return {};
}

// The encoder's bookkeeping of its operators, each case one misuse and the message it gets.
TEST(CFFCharString, OperatorsOutOfTurnAreRefused) {
  using enum TType2Operator;
  struct TCase {
    const char* What;
    std::function<void(TCFFCharString&)> Misuse;
    std::string Message;
  };
  const TCase cases[] = {
      {"opened twice", [](TCFFCharString& c) { c.BeginSaveOperator(tt2rlineto, 2), c.BeginSaveOperator(tt2rlineto, 2); },
       "BeginSaveOperator not expected!"},
      {"closed unopened", [](TCFFCharString& c) { c.EndSaveOperator(); }, "EndSaveOperator not expected!"},
      {"closed twice", [](TCFFCharString& c) { c.Operator(tt2hlineto, {5}), c.EndSaveOperator(); }, "EndSaveOperator not expected!"},
      {"one operand short", [](TCFFCharString& c) { c.BeginSaveOperator(tt2rlineto, 2), c.SaveArgument(1), c.EndSaveOperator(); },
       "ArgumentCount out of sync!"},
      {"one operand too many",
       [](TCFFCharString& c) { c.BeginSaveOperator(tt2hlineto, 1), c.SaveArgument(1), c.SaveArgument(2), c.EndSaveOperator(); },
       "ArgumentCount out of sync!"},
      {"an operand beyond 16 bits", [](TCFFCharString& c) { c.Operator(tt2hlineto, {40000}); }, "Can't store this value 40000"},
  };
  for (const TCase& c : cases) {
    TCFFCharString encoder(500, 500, 0);
    EXPECT_EQ(FontError([&] { c.Misuse(encoder); }), c.Message) << c.What;
  }
  // A width whose distance from nominalWidthX does not fit 16 bits cannot be stored either.
  EXPECT_EQ(FontError([] { EncodeType2Charstring({}, 32767, 0, -32768); }), "Can't store this value 65535");
  // Joined operators count as one each time they are given operands.
  TCFFCharString joined(0, 0, 0);
  joined.Operator(tt2rmoveto, {1, 1});
  joined.Operator(tt2rlineto, {1, 2});
  joined.Operator(tt2rlineto, {3, 4});
  EXPECT_EQ(joined.NumberOfProcessedOperators(), 3);
  EXPECT_EQ(joined.SaveToStream({}), (std::vector<uint8_t>{140, 140, 21, 140, 141, 142, 143, 5, 14}));
}

// The CID each glyph of a CID-keyed font is written with, from its name.
TEST(CFFCIDKeyed, GlyphNamesGiveTheCIDs) {
  struct TCase {
    const char* What;
    std::vector<std::string> Names;
    std::vector<int32_t> CIDs;
    std::vector<uint16_t> SourceCIDs = {};  // the source's CID by glyph index
  };
  const TCase cases[] = {
      {"names of CIDs keep them, glyph 0 is CID 0 whatever its name", {"anything", "cid5", "cid00007", "cid3"}, {0, 5, 7, 3}},
      {"other names take the CIDs after the highest", {".notdef", "cid10", "A", "cid4", "B"}, {0, 10, 11, 4, 12}},
      {"a CID taken before, CID 0, CIDs beyond 16 bits and names that only look like CIDs",
       {".notdef", "cid9", "cid9", "cid0", "cid65536", "cidx1", "cid-1", "cid", "cid12a"},
       {0, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"past the last CID the free ones from 1 on", {".notdef", "cid65535", "A", "cid1", "B"}, {0, 65535, 2, 1, 3}},
      {"no glyphs", {}, {}},
      {"renamed glyphs keep the source's CID at their index unless a name took it",
       {".notdef", "uni4E00", "cid5", "uni4E01", "A"},
       {0, 8, 5, 7, 9},
       {0, 5, 6, 7}},
  };
  for (const TCase& c : cases) EXPECT_EQ(GlyphCIDs(c.Names, c.SourceCIDs), c.CIDs) << c.What;
}

// A new font given a CID keying of two Font DICTs: the written table reads back in our reader and
// in fontTools with the ROS, the CID values, the Font DICTs and their hint values, and the Font
// DICT of each CID. "space" stands where the source had CID 3 (renamed, it keeps it), "extra" where
// the source had none: it takes a new CID in Font DICT 0. CIDCount stays the keying's while it
// covers the CIDs written. Assign keeps the keying, ClearAll empties it.
TEST(CFFCIDKeyed, AKeyingGivenToAFontIsWrittenWithIt) {
  TFontContainer font;
  font.Init(false, 8);  // ".notdef", "space"
  for (const char16_t* name : {u"cid7", u"cid2", u"extra"}) font.AddGlyph(name);
  auto keying = std::make_shared<TCFFCIDKeying>();
  keying->Registry = "Adobe", keying->Ordering = "Japan1", keying->Supplement = 6, keying->CIDCount = 100;
  keying->Values = {{1231, {1.5}}};
  keying->FontDicts = {{"Made-A", {}, {{6, {-10, 10, 500, 12}}}}, {"Made-B", {{1205, {0}}}, {{1217, {1}}, {10, {50}}, {1209, {0.05}}}}};
  keying->FontDictOfCID = {0, -1, 1, 1, -1, -1, -1, 1};
  keying->CIDOfGlyph = {0, 3, 7, 2};
  font.SetCIDKeying(keying);
  TTableCFF table;
  PrepareCFFTable(table, font, font.LayerInstance());
  const std::vector<uint8_t> bytes = table.SaveToBytes();

  TTableCFF back;
  back.UnitsPerEm = font.GlobalMetrics().UnitsPerEm;
  back.LoadFromBytes(bytes);
  const TCFFFontEntry& read = *back.FirstFont();
  EXPECT_TRUE(read.IsCID);
  EXPECT_EQ(read.CIDs, (std::vector<uint16_t>{0, 3, 7, 2, 8}));
  EXPECT_EQ(read.FDSelect, (std::vector<uint8_t>{0, 1, 1, 1, 0}));
  const auto readKeying = read.CIDKeying();
  EXPECT_EQ(readKeying->Registry, "Adobe");
  EXPECT_EQ(readKeying->Ordering, "Japan1");
  EXPECT_EQ(readKeying->Supplement, 6);
  EXPECT_EQ(readKeying->CIDCount, 100);
  EXPECT_EQ(readKeying->Values, keying->Values);
  // Font DICT 1 has no BlueValues: it gets the writer's flat zone, as a name-keyed font does.
  std::vector<TCFFFontDict> written = keying->FontDicts;
  written[1].PrivateValues.insert(written[1].PrivateValues.begin(), {6, {-15, 0}});
  EXPECT_EQ(readKeying->FontDicts, written);
  for (int32_t g = 0; g < font.GlyphCount(); ++g) EXPECT_EQ(back.GlyphName(g), g == 0 ? ".notdef" : "cid" + std::to_string(read.CIDs[static_cast<size_t>(g)]));

  const TCFFReading w = ReadWithFontTools(WriteTestFile("cidkeyed.cff", bytes));
  EXPECT_EQ(w.Top.at("ROS"), "('Adobe', 'Japan1', 6)");
  EXPECT_EQ(w.Top.at("CIDCount"), "100");
  EXPECT_EQ(w.Top.at("CIDFontVersion"), "1.5");
  EXPECT_EQ(w.Charset, (std::vector<std::string>{".notdef", "cid00003", "cid00007", "cid00002", "cid00008"}));
  EXPECT_EQ(w.FDSelect, (std::vector<int>{0, 1, 1, 1, 0}));
  ASSERT_EQ(w.FontDicts.size(), 2u);
  EXPECT_EQ(w.FontDicts[0], (std::map<std::string, std::string>{{"FontName", "'Made-A'"}}));
  EXPECT_EQ(w.FontDicts[1], (std::map<std::string, std::string>{{"FontName", "'Made-B'"}, {"PaintType", "0"}}));
  // BlueValues are deltas in the DICT: -10 10 500 12 are the zones -10..0 and 500..512.
  EXPECT_EQ(w.FontDictPrivates[0].at("BlueValues"), "[-10, 0, 500, 512]");
  EXPECT_EQ(w.FontDictPrivates[1].at("LanguageGroup"), "1");
  EXPECT_EQ(w.FontDictPrivates[1].at("BlueScale"), "0.05");
  EXPECT_EQ(w.FontDictPrivates[1].at("BlueValues"), "[-15, -15]");

  TFontContainer copy;
  copy.Assign(font);
  EXPECT_EQ(copy.CIDKeying(), font.CIDKeying());
  font.ClearAll();
  EXPECT_EQ(font.CIDKeying(), nullptr);
}

// A charset of CIDs is written in ranges when they are shorter: glyphs of runs of consecutive CIDs
// give format 2, glyphs of scattered CIDs format 0; our reader and fontTools read the CIDs either way.
TEST(CFFCIDKeyed, CharsetOfRunsOfCIDsIsWrittenInRanges) {
  struct TCase {
    std::vector<int32_t> CIDs;  // of glyphs 1 on
    uint8_t Format;
  };
  std::vector<int32_t> runs;
  for (int32_t cid = 1; cid <= 30; ++cid) runs.push_back(cid);
  for (int32_t cid = 300; cid <= 310; ++cid) runs.push_back(cid);
  for (const auto& [cids, format] : {TCase{runs, 2}, TCase{{9, 4, 7, 12}, 0}}) {
    TFontContainer font;
    font.Init(false, 8);
    font.Glyph(1).SetName(u"cid" + Utf8ToUtf16(std::to_string(cids[0])));
    for (size_t i = 1; i < cids.size(); ++i) font.AddGlyph(u"cid" + Utf8ToUtf16(std::to_string(cids[i])));
    font.SetCIDKeying(std::make_shared<TCFFCIDKeying>());
    TTableCFF table;
    PrepareCFFTable(table, font, font.LayerInstance());
    const std::vector<uint8_t> bytes = table.SaveToBytes();
    EXPECT_EQ(bytes[static_cast<size_t>(table.FirstFont()->OffsetCharset)], format);
    TTableCFF back;
    back.LoadFromBytes(bytes);
    std::vector<uint16_t> expected{0};
    expected.insert(expected.end(), cids.begin(), cids.end());
    EXPECT_EQ(back.FirstFont()->CIDs, expected);
    const TCFFReading w = ReadWithFontTools(WriteTestFile("cidcharset.cff", bytes));
    ASSERT_EQ(w.Charset.size(), expected.size());
    for (size_t g = 1; g < expected.size(); ++g) EXPECT_EQ(std::stoi(w.Charset[g].substr(3)), expected[g]) << g;
  }
}

// A SID takes 16 bits: a font whose glyph names do not fit the String INDEX beside the standard
// strings refuses to write instead of writing wrapped names. The new font's glyph 1 is "space", a
// standard string; glyphs 2 .. N add N - 1 strings, the last with SID 391 + N - 2, and the Top
// DICT's texts (version, names) a few more.
TEST(CFFFromContainer, GlyphNamesBeyondTheSIDsRefuseToWrite) {
  for (const auto& [glyphs, fits] : {std::pair{65535 - 391 - 8, true}, std::pair{65535 - 391 + 3, false}}) {
    TFontContainer font;
    font.Init(false, 8);
    while (font.GlyphCount() < glyphs + 1) font.AddGlyph(u"g" + Utf8ToUtf16(std::to_string(font.GlyphCount())));
    TTableCFF table;
    PrepareCFFTable(table, font, font.LayerInstance());
    if (fits) {
      TTableCFF back;
      back.LoadFromBytes(table.SaveToBytes());
      EXPECT_EQ(back.GlyphName(glyphs), "g" + std::to_string(glyphs));
    } else {
      EXPECT_EQ(FontError([&] { table.SaveToBytes(); }), "Too many items to store");
    }
  }
}

}  // namespace
