// SVG colour glyphs through the container: a font with SVG documents made by fontTools
// (fixtures/svgcolour_font.py) is imported, each document lands in its glyph's SVG stream (the one
// stored gzip-compressed inflated, the id naming its glyph removed), and the glyphs drawn in SVG
// colour mode show the documents' colours where the documents put them, not the monochrome
// outline; a document shared by several glyphs draws, for each, only that glyph's element.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "fontengine/import/opentypeimporter.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// A fontTools-made SVG font (its script in fixtures/), imported; glyphs drawn at 0.2 pixels per
// unit, the origin at (20, 180), on white.
class SvgFontTest : public ::testing::Test {
 protected:
  void Load(const std::string& aScript, const std::string& aFile) {
    const fs::path script = vt::SourcePath("fontengine/qtdraw/tests/fixtures/" + aScript);
    path = (vt::TestRoot() / aFile).string();
    vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(script.string()) + " " + vt::ShellQuote(path));
    ASSERT_TRUE(fs::exists(path)) << "fontTools did not make the font";
    importer = std::make_unique<TOpenTypeImporter>(font);
    importer->ImportFromFile(path);
  }
  // The glyph's main layer.
  QImage Draw(int32_t aGlyph, TGlyphDrawMode aMode) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TOutlineDrawOptions o;
    o.GlyphDrawMode = aMode;
    o.DrawLine = false;
    TOutlinePositionScaleTransformData t;
    t.Origin = {20, 180};
    t.Scale = 0.2;
    DrawLayerOnBitmap(image, font.Glyph(aGlyph).MainLayer(), o, t);
    return image;
  }
  struct TProbe {
    int32_t Glyph;
    int X, Y;
    QColor Expected;
  };
  // Each probe's pixel of its glyph's drawing (images indexed by glyph) is the expected colour.
  static void ExpectProbes(const QImage* aImages, std::span<const TProbe> aProbes) {
    for (const TProbe& p : aProbes) {
      const QColor got = aImages[p.Glyph].pixelColor(p.X, p.Y);
      SCOPED_TRACE(::testing::Message() << "glyph " << p.Glyph << " at " << p.X << "," << p.Y);
      EXPECT_NEAR(got.red(), p.Expected.red(), 8);
      EXPECT_NEAR(got.green(), p.Expected.green(), 8);
      EXPECT_NEAR(got.blue(), p.Expected.blue(), 8);
    }
  }
  std::string path;
  TFontContainer font;
  std::unique_ptr<TOpenTypeImporter> importer;
};

class SvgColourGlyphs : public SvgFontTest {
 protected:
  void SetUp() override { Load("svgcolour_font.py", "svgcolour.ttf"); }
};

TEST_F(SvgColourGlyphs, TheDocumentsReachTheGlyphsSvgStreams) {
  ASSERT_EQ(font.GlyphCount(), 3);
  EXPECT_TRUE(font.Glyph(0).ColorSVGDocument().empty());
  for (int32_t g : {1, 2}) {
    const std::string doc(font.Glyph(g).ColorSVGDocument().begin(), font.Glyph(g).ColorSVGDocument().end());
    SCOPED_TRACE(doc);
    EXPECT_EQ(doc.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\">", 0), 0u);  // inflated, its id removed
    EXPECT_EQ(doc.find("glyph"), std::string::npos);
  }
}

TEST_F(SvgColourGlyphs, DrawnInSvgModeTheGlyphsShowTheirDocumentsColours) {
  // "A": red above y 200 units, blue below, across x 100 to 700; "B": a green disc around
  // (400, 350). Pixels: x = 20 + 0.2 units, y = 180 - 0.2 units.
  const TProbe probes[] = {{1, 100, 80, QColor(255, 0, 0)},   {1, 50, 50, QColor(255, 0, 0)},
                           {1, 100, 170, QColor(0, 0, 255)},  {1, 10, 100, Qt::white},
                           {1, 170, 100, Qt::white},          {1, 100, 30, Qt::white},
                           {2, 100, 110, QColor(0, 192, 0)},  {2, 100, 55, QColor(0, 192, 0)},
                           {2, 42, 52, Qt::white},            {2, 100, 185, Qt::white}};
  QImage images[3];
  for (int32_t g : {1, 2}) images[g] = Draw(g, gdmColorSVG);
  ExpectProbes(images, probes);
  // In monochrome the same glyph is its black square outline.
  const QImage plain = Draw(1, gdmMonochrome);
  EXPECT_EQ(plain.pixelColor(100, 80), QColor(Qt::black));
  EXPECT_EQ(plain.pixelColor(100, 170), QColor(Qt::black));
  // Both glyphs side by side, for a look.
  QImage both(400, 200, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&both);
  painter.drawImage(0, 0, images[1]);
  painter.drawImage(200, 0, images[2]);
  painter.end();
  const char* dir = std::getenv("VELMORA_SCREENSHOT_DIR");
  const fs::path out = dir && *dir ? fs::path(dir) / "SvgColourGlyphs@1x.png" : vt::TestRoot() / "SvgColourGlyphs@1x.png";
  EXPECT_TRUE(both.save(QString::fromStdString(out.string())));
}

// One document for glyphs 1 to 3 (fixtures/svgrange_font.py), each glyph holding its copy: a glyph
// draws only its own element, where the document puts it (the group's translate and the <use>'s
// place kept, nothing stretched), never its neighbours'.
class SvgRangeGlyphs : public SvgFontTest {
 protected:
  void SetUp() override { Load("svgrange_font.py", "svgrange.ttf"); }
};

TEST_F(SvgRangeGlyphs, EachGlyphDrawsOnlyItsOwnElementInItsOwnPlace) {
  ASSERT_EQ(font.GlyphCount(), 4);
  for (int32_t g : {1, 2, 3}) ASSERT_FALSE(font.Glyph(g).ColorSVGDocument().empty()) << g;
  const QColor red(255, 0, 0), green(0, 192, 0), blue(0, 0, 255), white(Qt::white);
  // Pixels: x = 20 + 0.2 units, y = 180 + 0.2 units (y down). The squares' centres: glyph1
  // (60, 60), glyph2 (120, 120), glyph3 (170, 170); each glyph shows its own colour there and
  // white at the others'.
  const TProbe probes[] = {
      {1, 60, 60, red},    {1, 120, 120, white}, {1, 170, 170, white},
      {2, 60, 60, white},  {2, 120, 120, green}, {2, 170, 170, white},
      {3, 60, 60, white},  {3, 120, 120, white}, {3, 170, 170, blue},
      // The squares' edges where the document puts them, not stretched: glyph1 100..300 x
      // -700..-500; glyph2 400..600 x -400..-200 (not at 0..200, its group's offset kept);
      // glyph3 650..850 x -150..50.
      {1, 42, 42, red},    {1, 78, 78, red},     {1, 82, 60, white},  {1, 60, 82, white},
      {2, 102, 102, green}, {2, 138, 138, green}, {2, 98, 120, white}, {2, 40, 120, white},
      {2, 120, 142, white}, {3, 152, 152, blue},  {3, 188, 188, blue}, {3, 148, 170, white},
      {3, 192, 170, white}};
  QImage images[4];
  for (int32_t g : {1, 2, 3}) images[g] = Draw(g, gdmColorSVG);
  ExpectProbes(images, probes);
}

}  // namespace
}  // namespace vm::fe
