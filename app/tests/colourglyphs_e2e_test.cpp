// Colour fonts in the preview panels. Two fonts made with fontTools (fixtures/colourfonts.py), one
// with SVG documents and one with COLR and CPAL tables, are indexed by the real service; in the real
// Typara the zoom panel and the sample panel's OpenType mode show their glyphs in the colours
// the documents and layers give, where the system's text renderer would draw a black square. The
// panels themselves are shot in both palettes (ZoomFrame*Colour, SampleFrame*Colour), a colour glyph
// whose ink lies beyond its outline is sized by that ink in the zoom panel, a damaged SVG table
// leaves the character to the system's renderer, Debian's bitmap emoji
// stay with the system's renderer (which draws them in colour), and the check of a font file's
// colour tables is taken over Debian's fonts.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls/colorbutton.h"
#include "app/controls/paintbox.h"
#include "app/preview/colourglyphs.h"
#include "app/preview/samplepanel.h"
#include "app/preview/zoom.h"
#include "app/tests/moduleservice.h"
#include "app/tests/qtapp.h"
#include "app/tests/screenshot.h"
#include "app/tests/typaradriver.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "fontengine/container/fontcontainer.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// The two fonts in a folder of their own under the test's root.
fs::path MakeColourFonts() {
  const fs::path folder = vt::TestRoot() / "colour";
  const fs::path script = vt::SourcePath("app/tests/fixtures/colourfonts.py");
  const std::string output =
      vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(script.string()) + " " + vt::ShellQuote(folder.string()) + " 2>&1");
  EXPECT_TRUE(fs::exists(folder / "SvgColour.ttf") && fs::exists(folder / "ColrColour.ttf"))
      << "fontTools did not make the fonts: " << output;
  return folder;
}

// Where an image shows each of the fonts' colours: the pixels near it and their mean height.
struct TColourInk {
  int Count = 0;
  double MeanY = 0;
};
enum TInk { kRed, kBlue, kGreen, kDark, kInkKinds };
// Without aMargin rows at the top and the bottom (where the zoom panel's captions stand).
std::vector<TColourInk> ColourInk(const QImage& aImage, int aMargin) {
  std::vector<TColourInk> ink(kInkKinds);
  const QImage image = aImage.convertToFormat(QImage::Format_RGB32);
  for (int y = aMargin; y < image.height() - aMargin; ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      int kind = -1;
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) kind = kRed;
      else if (c.blue() > 200 && c.red() < 60 && c.green() < 60) kind = kBlue;
      else if (c.green() > 150 && c.red() < 60 && c.blue() < 60) kind = kGreen;
      else if (c.red() < 50 && c.green() < 50 && c.blue() < 50) kind = kDark;
      if (kind < 0) continue;
      ink[kind].MeanY += y;
      ++ink[kind].Count;
    }
  for (TColourInk& i : ink)
    if (i.Count) i.MeanY /= i.Count;
  return ink;
}

// What one colour glyph shows: red above blue (the SVG font's "A"), blue above red (the COLR
// font's), a green disc ("B"), with the COLR font's bar in the foreground colour below it.
struct TColourCase {
  const char* Font;  // the font list's row
  const char* File;
  const char* Code;  // typed into the character grid's search
  std::vector<TInk> Shown, Absent;
  TInk Upper, Lower;  // Upper lies above Lower (the same kind twice: no order to check)
};
const std::vector<TColourCase> kCases = {
    {"SVG Colour Test", "SvgColour.ttf", "0x41", {kRed, kBlue}, {kGreen}, kRed, kBlue},
    {"SVG Colour Test", "SvgColour.ttf", "0x42", {kGreen}, {kRed, kBlue}, kGreen, kGreen},
    {"COLR Colour Test", "ColrColour.ttf", "0x41", {kRed, kBlue}, {kGreen}, kBlue, kRed},
    {"COLR Colour Test", "ColrColour.ttf", "0x42", {kGreen, kDark}, {kRed, kBlue}, kGreen, kDark},
};

