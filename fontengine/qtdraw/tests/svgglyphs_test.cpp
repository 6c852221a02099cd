// SVG colour glyphs through the container: a font with SVG documents made by fontTools
// (fixtures/svgcolour_font.py) is imported, each document lands in its glyph's SVG stream (the one
// stored gzip-compressed inflated, the id naming its glyph removed), and the glyphs drawn in SVG
// colour mode show the documents' colours where the documents put them, not the monochrome
// outline.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fontengine/import/opentypeimporter.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

class SvgColourGlyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = vt::SourcePath("fontengine/qtdraw/tests/fixtures/svgcolour_font.py");
    path = (vt::TestRoot() / "svgcolour.ttf").string();
    vt::RunCommand("/usr/bin/python3 " + vt::ShellQuote(script.string()) + " " + vt::ShellQuote(path));
    ASSERT_TRUE(fs::exists(path)) << "fontTools did not make the font";
    importer = std::make_unique<TOpenTypeImporter>(font);
    importer->ImportFromFile(path);
  }
  // The glyph's main layer at 0.2 pixels per unit, its origin at (20, 180), on white.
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
  std::string path;
  TFontContainer font;
  std::unique_ptr<TOpenTypeImporter> importer;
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
  struct TProbe {
    int32_t Glyph;
    int X, Y;
    QColor Expected;
  };
  // "A": red above y 200 units, blue below, across x 100 to 700; "B": a green disc around
  // (400, 350). Pixels: x = 20 + 0.2 units, y = 180 - 0.2 units.
  const TProbe probes[] = {{1, 100, 80, QColor(255, 0, 0)},   {1, 50, 50, QColor(255, 0, 0)},
                           {1, 100, 170, QColor(0, 0, 255)},  {1, 10, 100, Qt::white},
                           {1, 170, 100, Qt::white},          {1, 100, 30, Qt::white},
                           {2, 100, 110, QColor(0, 192, 0)},  {2, 100, 55, QColor(0, 192, 0)},
                           {2, 42, 52, Qt::white},            {2, 100, 185, Qt::white}};
  QImage images[3];
  for (int32_t g : {1, 2}) images[g] = Draw(g, gdmColorSVG);
  for (const TProbe& p : probes) {
    const QColor got = images[p.Glyph].pixelColor(p.X, p.Y);
    EXPECT_NEAR(got.red(), p.Expected.red(), 8) << "glyph " << p.Glyph << " at " << p.X << "," << p.Y;
    EXPECT_NEAR(got.green(), p.Expected.green(), 8) << "glyph " << p.Glyph << " at " << p.X << "," << p.Y;
    EXPECT_NEAR(got.blue(), p.Expected.blue(), 8) << "glyph " << p.Glyph << " at " << p.X << "," << p.Y;
  }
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

}  // namespace
}  // namespace vm::fe
