// A glyph's layers in the exchange stream: copied between fonts by design-space location, with the
// outline, its decomposed form, the mask, the tag and the metrics taken as the flags select; and
// the layer transfer record of one location.
#include <gtest/gtest.h>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"

namespace vm::fe {
namespace {

TGlyphPropertyFlags Flags(std::initializer_list<TGlyphPropertyFlag> aFlags) {
  TGlyphPropertyFlags f;
  for (TGlyphPropertyFlag x : aFlags) f.Include(x);
  return f;
}

TMetricsPropertyFlags Sides(std::initializer_list<TMetricsPropertyFlag> aSides) {
  TMetricsPropertyFlags f;
  for (TMetricsPropertyFlag x : aSides) f.Include(x);
  return f;
}

// A font with a weight axis (400..900), masters at 400 and 900, a square glyph and a composite
// placing it twice at each master.
struct TExchangeFont {
  TFontContainer Font;
  TGlyphContainer* Square = nullptr;
  TGlyphContainer* Pair = nullptr;
  explicit TExchangeFont(bool aBold = true) {
    TVariationAxis& w = Font.VariationAxes().AddAxis("wght");
    w.minValue = 400, w.defaultValue = 400, w.maxValue = 900;
    Font.FontMasters().AddVariationAxis(0);
    Font.FontMasters()[0].RecalcCoordinates();
    if (aBold) {
      TFontMaster& bold = Font.FontMasters().AddMaster(testing::Tuple({1}));
      bold.RecalcCoordinates();
    }
    Square = &Font.AddGlyph(u"square");
    Pair = &Font.AddGlyph(u"pair");
    testing::AddSquare(Square->MainOutline(), 0, 100);
    Square->Metrics().InitAW(300);
    for (int32_t m = 0; m < Font.FontMasters().Count(); ++m) {
      TGlyphLayerMaster& layer = Pair->Layers().ForceMaster(&Font.FontMasters()[m], false);
      layer.Outline().AddGlyphMember(Square);
      layer.Outline().AddGlyphMember(Square);
      layer.Metrics().InitAW(500 + 100 * m);
      layer.Outline().MoveOutline(20, 0);  // left side bearing 20
    }
  }
};

std::vector<uint8_t> Exchange(TGlyphContainer& aGlyph) {
  TMemoryStream s;
  aGlyph.Layers().SaveToUniversalStream(s);
  return s.Bytes();
}

TEST(LayerExchange, LayersCopyByLocationWithTheFlagsSelection) {
  TExchangeFont source;
  const std::vector<uint8_t> bytes = Exchange(*source.Pair);

  // Into a font with the default master only: the bold master is added at its location.
  TExchangeFont target(false);
  TGlyphContainer& into = target.Font.AddGlyph(u"into");
  TGlyphLayerSelection& selection = into.MainLayer().Selection();
  selection.ElementSelection().AddSelection(0);
  selection.PointSelection().AddSelection(0, 1);
  selection.ContourSelection().AddSelection(0);
  TMemoryStream in(bytes);
  into.Layers().LoadFromUniversalStream(in, false, 1, Flags({gpOutline, gpMetrics}), Sides({mpLSB, mpAW}));
  // The read outline leaves nothing of the old one selected.
  EXPECT_EQ(selection.ElementSelection().Count(), 0);
  EXPECT_EQ(selection.PointSelection().Count(), 0);
  EXPECT_EQ(selection.ContourSelection().Count(), 0);
  ASSERT_EQ(target.Font.FontMasters().Count(), 2);
  ASSERT_EQ(into.Layers().Count(), 2);
  for (int32_t m = 0; m < 2; ++m) {
    TGlyphLayerMaster* layer = into.Layers().FindByMaster(&target.Font.FontMasters()[m]);
    ASSERT_NE(layer, nullptr) << m;
    EXPECT_EQ(layer->Outline().Elements().OutlineComponents().size(), 2u);
    EXPECT_EQ(layer->Outline().Elements().OutlineComponents()[0]->Glyph(), target.Square);  // by name
    EXPECT_DOUBLE_EQ(layer->Metrics().ValueAW(), 500 + 100 * m);
    // The left side bearing of 20 moves the outline; the advance box stays at 0.
    EXPECT_DOUBLE_EQ(layer->Metrics().HorizontalOffset(), 0);
    EXPECT_DOUBLE_EQ(layer->Outline().BoundingBoxInk().Left, 20);
  }

  // Decomposed: contours instead of components; a scale applies to outline and metrics.
  TGlyphContainer& flat = target.Font.AddGlyph(u"flat");
  TMemoryStream in2(bytes);
  flat.Layers().LoadFromUniversalStream(in2, false, 2, Flags({gpOutline, gpOutlineDecomposed, gpMetrics}), Sides({mpAW}));
  EXPECT_FALSE(flat.MainOutline().HasComposites());
  EXPECT_TRUE(flat.MainOutline().HasOutlines());
  EXPECT_DOUBLE_EQ(flat.MainOutline().BoundingBoxInk().Right - flat.MainOutline().BoundingBoxInk().Left, 200);
  EXPECT_DOUBLE_EQ(flat.Metrics().ValueAW(), 1000);

  // Without gpOutline no layer is made: only the existing default layer takes the metrics.
  TGlyphContainer& metricsOnly = target.Font.AddGlyph(u"metrics");
  TMemoryStream in3(bytes);
  metricsOnly.Layers().LoadFromUniversalStream(in3, true, 1, Flags({gpMetrics}), Sides({mpAW}));
  EXPECT_EQ(metricsOnly.Layers().Count(), 1);
  EXPECT_DOUBLE_EQ(metricsOnly.Metrics().ValueAW(), 500);
  EXPECT_FALSE(metricsOnly.MainOutline().HasOutlines());

  // With gpOutline a layer the stream lacks goes.
  TExchangeFont single(false);
  TGlyphContainer& one = single.Font.AddGlyph(u"one");
  const std::vector<uint8_t> oneLayer = Exchange(*single.Pair);
  TGlyphContainer& twoLayers = *source.Pair;
  TMemoryStream in4(oneLayer);
  twoLayers.Layers().LoadFromUniversalStream(in4, true, 1, Flags({gpOutline}), {});
  EXPECT_EQ(twoLayers.Layers().Count(), 1);
  (void)one;
}

TEST(LayerExchange, RoundTripInTheSameFontAndTheMetricSides) {
  TExchangeFont font;
  const std::vector<uint8_t> bytes = Exchange(*font.Pair);
  // A composite writes its decomposed outline; a simple glyph the same offset twice.
  TMemoryStream simple;
  font.Square->MainLayer().SaveToUniversalStream(simple);
  simple.SetPosition(4);
  EXPECT_EQ(ReadInteger(simple), ReadInteger(simple));
  TGlyphContainer& copy = font.Font.AddGlyph(u"copy");
  TMemoryStream in(bytes);
  copy.Layers().LoadFromUniversalStream(in, true, 1, Flags({gpOutline, gpMetrics, gpExpressions}),
                                        Sides({mpLSB, mpRSB, mpAW, mpTSB, mpBSB, mpAH}));
  EXPECT_EQ(Exchange(copy), bytes);

  // The sides alone (the stream's left side bearing 20, right 380): LSB moves the outline and
  // keeps the right side bearing, RSB keeps the left.
  const struct {
    TMetricsPropertyFlags sides;
    double left, advance;
  } cases[] = {
      {Sides({mpAW}), 0, 500}, {Sides({mpLSB}), 20, 320}, {Sides({mpRSB}), 0, 480}, {Sides({mpLSB, mpAW}), 20, 500},
      {Sides({mpLSB, mpRSB}), 20, 500},
  };
  for (const auto& c : cases) {
    TGlyphContainer& g = font.Font.AddGlyph(u"sides");
    testing::AddSquare(g.MainOutline(), 0, 100);
    g.Metrics().InitAW(300);
    TMemoryStream s(bytes);
    g.Layers().LoadFromUniversalStream(s, true, 1, Flags({gpMetrics}), c.sides);
    EXPECT_DOUBLE_EQ(g.Metrics().HorizontalOffset(), 0);
    EXPECT_DOUBLE_EQ(g.MainOutline().BoundingBoxInk().Left, c.left);
    EXPECT_DOUBLE_EQ(g.Metrics().ValueAW(), c.advance);
  }
}

TEST(LayerExchange, DamagedStreamsChangeNothingAndTheTransferRecord) {
  TExchangeFont source;
  const std::vector<uint8_t> bytes = Exchange(*source.Pair);
  int raised = 0;
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    TExchangeFont target(false);
    TGlyphContainer& g = target.Font.AddGlyph(u"g");
    TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    try {
      g.Layers().LoadFromUniversalStream(in, false, 1, Flags({gpOutline, gpMetrics}), Sides({mpAW}));
    } catch (const vm::Exception&) {
      ++raised;
      EXPECT_EQ(target.Font.FontMasters().Count(), 1) << cut;
      EXPECT_EQ(g.Layers().Count(), 1) << cut;
      EXPECT_FALSE(g.MainOutline().HasOutlines()) << cut;
    }
  }
  EXPECT_GT(raised, 0);

  // The layer transfer record of the bold master, into the default master of another glyph.
  TMemoryStream record;
  source.Pair->SaveInstanceToUniversalStream(record, source.Font.FontMasters()[1]);
  EXPECT_EQ(record.Position(), record.Size());
  TGlyphContainer& into = source.Font.AddGlyph(u"into");
  record.SetPosition(0);
  into.LoadInstanceFromUniversalStream(record, source.Font.FontMasters()[0], true, 1, Flags({gpOutline, gpMetrics}),
                                       Sides({mpAW}));
  EXPECT_EQ(into.MainOutline().Elements().OutlineComponents().size(), 2u);
  EXPECT_DOUBLE_EQ(into.Metrics().ValueAW(), 600);
}

}  // namespace
}  // namespace vm::fe