// The text "AB" (or "ABBA") of a font in the sample panel: the colours of both letters; the COLR
// font's bar in the foreground colour, which the SVG font does not have.
TColourCase SampleCase(bool aColr) {
  if (aColr) return {"COLR Colour Test", "ColrColour.ttf", "AB", {kRed, kBlue, kGreen, kDark}, {}, kBlue, kRed};
  return {"SVG Colour Test", "SvgColour.ttf", "AB", {kRed, kBlue, kGreen}, {kDark}, kRed, kBlue};
}

// The case's colours in aImage (with at least aMinimum pixels each, aMargin rows at the top and the
// bottom left out); "" when they are all there and in their order.
std::string ColoursMissing(const QImage& aImage, const TColourCase& aCase, int aMinimum, int aMargin = 0) {
  const std::vector<TColourInk> ink = ColourInk(aImage, aMargin);
  static const char* const names[] = {"red", "blue", "green", "dark"};
  std::string missing;
  for (TInk k : aCase.Shown)
    if (ink[k].Count < aMinimum) missing += std::string(" no ") + names[k] + " (" + std::to_string(ink[k].Count) + ")";
  for (TInk k : aCase.Absent)
    if (ink[k].Count >= aMinimum) missing += std::string(" ") + names[k] + " (" + std::to_string(ink[k].Count) + ")";
  if (aCase.Upper != aCase.Lower && ink[aCase.Upper].MeanY >= ink[aCase.Lower].MeanY)
    missing += std::string(" ") + names[aCase.Upper] + " not above " + names[aCase.Lower];
  return missing;
}

// ---- the real Typara ----

// The rows of the zoom panel's captions at the top and the bottom, and a little more.
constexpr int kCaptionRows = 24;

const char* const kFontList = "FontViewFrame/fTreeView";
const char* const kGroups = "GroupsFrame1/vstTree";

class ColourGlyphsE2ETest : public ::testing::Test {
 protected:
  void Start() {
    fTypara = std::make_unique<TTyparaDriver>(TyparaDriverOptions());
    TTyparaDriver& t = *fTypara;
    ASSERT_EQ(t.Start(), "") << t.Describe();
    ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
    ASSERT_TRUE(t.DismissWelcome()) << t.Describe();
  }
  std::string Spoken(const std::string& aView, const std::string& aText) {
    if (const auto view = fTypara->State(aView))
      for (const TRowInfo& r : view->Rows())
        if (!r.Texts.empty() && r.Texts[0] == aText && !r.Spoken.empty()) return r.Spoken[0];
    return {};
  }
  bool Enabled(const std::string& aAction) {
    const auto action = fTypara->Action(aAction);
    return action && action->Enabled;
  }
  // The widget aName as the program grabs it.
  QImage Grab(const std::string& aName) {
    const fs::path png = vt::TestRoot() / ("grab-" + std::to_string(fGrabs++) + ".png");
    QImage image;
    if (fTypara->Grab(png, "", aName) == "") image.load(QString::fromStdString(png.string()));
    return image;
  }
  std::unique_ptr<TTyparaDriver> fTypara;
  int fGrabs = 0;
};

