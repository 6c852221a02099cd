// Drawing on the Qt canvas: the bitmap pool's lending, trimming and reuse; the background, tag
// and metrics fills; stroke widths at small scales; the colours of a run's glyphs and its cut-off
// on an injected clock; drawing over or instead of the target's pixels; and a line of DejaVu
// Sans, and of the variable Inter at two locations, at 64 pixels against hb-view's rendering of the
// same text, size and location.
#include <gtest/gtest.h>

#include <QColor>
#include <QPicture>
#include <cmath>
#include <regex>

#include "fontengine/core/fontstreams.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "fontengine/qtdraw/tests/ink.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::fe {
namespace {

namespace vt = vm::testing;

std::unique_ptr<IRasterBitmap> NewBitmap(int32_t w, int32_t h) { return std::make_unique<TQtRasterBitmap>(w, h); }

TEST(BitmapPool, SeventeenBorrowersThenTheTrim) {
  TBitmapPool pool(NewBitmap);
  std::vector<IRasterBitmap*> lent;
  for (int i = 0; i < 17; ++i) lent.push_back(pool.LockBitmapBySize(20, 10));
  EXPECT_EQ(pool.Count(), 17);
  EXPECT_EQ(pool.Created(), 17);  // the seventeenth is new although the pool is full
  for (IRasterBitmap* b : lent) pool.UnlockBitmap(b);
  IRasterBitmap* again = pool.LockBitmapBySize(20, 10);
  EXPECT_EQ(pool.Count(), 15);  // trimmed to fewer than 16, then a match lent
  EXPECT_EQ(pool.Created(), 17);
  pool.UnlockBitmap(again);
}

TEST(BitmapPool, AlternatingSizesAllocateTwiceAndAFullPoolResizes) {
  TBitmapPool pool(NewBitmap);
  for (int i = 0; i < 10; ++i) {
    IRasterBitmap* b = pool.LockBitmapBySize(i % 2 ? 30 : 40, 12);
    EXPECT_EQ(b->Width(), i % 2 ? 30 : 40);
    pool.UnlockBitmap(b);
  }
  EXPECT_EQ(pool.Created(), 2);
  EXPECT_EQ(pool.Count(), 2);

  TBitmapPool full(NewBitmap);
  std::vector<IRasterBitmap*> lent;
  for (int i = 0; i < 16; ++i) lent.push_back(full.LockBitmapBySize(10 + i, 10));
  for (IRasterBitmap* b : lent) full.UnlockBitmap(b);
  IRasterBitmap* oldest = lent.front();
  IRasterBitmap* b = full.LockBitmapBySize(99, 7);
  EXPECT_EQ(b, oldest);  // the least recently used free bitmap serves the new size
  EXPECT_EQ(b->Width(), 99);
  EXPECT_EQ(b->Height(), 7);
  EXPECT_EQ(full.Created(), 16);
  TQtRasterBitmap stranger(5, 5);
  full.UnlockBitmap(&stranger);  // not the pool's: ignored
  full.UnlockBitmap(b);
  EXPECT_EQ(full.Count(), 16);
}

TEST(DirectDrawing, PenWidthsAtSmallScales) {
  const struct {
    float width;
    double scale;
    float expected;
  } cases[] = {{2, 0.1, 1}, {2, 0.2, 1.6f}, {2, 0.25, 2}, {2, 1, 2}, {0.5, 1, 1}, {10, 0.05, 2}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(EffectivePenWidth(c.width, c.scale), c.expected) << c.width << " at " << c.scale;
}

QRgb Pixel(TQtRasterBitmap& b, int x, int y) { return b.Image().pixel(x, y); }

TEST(DirectDrawing, BackgroundTagsAndMetrics) {
  TQtRasterBitmap b(100, 40);
  TOutlineDrawOptions o;
  o.FillBackground = true;
  o.BackgroundColor = 0xFFFFFFFF;
  o.IncludeLayerTag = true;
  o.LayerTagColor = 0xFF00FF00;  // only the layer's tag: the right half
  DrawBackgroundAndMetrics(b.Canvas(), o, {});
  EXPECT_EQ(Pixel(b, 10, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(b, 90, 20), 0xFF00FF00u);

  o.IncludeLayerTag = false;
  o.GlyphTagColor = 0xFF0000FF;
  DrawBackgroundAndMetrics(b.Canvas(), o, {});
  EXPECT_EQ(Pixel(b, 10, 20), 0xFF0000FFu);

  // Metrics without an advance: a 4 % tint of the line colour over a white background.
  o.GlyphTagColor = 0;
  o.ShowMetrics = true;
  o.LineColor = 0xFF000000;
  o.AdvanceWidth = 0;
  TOutlinePositionScaleTransformData t;
  t.Origin = {50, 30};
  DrawBackgroundAndMetrics(b.Canvas(), o, t);
  EXPECT_NEAR(qRed(Pixel(b, 80, 5)), 255 * 0.96, 2);
  // With an advance: both side areas shaded with the darkened background at 40 %, the inside not.
  o.AdvanceWidth = 200;
  t.Scale = 0.1;  // the advance ends at x = 70
  DrawBackgroundAndMetrics(b.Canvas(), o, t);
  EXPECT_NEAR(qRed(Pixel(b, 20, 5)), 255 - 30 * 0.4, 2);
  EXPECT_NEAR(qRed(Pixel(b, 90, 5)), 255 - 30 * 0.4, 2);
  EXPECT_EQ(Pixel(b, 60, 5), 0xFFFFFFFFu);
}

TEST(DirectDrawing, AnOutlineModeNotChosenIsRefused) {
  TQtRasterBitmap b(10, 10);
  TOutlineElements elements;
  TOutlineDrawOptions o;
  o.GlyphOutlineMode = gomNotInitialized;
  try {
    DrawOutlineElements(b.Canvas(), elements, o, {});
    FAIL() << "drawn";
  } catch (const FontException& e) {
    EXPECT_STREQ(e.what(), "Invalid GlyphOutlineMode");
  }
}

// Filled outlines without strokes, blue on a white background.
TOutlineDrawOptions BlueFillOnWhite() {
  TOutlineDrawOptions o;
  o.FillBackground = true;
  o.BackgroundColor = 0xFFFFFFFF;
  o.DrawLine = false;
  o.FillColor = 0xFF0000FF;
  return o;
}

TEST(DirectDrawing, TheMaskDrawsOnlyInMonochrome) {
  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph(u"a");
  TGlyphLayerNew& layer = g.MainLayer();
  TOutlineDrawOptions o = BlueFillOnWhite();
  TOutlinePositionScaleTransformData t;
  t.Origin = {0, 40};
  TQtRasterBitmap b(40, 40);
  b.Image().fill(0);
  // Without a mask nothing is drawn, not even the background.
  DrawMaskOnBitmap(b.Canvas(), layer, o, t);
  EXPECT_FALSE(layer.HasMask());
  EXPECT_EQ(Pixel(b, 30, 30), 0u);
  TOutlinePath& p = layer.Mask().Outline.Elements().AddPath(bcQuadraticTTF);
  for (auto [x, y] : {std::pair{0, 0}, {0, 20}, {20, 20}, {20, 0}}) p.Contour().AddNewPoint(x, y, true);
  p.Contour().SetClosed(true);
  DrawMaskOnBitmap(b.Canvas(), layer, o, t);
  EXPECT_EQ(Pixel(b, 10, 30), 0xFF0000FFu);  // the mask square, y up from the baseline at 40
  EXPECT_EQ(Pixel(b, 30, 10), 0xFFFFFFFFu);
  EXPECT_EQ(layer.Outline().Elements().Count(), 0);  // the outline itself is not the mask
  // In a colour mode the mask stays away.
  TQtRasterBitmap colour(40, 40);
  colour.Image().fill(0);
  o.GlyphDrawMode = gdmColorCOLR;
  DrawMaskOnBitmap(colour.Canvas(), layer, o, t);
  EXPECT_EQ(Pixel(colour, 10, 30), 0u);
}

// A glyph's colour layers draw bottom first, each in its palette colour; a layer may be the glyph's
// own outline.
TEST(DirectDrawing, EveryColourLayerDrawsInItsPaletteColourTheGlyphItselfToo) {
  TFontContainer font;
  font.InitPalette();
  font.Palettes()[0][0].SetColor(0xFFFF0000);
  font.Palettes()[0][1].SetColor(0xFF00FF00);
  TGlyphContainer& a = font.AddGlyph(u"a");
  TGlyphContainer& b = font.AddGlyph(u"b");
  auto square = [](TGlyphContainer& aGlyph, int32_t aLeft) {
    TOutlinePath& p = aGlyph.MainLayer().Outline().Elements().AddPath(bcQuadraticTTF);
    for (auto [x, y] : {std::pair{aLeft, 0}, {aLeft, 10}, {aLeft + 10, 10}, {aLeft + 10, 0}})
      p.Contour().AddNewPoint(x, y, true);
    p.Contour().SetClosed(true);
  };
  square(a, 0);
  square(b, 20);
  a.ColorGlyphs().Add(&a, 0);
  a.ColorGlyphs().Add(&b, 1);
  TOutlineDrawOptions o = BlueFillOnWhite();
  o.GlyphDrawMode = gdmColorCOLR;
  TOutlinePositionScaleTransformData t;
  t.Origin = {0, 40};
  TQtRasterBitmap bitmap(40, 40);
  bitmap.Image().fill(0);
  a.MainLayer().DrawOnBitmap(bitmap.Canvas(), o, t);
  EXPECT_EQ(Pixel(bitmap, 5, 35), 0xFFFF0000u);   // the glyph's own outline, entry 0
  EXPECT_EQ(Pixel(bitmap, 25, 35), 0xFF00FF00u);  // the layer glyph, entry 1
  EXPECT_EQ(Pixel(bitmap, 15, 20), 0xFFFFFFFFu);
}

// Three colour layers paint the background once, under the bottom layer, and the underline with
// the layers; a palette the font lacks draws nothing; without layers the background alone.
TEST(DirectDrawing, ColourLayersPaintTheBackgroundOnceAndTheUnderline) {
  TFontContainer font;
  font.InitPalette();
  TFontPalette& palette = font.Palettes()[0];
  palette[0].SetColor(0xFFFF0000);
  palette[1].SetColor(0xFF00FF00);
  TGlyphContainer& colour = font.AddGlyph(u"colour");
  TGlyphContainer& plain = font.AddGlyph(u"plain");
  auto square = [](TGlyphContainer& aGlyph, int32_t aLeft) {
    TOutlinePath& p = aGlyph.MainLayer().Outline().Elements().AddPath(bcQuadraticTTF);
    for (auto [x, y] : {std::pair{aLeft, 0}, {aLeft, 10}, {aLeft + 10, 10}, {aLeft + 10, 0}})
      p.Contour().AddNewPoint(x, y, true);
    p.Contour().SetClosed(true);
  };
  for (int32_t left : {0, 20, 40}) {
    TGlyphContainer& layer = font.AddGlyph(u"layer");
    square(layer, left);
    colour.ColorGlyphs().Add(&layer, left == 20 ? 1 : 0);
  }
  TOutlineDrawOptions o = BlueFillOnWhite();
  o.GlyphDrawMode = gdmColorCOLR;
  o.ShowUnderline = true;
  o.UnderlinePosition = -5;
  o.UnderlineThickness = 5;
  o.AdvanceWidth = 60;
  o.LineColor = 0xFF000000;
  TOutlinePositionScaleTransformData t;
  t.Origin = {0, 30};
  TQtRasterBitmap bitmap(60, 40);
  bitmap.Image().fill(0);
  colour.MainLayer().DrawOnBitmap(bitmap.Canvas(), o, t);
  EXPECT_EQ(Pixel(bitmap, 5, 25), 0xFFFF0000u);  // the bottom layer survives the later ones
  EXPECT_EQ(Pixel(bitmap, 25, 25), 0xFF00FF00u);
  EXPECT_EQ(Pixel(bitmap, 45, 25), 0xFFFF0000u);
  EXPECT_EQ(Pixel(bitmap, 15, 25), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(bitmap, 15, 37), 0xFF000000u);  // the underline, 5 to 10 units below the baseline

  const struct {
    const char* what;
    TGlyphContainer* glyph;
    int32_t paletteIndex;
    QRgb background;
  } cases[] = {
      {"a palette the font lacks", &colour, 1, 0u},
      {"a glyph without colour layers", &plain, 0, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    square(plain, 0);
    o.PaletteIndex = c.paletteIndex;
    TQtRasterBitmap b(60, 40);
    b.Image().fill(0);
    c.glyph->MainLayer().DrawOnBitmap(b.Canvas(), o, t);
    EXPECT_EQ(Pixel(b, 5, 25), c.background);
    EXPECT_EQ(Pixel(b, 15, 37), c.background);
  }
}

// The largest difference of one colour channel between two images inside aRect.
int MaxChannelDifference(const QImage& a, const QImage& b, const QRect& aRect) {
  int most = 0;
  for (int y = aRect.top(); y <= aRect.bottom(); ++y)
    for (int x = aRect.left(); x <= aRect.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift : {0, 8, 16, 24}) most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
    }
  return most;
}
// Every pixel outside aRect is aOutside.
bool OnlyOutside(const QImage& aImage, const QRect& aRect, QRgb aOutside) {
  for (int y = 0; y < aImage.height(); ++y)
    for (int x = 0; x < aImage.width(); ++x)
      if (!aRect.contains(x, y) && aImage.pixel(x, y) != aOutside) return false;
  return true;
}

TEST(DirectDrawing, ALayerOnAPainterIsTheLayerDrawnInPlaceCutToTheDestination) {
  TFontContainer font;
  TGlyphContainer& g = font.AddGlyph(u"a");
  TOutlinePath& p = g.MainOutline().Elements().AddPath(bcQuadraticTTF);
  for (auto [x, y] : {std::pair{20, 0}, {20, 60}, {80, 60}, {80, 0}}) p.Contour().AddNewPoint(x, y, true);
  p.Contour().SetClosed(true);
  TOutlinePositionScaleTransformData t;
  t.Origin = {100.5f, 120.25f};  // the square from x 120.5 to 180.5 runs past the destination's right edge
  const QRect destination(50, 40, 100, 100);
  const QRgb green = QColor(0, 200, 0).rgba();
  const struct {
    const char* name;
    bool fillBackground;
    bool printer;  // a device that cannot be read back
    int tolerance;
  } cases[] = {
      {"over what the image shows", false, false, 0},
      {"on its own background", true, false, 0},
      {"onto a device that cannot be read", false, true, 2},
      {"onto a device that cannot be read, on its own background", true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TOutlineDrawOptions o = BlueFillOnWhite();
    o.FillBackground = c.fillBackground;
    // The truth: the layer drawn into the whole image at the same origin.
    QImage truth(200, 200, QImage::Format_ARGB32_Premultiplied);
    truth.fill(green);
    DrawLayerOnBitmap(truth, g.MainLayer(), o, t);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(green);
    if (c.printer) {
      QPicture page;
      QPainter painter(&page);
      DrawLayerOnPainter(painter, destination, g.MainLayer(), o, t);
      painter.end();
      QPainter replay(&image);
      page.play(&replay);
    } else {
      QPainter painter(&image);
      DrawLayerOnPainter(painter, destination, g.MainLayer(), o, t);
    }
    EXPECT_LE(MaxChannelDifference(image, truth, destination), c.tolerance);
    EXPECT_TRUE(OnlyOutside(image, destination, green));
    EXPECT_EQ(image.pixel(140, 90), 0xFF0000FFu);  // the square inside the destination
    EXPECT_EQ(image.pixel(60, 90), c.fillBackground ? 0xFFFFFFFFu : green);
  }
  // An empty destination draws nothing.
  QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
  image.fill(green);
  QPainter painter(&image);
  DrawLayerOnPainter(painter, QRect(10, 10, 0, 20), g.MainLayer(), BlueFillOnWhite(), t);
  painter.end();
  EXPECT_TRUE(OnlyOutside(image, QRect(), green));
}

// A font of square glyphs: "a" to "z" 100 units wide, each a 60 by 60 square; a mark "m".
class SquareRun : public ::testing::Test {
 protected:
  void SetUp() override {
    font.GlobalMetrics().UnitsPerEm = 100;
    font.AddGlyph(u".notdef");
    for (char16_t c = u'a'; c <= u'z'; ++c) {
      TGlyphContainer& g = font.AddGlyph(std::u16string(1, c));
      TOutlinePath& p = g.MainOutline().Elements().AddPath(bcQuadraticTTF);
      for (auto [x, y] : {std::pair{20, 0}, {20, 60}, {80, 60}, {80, 0}}) p.Contour().AddNewPoint(x, y, true);
      p.Contour().SetClosed(true);
      g.MainLayer().Metrics().InitAW(100);
      font.AddCharacter(c, g.Index());
    }
    shaping = std::make_unique<TShapingFont>(font);
    shaping->Metrics().UnitsPerEm = 100;
  }
  // aText laid out on one line at one pixel per unit, the baseline at y = 100.
  std::unique_ptr<TGlyphRun> Run(std::u16string_view aText) {
    auto run = std::make_unique<TGlyphRun>(*shaping);
    run->ClearAndInit(false);
    run->AddString(aText);
    run->Prepare(0);
    run->CalcPositions({0, 0, 100000, 200}, 1, {0, 100}, true, false, wmHorizontalTB, shaping->Metrics(), false, false);
    return run;
  }
  TFontContainer font;
  std::unique_ptr<TShapingFont> shaping;
};

TEST_F(SquareRun, GlyphColoursAndHighlights) {
  auto run = Run(u"ab");
  TGlyphPositioning& a = run->Items(0).Items(0);
  TGlyphPositioning& b = run->Items(0).Items(1);
  const float y = a.GetGlyphDrawPos().Y - 30;
  TOutlineDrawOptions o = BlueFillOnWhite();
  TGlyphDrawColors colors;
  InitGlyphDrawColors(colors);
  TGlyphPositioningList highlighted{&b};
  QImage image(220, 200, QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(DrawGlyphRun(image, *run, &highlighted, 1, o, colors), 2);
  // The default colours keep the options' fill colour for every glyph, highlighted or not.
  EXPECT_EQ(image.pixel(a.GetGlyphDrawPos().X + 50, y), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(b.GetGlyphDrawPos().X + 50, y), 0xFF0000FFu);
  colors.KeepFillColor = false;
  DrawGlyphRun(image, *run, &highlighted, 1, o, colors);
  EXPECT_EQ(image.pixel(a.GetGlyphDrawPos().X + 50, y), 0xFF000000u);
  EXPECT_EQ(image.pixel(b.GetGlyphDrawPos().X + 50, y), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(a.GetGlyphDrawPos().X + 5, y), 0xFFFFFFFFu);  // the side bearing
}

TEST_F(SquareRun, TheTargetsPixelsStayUnlessTheBackgroundIsFilled) {
  auto run = Run(u"a");
  const TPointF at = run->Items(0).Items(0).GetGlyphDrawPos();
  TOutlineDrawOptions o;
  o.DrawLine = false;
  TGlyphDrawColors colors;
  InitGlyphDrawColors(colors);
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0, 200, 0));
  DrawGlyphRun(image, *run, nullptr, 1, o, colors);
  EXPECT_EQ(image.pixel(at.X + 5, at.Y - 30), QColor(0, 200, 0).rgba());
  EXPECT_EQ(image.pixel(at.X + 50, at.Y - 30), 0xFF000000u);
  o.FillBackground = true;
  o.BackgroundColor = 0xFFFFFFFF;
  DrawGlyphRun(image, *run, nullptr, 1, o, colors);
  EXPECT_EQ(image.pixel(at.X + 5, at.Y - 30), 0xFFFFFFFFu);

  QImage empty(0, 10, QImage::Format_ARGB32_Premultiplied);
  const int32_t pooled = BitmapPool().Count();
  EXPECT_EQ(DrawGlyphRun(empty, *run, nullptr, 1, o, colors), 0);
  EXPECT_EQ(BitmapPool().Count(), pooled);
}

TEST_F(SquareRun, KeptGlyphImagesFollowTheOutline) {
  auto run = Run(u"aa");
  const TPointF at = run->Items(0).Items(1).GetGlyphDrawPos();
  TOutlineDrawOptions o;
  o.FillBackground = true;
  o.BackgroundColor = 0xFFFFFFFF;
  o.DrawLine = false;
  TGlyphDrawColors colors;
  InitGlyphDrawColors(colors);
  QImage first(300, 200, QImage::Format_ARGB32_Premultiplied), again = first;
  ClearGlyphImageCache();
  DrawGlyphRun(first, *run, nullptr, 1, o, colors);
  EXPECT_EQ(GlyphImageCacheCount(), 1u);  // both glyphs from one kept image
  DrawGlyphRun(again, *run, nullptr, 1, o, colors);
  EXPECT_EQ(first, again);
  // The square grows to the left: a changed outline is drawn anew.
  TGlyphContainer* a = nullptr;
  ASSERT_TRUE(font.GlyphByName(u"a", a));
  TContour& c = a->MainOutline().Elements()[0].AsPath()->Contour();
  c[0]->Coordinate.X = c[1]->Coordinate.X = 0;
  a->MainOutline().Changed();
  DrawGlyphRun(again, *run, nullptr, 1, o, colors);
  EXPECT_EQ(again.pixel(at.X + 5, at.Y - 30), 0xFF000000u);
  EXPECT_EQ(first.pixel(at.X + 5, at.Y - 30), 0xFFFFFFFFu);
}

TEST_F(SquareRun, LongRunsAreCutOffAfterASecond) {
  auto run = Run(std::u16string(300, u'a'));
  TQtRasterBitmap b(400, 100);
  TOutlineDrawOptions o;
  TGlyphDrawColors colors;
  InitGlyphDrawColors(colors);
  uint64_t now = 5000;
  EXPECT_EQ(RenderGlyphRun(b, *run, nullptr, 0.01, o, colors, [&] { return now; }), 300);
  // More than a second has passed when the 201st glyph is done: the run stops right after it.
  int readings = 0;
  EXPECT_EQ(RenderGlyphRun(b, *run, nullptr, 0.01, o, colors, [&] { return readings++ == 0 ? now : now + 1001; }), 201);
  // Exactly a second is not more than a second.
  readings = 0;
  EXPECT_EQ(RenderGlyphRun(b, *run, nullptr, 0.01, o, colors, [&] { return readings++ == 0 ? now : now + 1000; }), 300);
}

// Each glyph drawn at the position HarfBuzz gives it, so that the drawing alone is compared: DejaVu
// Sans, and the variable Inter at its black master and at a location between masters, where each
// glyph is its layer instance there.
TEST(DirectDrawing, ALineInksAsHbView) {
  if (!vt::HaveHbView()) GTEST_SKIP() << "hb-view is not installed";
  struct TCase {
    const char* Path;
    std::vector<std::pair<std::string, double>> Location;  // user values by axis tag
  };
  const TCase cases[] = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {}},
                         {"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", {{"wght", 900}}},
                         {"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", {{"wght", 650}, {"slnt", -5}}}};
  for (const TCase& c : cases) {
    std::string variations;
    for (const auto& [tag, value] : c.Location)
      variations += (variations.empty() ? "" : ",") + tag + "=" + std::to_string(static_cast<int>(value));
    SCOPED_TRACE(std::string(c.Path) + " " + variations);
    const std::string options = "--features=-kern" + (variations.empty() ? "" : " --variations=" + variations);
    TFontContainer font;
    TOpenTypeImporter(font).ImportFromFile(c.Path);
    TVariationAxes& axes = font.VariationAxes();
    TVarTuple tuple;
    for (int32_t a = 0; a < axes.Count(); ++a) {
      double user = axes[a].defaultValue;
      for (const auto& [tag, value] : c.Location)
        if (tag == axes[a].AxisTag) user = value;
      tuple.Add(axes[a].UserToNormalized(user));
    }
    ASSERT_EQ(axes.Count(), static_cast<int32_t>(c.Location.empty() ? 0 : 2));
    const TLayerInterpolated location(tuple);
    const double scale = 64.0 / font.GlobalMetrics().UnitsPerEm;
    const std::string json = vt::RunCommand("hb-shape " + options + " --output-format=json --no-glyph-names " +
                                            vt::ShellQuote(c.Path) + " Hamburgefonstiv");
    const std::regex item("\"g\":(\\d+),\"cl\":\\d+,\"dx\":(-?\\d+),\"dy\":(-?\\d+),\"ax\":(-?\\d+)");
    QImage ours(760, 140, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    TQtRasterBitmap bitmap(ours);
    TOutlineDrawOptions o;
    o.DrawLine = false;
    // hb-view sets each glyph at its pen position rounded to a whole pixel; so does this drawing.
    double pen = 20;
    const double kBaseline = 100;
    int32_t glyphs = 0;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), item); it != std::sregex_iterator(); ++it, ++glyphs) {
      TOutlinePositionScaleTransformData t;
      t.Scale = scale;
      t.Origin = {static_cast<float>(std::round(pen + std::stoi((*it)[2]) * scale)),
                  static_cast<float>(std::round(kBaseline - std::stoi((*it)[3]) * scale))};
      TGlyphContainer& glyph = font.Glyph(std::stoi((*it)[1]));
      const std::unique_ptr<TLayerInstance> layer = glyph.Layers().InstanceNeededEx(location);
      // The advance hb-shape gives is the layer's own.
      EXPECT_NEAR(layer->Layer().Metrics().ValueAW(), std::stoi((*it)[4]), 1) << "glyph " << (*it)[1];
      layer->Layer().DrawOnBitmap(bitmap.Canvas(), o, t);
      pen += std::stoi((*it)[4]) * scale;
    }
    EXPECT_EQ(glyphs, 15);

    std::string error;
    const QImage theirs = vt::HbView(c.Path, "Hamburgefonstiv", 64, error, options);
    ASSERT_TRUE(error.empty()) << error;
    const vt::TInk a = vt::Ink(ours), b = vt::Ink(theirs);
    EXPECT_GE(vt::InkIoU(a, b), 0.97) << vt::InkSize(a) << " against " << vt::InkSize(b);
  }
}

TEST(DirectDrawing, TheStartUpProbeRuns) { ProbeDirectDrawing(); }

}  // namespace
}  // namespace vm::fe