// A user adds the folder of the two fonts, selects each, shows the zoom panel and goes to "A" and
// "B" in the character grid, then turns the sample panel's OpenType mode on with the text "AB":
// both panels show the glyphs' colours where the colours lie, never the monochrome square alone.
TEST_F(ColourGlyphsE2ETest, TheZoomAndSamplePanelsShowTheColourGlyphs) {
  const fs::path folder = MakeColourFonts();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(Start());
  TTyparaDriver& t = *fTypara;
  ASSERT_EQ(t.AddFontFolder(folder), "") << t.Describe();
  // The service indexes both fonts (their names are complete): the folder counts two.
  const std::string name = folder.filename().string();
  ASSERT_TRUE(t.WaitUntil([&] { return Spoken(kGroups, name) == name + " (2)"; })) << Spoken(kGroups, name) << "\n"
                                                                                    << t.Describe();
  ASSERT_EQ(t.SelectRows(kGroups, {name}), "");
  ASSERT_TRUE(t.WaitUntil([&] { return t.Rows(kFontList).size() == 2; })) << t.Describe();
  ASSERT_EQ(t.Trigger("acViewZoomToggle"), "");
  for (const char* font : {"SVG Colour Test", "COLR Colour Test"}) {
    SCOPED_TRACE(font);
    ASSERT_EQ(t.SelectRows(kFontList, {font}), "");
    ASSERT_TRUE(t.WaitUntil([&] { return Enabled("acGoToCodepoint"); })) << t.Describe();
    ASSERT_EQ(t.Trigger("acGoToCodepoint"), "");
    for (const TColourCase& c : kCases) {
      if (std::string(c.Font) != font) continue;
      SCOPED_TRACE(c.Code);
      ASSERT_EQ(t.SetValue("CharacterGridFrame/edSearch", c.Code), "");
      ASSERT_EQ(t.Trigger("acSearchFind"), "");
      // The colours once the panel has read the font's colour glyphs.
      std::string missing = "not grabbed";
      EXPECT_TRUE(t.WaitUntil([&] {
        const QImage zoom = Grab("ZoomFrame/pbCharacterPreview");
        return !zoom.isNull() && (missing = ColoursMissing(zoom, c, 40, kCaptionRows)).empty();
      })) << missing << "\n" << t.Describe();
    }
  }

  // The sample panel's OpenType mode draws the run through the same colour glyphs.
  if (const auto shown = t.Action("acViewSampleToggle"); shown && !shown->Checked) {
    ASSERT_EQ(t.Trigger("acViewSampleToggle"), "");
  }
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto toggle = t.State("SampleFrame/btnOpenTypeToggle");
    return toggle && toggle->Enabled();
  })) << t.Describe();
  ASSERT_EQ(t.SetValue("SampleFrame/btnOpenTypeToggle", true), "");
  ASSERT_EQ(t.SetValue("SampleFrame/edPreviewText", "AB"), "");
  for (const char* font : {"SVG Colour Test", "COLR Colour Test"}) {
    SCOPED_TRACE(font);
    ASSERT_EQ(t.SelectRows(kFontList, {font}), "");
    const TColourCase both = SampleCase(std::string(font) == "COLR Colour Test");
    std::string missing = "not grabbed";
    EXPECT_TRUE(t.WaitUntil([&] {
      const QImage preview = Grab("SampleFrame/pbPreview");
      return !preview.isNull() && (missing = ColoursMissing(preview, both, 40)).empty();
    })) << missing << "\n" << t.Describe();
  }
}

}  // namespace
}  // namespace vm::apptest

// ---- the panels in this process, for their screenshots ----

namespace vm::typara {
namespace {

using namespace servicetest;
using app::TLoadedFontStatus;
using app::TSampleFrame;
using app::TZoomFrame;
using apptest::ColoursMissing;
using apptest::kCases;
using moduletest::TMainLoop;
namespace vt = vm::testing;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ColourGlyphPanelsE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fFolder = apptest::MakeColourFonts();
    ASSERT_FALSE(HasFailure());
    // A font without colour tables beside them.
    fPlain = vt::TestRoot() / "plain";
    fs::create_directories(fPlain);
    fs::copy_file(kDejaVu, fPlain / kDejaVu.filename(), fs::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({fFolder, fPlain}, 3));
    for (const char* file : {"SvgColour.ttf", "ColrColour.ttf"})
      ASSERT_GT(FontIdOf(file), 0) << file << " is not indexed: " << Sql("SELECT * FROM resources_error;");
  }
  // The font of aFile selected, the sample panel's font loaded and the zoom panel's colour glyphs
  // read: both containers have "A" (glyph 2) with COLR layers (aColr) or an SVG document.
  void Select(const std::string& aFile, bool aColr, TSampleFrame& aSample, TZoomFrame& aZoom) {
    const int32_t id = FontIdOf(aFile);
    fClient.Modules.fSelectedFontHandler->SetFontId(id);
    const auto kind = [aColr](const fe::TFontContainer* aFont) {
      if (!aFont || aFont->GlyphCount() < 4) return false;
      const fe::TGlyphContainer& a = aFont->Glyph(2);
      return aColr ? a.ColorGlyphs().Count() == 2 : !a.ColorSVGDocument().empty() && a.ColorGlyphs().Count() == 0;
    };
    ASSERT_TRUE(TMainLoop::RunUntil([&] {
      return aSample.LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded && kind(aSample.FontContainer()) &&
             kind(aZoom.ColourFontContainer()) && aZoom.DrawsInColour();
    })) << aFile << ": sample status " << static_cast<int>(aSample.LoadedFontStatus()) << ", zoom "
        << aZoom.DrawsInColour();
  }
  fs::path fFolder, fPlain;
};

// Each font's "A" and "B" in the zoom panel (at its size that fits) and "ABBA" in the sample
// panel; shot in both palettes (the SVG font's "A", the COLR font's "B" with its layer in the
// foreground colour): the glyphs' own colours stay, the background follows the palette.
TEST_F(ColourGlyphPanelsE2ETest, ScreenshotOfTheZoomAndSamplePanelsWithColourFonts) {
  Settings().WriteBool("samplepanel", "otlfmode", true);
  auto sample = std::make_unique<TSampleFrame>(&fClient.Modules);
  sample->resize(760, 300);
  sample->SetSampleTextSize(48);  // large enough to see each glyph's colours
  sample->show();
  auto zoom = std::make_unique<TZoomFrame>(&fClient.Modules);
  zoom->resize(400, 400);
  zoom->show();
  zoom->SetGlyphIndexAndCharMapping({-1, 0x41});
  const struct {
    const char* File;
    const char* Name;
    size_t FirstCase;
    bool Colr;
    int64_t Shot;  // the zoom panel's character in the screenshot
  } fonts[] = {{"SvgColour.ttf", "Svg", 0, false, 0x41}, {"ColrColour.ttf", "Colr", 2, true, 0x42}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.File);
    ASSERT_NO_FATAL_FAILURE(Select(f.File, f.Colr, *sample, *zoom));
    const fe::TFontContainer* font = sample->FontContainer();
    ASSERT_NE(font, nullptr);
    for (int32_t g = 0; g < font->GlyphCount(); ++g) {
      fe::TGlyphContainer& glyph = font->Glyph(g);
      const bool colour = g >= 2 && g <= (f.Colr ? 3 : 4);  // "A", "B" (and the SVG font's "C")
      EXPECT_EQ(glyph.HasColor(), colour) << g;
    }
    for (size_t i = f.FirstCase; i < f.FirstCase + 2; ++i) {
      const apptest::TColourCase& c = kCases[i];
      SCOPED_TRACE(c.Code);
      zoom->SetGlyphIndexAndCharMapping({-1, std::stoll(c.Code, nullptr, 16)});
      ASSERT_TRUE(zoom->DrawsInColour());
      const QImage shown = zoom->pbCharacterPreview->grab().toImage();
      const int ratio = static_cast<int>(shown.devicePixelRatio());
      EXPECT_EQ(ColoursMissing(shown, c, 400 * ratio * ratio, apptest::kCaptionRows * ratio), "");
    }
    // A character the font lacks is left to the system.
    zoom->SetGlyphIndexAndCharMapping({-1, 0x44});
    EXPECT_FALSE(zoom->DrawsInColour());
    zoom->SetGlyphIndexAndCharMapping({-1, f.Shot});
    sample->edPreviewText->setEditText("ABBA");
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return sample->PreviewOptions().Text == u"ABBA"; }));
    EXPECT_EQ(ColoursMissing(sample->PreviewImage(), apptest::SampleCase(f.Colr), 40), "");
    vt::ExpectScreenshots(sample.get(), std::string("SampleFrame") + f.Name + "Colour");
    vt::ExpectScreenshots(zoom.get(), std::string("ZoomFrame") + f.Name + "Colour");
  }
  // A font without colour tables: the zoom panel lets the system draw again, and does not parse it.
  fClient.Modules.fSelectedFontHandler->SetFontId(FontIdOf(kDejaVu.filename().string()));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return sample->LoadedFontStatus() == TLoadedFontStatus::lfsFontLoaded &&
                                               sample->FontContainer()->GlyphCount() > 1000; }));
  EXPECT_FALSE(zoom->DrawsInColour());
  EXPECT_FALSE(zoom->ColourFontLoading());
  EXPECT_EQ(zoom->ColourFontContainer(), nullptr);
}

// The SVG font's "C" reaches far beyond its outline's box and the font's line (y -300 to 1400
// units against 200 to 400 and -200 to 800): the zoom panel sizes and places it by its colour ink,
// so at the size it opens with and at a far larger chosen size the whole bar shows, clear of the
// panel's edges and of the captions.
TEST_F(ColourGlyphPanelsE2ETest, AColourGlyphBeyondItsOutlineFitsTheZoomPanel) {
  auto zoom = std::make_unique<TZoomFrame>(&fClient.Modules);
  zoom->resize(400, 400);
  zoom->show();
  zoom->SetGlyphIndexAndCharMapping({-1, 0x43});
  Settings().WriteBool("samplepanel", "otlfmode", true);
  auto sample = std::make_unique<TSampleFrame>(&fClient.Modules);
  ASSERT_NO_FATAL_FAILURE(Select("SvgColour.ttf", false, *sample, *zoom));
  zoom->SetZoomFGColor(Qt::black);
  zoom->SetZoomBGColor(Qt::white);
  const QRect area = app::PreviewGlyphArea(zoom->pbCharacterPreview->rect(), zoom->font(), zoom->pbCharacterPreview,
                                           zoom->GlyphIndexAndCharMapping(), {});
  for (const char* chosen : {"", "1024"}) {
    SCOPED_TRACE(chosen);
    if (*chosen) {
      zoom->cmbPreviewSize->setEditText(chosen);
      zoom->cmbPreviewSizeSelect();
    }
    const QImage shown = zoom->pbCharacterPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shown.devicePixelRatio();
    // The bar's blue pixels: their box lies inside the room the captions leave, and it is tall.
    QRect blue;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.blue() > 200 && c.red() < 60 && c.green() < 60) blue |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(blue.isEmpty());
    const QRect logical(QPoint(static_cast<int>(blue.left() / ratio), static_cast<int>(blue.top() / ratio)),
                        QPoint(static_cast<int>(blue.right() / ratio), static_cast<int>(blue.bottom() / ratio)));
    EXPECT_TRUE(area.contains(logical)) << "bar at " << logical.x() << "," << logical.y() << " " << logical.width() << "x"
                                        << logical.height() << ", room " << area.x() << "," << area.y() << " "
                                        << area.width() << "x" << area.height();
    // Sized by the bar, not by the line: the bar takes nearly all of the room's height at the
    // largest size, and at least half at the listed size it opens with (listed sizes at most double).
    EXPECT_GT(logical.height(), area.height() * (*chosen ? 0.9 : 0.45));
    // 1700 by 300 units: the bar keeps its proportions.
    EXPECT_NEAR(static_cast<double>(blue.height()) / blue.width(), 1700.0 / 300, 0.3);
  }
}

// A font whose SVG table is damaged (every byte 0xFF: an unknown version) is indexed by the
// service as before; the zoom panel's reading of its colour glyphs fails and the panel draws the
// character through the system, its outline square, instead of nothing.
TEST_F(ColourGlyphPanelsE2ETest, ADamagedSvgTableLeavesTheCharacterToTheSystem) {
  std::vector<uint8_t> bytes = vt::ReadWholeFileBytes(fFolder / "SvgColour.ttf");
  const size_t tables = static_cast<size_t>(bytes[4] << 8 | bytes[5]);
  bool damaged = false;
  for (size_t i = 0; i < tables; ++i) {
    const uint8_t* r = &bytes[12 + 16 * i];
    if (std::string(reinterpret_cast<const char*>(r), 4) != "SVG ") continue;
    const size_t offset = static_cast<size_t>(r[8]) << 24 | r[9] << 16 | r[10] << 8 | r[11];
    const size_t length = static_cast<size_t>(r[12]) << 24 | r[13] << 16 | r[14] << 8 | r[15];
    ASSERT_LE(offset + length, bytes.size());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(offset + length), 0xFF);
    damaged = true;
  }
  ASSERT_TRUE(damaged);
  const fs::path folder = vt::TestRoot() / "damaged";
  fs::create_directories(folder);
  vt::WriteWholeFile(folder / "SvgDamaged.ttf", bytes);
  ASSERT_NO_FATAL_FAILURE(RegisterFontFolders({folder}));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return FontIdOf("SvgDamaged.ttf") > 0; }, std::chrono::minutes(2)))
      << Sql("SELECT * FROM resources_error;");
  auto zoom = std::make_unique<TZoomFrame>(&fClient.Modules);
  zoom->resize(400, 400);
  zoom->show();
  zoom->SetZoomFGColor(Qt::black);
  zoom->SetZoomBGColor(Qt::white);
  zoom->SetGlyphIndexAndCharMapping({-1, 0x41});
  fClient.Modules.fSelectedFontHandler->SetFontId(FontIdOf("SvgDamaged.ttf"));
  // Once the selected font is ready and its reading has ended: no colour, the outline in black.
  int dark = 0;
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    const TFontSummary* s = fClient.Modules.fSelectedFontHandler->SelectedSummary();
    if (!s || s->FontId() != FontIdOf("SvgDamaged.ttf") || zoom->ColourFontLoading()) return false;
    const QImage shown = zoom->pbCharacterPreview->grab().toImage();
    const int ratio = static_cast<int>(shown.devicePixelRatio());
    dark = apptest::ColourInk(shown, apptest::kCaptionRows * ratio)[apptest::kDark].Count / (ratio * ratio);
    return dark > 2000;
  })) << dark << " dark pixels";
  EXPECT_FALSE(zoom->DrawsInColour());
}

// Debian's Noto Color Emoji holds its colours as CBDT bitmaps, which the system's text renderer
// draws in colour itself: the zoom panel leaves it to the system (the font is not parsed) and the
// emoji shows in its colours.
TEST_F(ColourGlyphPanelsE2ETest, BitmapEmojiAreDrawnByTheSystemInColour) {
  const fs::path emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  if (!fs::exists(emoji)) GTEST_SKIP() << emoji << " is not installed";
  const fs::path folder = vt::TestRoot() / "emoji";
  fs::create_directories(folder);
  fs::copy_file(emoji, folder / emoji.filename(), fs::copy_options::overwrite_existing);
  ASSERT_NO_FATAL_FAILURE(RegisterFontFolders({folder}));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return FontIdOf(emoji.filename().string()) > 0; }, std::chrono::minutes(2)))
      << Sql("SELECT * FROM resources_error;");
  auto zoom = std::make_unique<TZoomFrame>(&fClient.Modules);
  zoom->resize(400, 400);
  zoom->show();
  zoom->SetGlyphIndexAndCharMapping({-1, 0x1F600});  // a grinning face: yellow
  fClient.Modules.fSelectedFontHandler->SetFontId(FontIdOf(emoji.filename().string()));
  int yellow = 0;
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    const TFontSummary* s = fClient.Modules.fSelectedFontHandler->SelectedSummary();
    if (!s || s->FontId() != FontIdOf(emoji.filename().string())) return false;
    const QImage shown = zoom->pbCharacterPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    yellow = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 150 && c.blue() < 100) ++yellow;
      }
    return yellow > 1000;
  })) << yellow << " yellow pixels";
  EXPECT_FALSE(zoom->DrawsInColour());
  EXPECT_FALSE(zoom->ColourFontLoading());
  EXPECT_EQ(zoom->ColourFontContainer(), nullptr);
}

// Which font files the zoom panel parses for colour glyphs: those with an SVG table or COLR with
// CPAL; not the bitmap emoji of Debian, plain outline fonts, collections or damaged bytes.
TEST(FontFileColourTables, ColourTablesOfRealFonts) {
  const fs::path folder = apptest::MakeColourFonts();
  const struct {
    fs::path File;
    size_t Cut;  // bytes kept (0: all)
    bool Colour;
  } cases[] = {
      {folder / "SvgColour.ttf", 0, true},
      {folder / "ColrColour.ttf", 0, true},
      {folder / "ColrColour.ttf", 40, false},  // the directory cut short
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, false},
      {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, false},  // CBDT bitmaps: the system draws them
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, false},
  };
  for (const auto& c : cases) {
    if (!fs::exists(c.File)) continue;
    std::vector<uint8_t> bytes = vt::ReadWholeFileBytes(c.File);
    if (c.Cut) bytes.resize(std::min(bytes.size(), c.Cut));
    EXPECT_EQ(app::FontFileHasColourTables(bytes), c.Colour) << c.File << " cut to " << c.Cut;
  }
}

}  // namespace
}  // namespace vm::typara
