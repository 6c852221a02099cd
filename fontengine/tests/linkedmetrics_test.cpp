// A layer's metrics: their setters and change events, and the metric expressions that link a side to
// other glyphs, evaluated over real glyphs of DejaVu Sans imported for editing. The expected values
// are worked out by hand from the font's 'hmtx' advances and 'glyf' boxes (fontTools), listed here:
//
//   glyph   advance  xMin  xMax  yMin  yMax      glyph   advance  xMin  xMax  yMin  yMax
//   A       1401     16    1384  0     1493      L       1141     201   1130  0     1493
//   E       1294     201   1163  0     1493      T       1251     -6    1257  0     1493
//   H       1540     201   1339  0     1493      x       1212     59    1145  0     1120
//   I       604      201   403   0     1493      z       1075     88    987   0     1120
//   Aacute  1401: A at (0, 0) with use-my-metrics, Acute at (1212, 373) (its box -653..-272 x 1262..1526)
//
// The font is upright, so the side bearings along the slant are the plain ones; it has no 'vmtx',
// so the tests give the vertical metrics they use. Glyph order: A 36, E 40, I 44, L 47, Aacute 131.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/importedfont.h"
#include "fontengine/variations/fontvariationmetrics.h"

using namespace vm::fe;
namespace fixtures = vm::fe::testing;

namespace {

struct TDejaVu {
  std::unique_ptr<fixtures::TImportedFont> Imported = fixtures::ImportLayoutFont(fixtures::kDejaVuSans, false);
  TFontContainer& Font() { return *Imported->Font; }
  TGlyphContainer& Glyph(std::u16string_view aName) {
    TGlyphContainer* g = nullptr;
    if (!Font().GlyphByName(aName, g)) throw std::runtime_error("no glyph " + ToUtf8(std::u16string(aName)));
    return *g;
  }
  TOutlineMetrics& Metrics(std::u16string_view aName) { return Glyph(aName).Metrics(); }
  // One change of the font, closed with the dispatch (and the linked-metrics pass) of its end.
  template <class F>
  void Update(F aChange) {
    Font().BeginUpdate();
    aChange();
    Font().EndUpdate(true);
  }
};

double Side(const TOutlineMetrics& aMetrics, TExpressionDestination aSide) {
  switch (aSide) {
    case edLSB: return aMetrics.ValueLSBSlanted();
    case edRSB: return aMetrics.ValueRSBSlanted();
    case edAW: return aMetrics.ValueAW();
    case edTSB: return aMetrics.ValueTSB();
    case edBSB: return aMetrics.ValueBSB();
    case edAH: return aMetrics.ValueAH();
  }
  return 0;
}

const char* SideName(TExpressionDestination aSide) {
  static const char* const kNames[] = {"LSB", "RSB", "AW", "TSB", "BSB", "AH"};
  return kNames[aSide];
}

// One side governed by the layer's own expression, evaluated; the others are left as they are.
bool Evaluate(TOutlineMetrics& aMetrics, TExpressionDestination aSide, std::u16string_view aExpression) {
  aMetrics.SetExpression(aSide, aExpression);
  aMetrics.SetTarget(aSide, etLayer);
  aMetrics.UpdateLinkedMetrics();
  return aMetrics.ExpressionValid(aSide);
}

// A glyph's layers as they were when saved (their project record), to start each case of a table
// from the same glyph.
class TSavedLayers {
 public:
  explicit TSavedLayers(TGlyphContainer& aGlyph) : fGlyph(aGlyph) { aGlyph.Layers().SaveToStreamQS14(fRecord); }
  void Restore() const {
    TMemoryStream record(fRecord.Bytes());
    TGlyphLayers& layers = fGlyph.Layers();
    layers.LoadGlyphFromStreamQS14(record, TFontContainer::kGlyphBlockVersion);
    for (int32_t i = 0; i < layers.Count(); ++i) layers[i].Outline().InitCompositeConnections();
  }

 private:
  TGlyphContainer& fGlyph;
  TMemoryStream fRecord;
};

// Every change report of a layer's outline ("outline") and metrics ("metrics"), in order, passed on
// to the layer as before.
struct TChangeLog {
  std::vector<std::string> Events;
  explicit TChangeLog(TBaseGlyphLayer& aLayer) {
    auto outline = aLayer.Outline().OnChange;
    aLayer.Outline().OnChange = [this, outline] {
      Events.push_back("outline");
      outline();
    };
    auto metrics = aLayer.Metrics().OnChange();
    aLayer.Metrics().SetOnChange([this, metrics](const void* aSender) {
      Events.push_back("metrics");
      metrics(aSender);
    });
  }
  std::vector<std::string> Take() { return std::exchange(Events, {}); }
};

class TGlyphsChanged : public IFontContainerEventListener {
 public:
  std::vector<std::u16string> Changed;
  void BeginDispatch(TFontContainerEventManager*) override {}
  void EndDispatch(TFontContainerEventManager*) override {}
  void FontChanged(TFontContainerEventManager*, TFontChangeStates) override {}
  void GlyphsInserted(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphsChanged(TFontContainerEventManager*, const TGlyphListRef& aGlyphs) override {
    for (const TGlyphContainer* g : aGlyphs) Changed.push_back(g->Name);
  }
  void GlyphsDeleted(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphPropertiesChanged(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphOutlineSelectionChanged(TFontContainerEventManager*, const TGlyphListRef&) override {}
  void GlyphSyncSelection(TFontContainerEventManager*) override {}
  bool Has(std::u16string_view aName) const { return std::find(Changed.begin(), Changed.end(), aName) != Changed.end(); }
};

// ---- the values and setters ----

TEST(OutlineMetrics, SideBearingsAreMeasuredFromTheLayersBoxes) {
  TDejaVu f;
  struct Case {
    const char16_t* glyph;
    int32_t lsb, rsb, aw;
  };
  // Acute has no advance and lies left of its origin; its ink box is measured when first asked for.
  const Case cases[] = {{u"A", 16, 17, 1401}, {u"H", 201, 201, 1540}, {u"T", -6, -6, 1251}, {u"x", 59, 67, 1212},
                        {u"Acute", -653, 272, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(std::u16string(c.glyph)));
    const TOutlineMetrics& m = f.Metrics(c.glyph);
    EXPECT_EQ(m.IntValueLSB(), c.lsb);
    EXPECT_EQ(m.IntValueRSB(), c.rsb);
    EXPECT_EQ(m.IntValueLSBSlanted(), c.lsb);
    EXPECT_EQ(m.IntValueRSBSlanted(), c.rsb);
    EXPECT_EQ(m.IntValueHmxtLSB(), c.lsb);
    EXPECT_EQ(m.IntValueHmxtRSB(), c.rsb);
    EXPECT_EQ(m.IntValueAW(), c.aw);
    EXPECT_EQ(m.HorizontalOffset(), 0);
    EXPECT_EQ(m.PosLSB(), 0);
    EXPECT_EQ(m.PosRSB(), c.aw);
  }
  // The vertical box spans VerticalOffset - AdvanceHeight .. VerticalOffset.
  TOutlineMetrics& x = f.Metrics(u"x");
  x.InitVerticalMetricsOffset(-492, 2048);
  EXPECT_EQ(x.VerticalOffset(), 1556);
  EXPECT_EQ(x.IntValueTSB(), 1556 - 1120);
  EXPECT_EQ(x.IntValueBSB(), 492);
  EXPECT_EQ(x.IntValueHmxtTSB(), 436);
  EXPECT_EQ(x.IntValueHmxtBSB(), 492);
  EXPECT_EQ(x.PosTSB(), 1556);
  EXPECT_EQ(x.PosBSB(), -492);
  x.InitVerticalMetrics(100, 1500);  // the offset moves to give the TSB
  EXPECT_EQ(x.VerticalOffset(), 1220);
  EXPECT_EQ(x.ValueAH(), 1500);
  x.InitVerticalMetricsOrigin(0, 1000);
  EXPECT_EQ(x.VerticalOffset(), 1000);
  // Free metrics measure an empty box.
  TOutlineMetrics free;
  free.InitAW(300);
  EXPECT_EQ(free.ValueLSB(), 0);
  EXPECT_EQ(free.ValueRSB(), 300);
}

TEST(OutlineMetrics, SettersMoveTheOutlineAndKeepTheOtherSide) {
  TDejaVu f;
  TOutlineMetrics& x = f.Metrics(u"x");

  // LSB 100: the outline moves 41 to the right and the advance grows with it (RSB stays 67).
  x.SetLSBValueQS14(100);
  EXPECT_EQ(x.IntValueLSB(), 100);
  EXPECT_EQ(x.IntValueRSB(), 67);
  EXPECT_EQ(x.IntValueAW(), 1253);
  EXPECT_EQ(x.HorizontalOffset(), 0);
  EXPECT_EQ(f.Glyph(u"x").MainOutline().BoundingBoxInk().Left, 100);
  // RSB 20: only the advance changes.
  x.SetRSBValueQS14(20);
  EXPECT_EQ(x.IntValueAW(), 1186 + 20);
  EXPECT_EQ(x.IntValueLSB(), 100);
  // Both at once, from the ink box (width 1086).
  x.InitSB(10, 30);
  EXPECT_EQ(x.IntValueLSB(), 10);
  EXPECT_EQ(x.IntValueRSB(), 30);
  EXPECT_EQ(x.IntValueAW(), 1126);
  // InitMetrics moves to the LSB and sets the advance outright.
  x.InitMetrics(59, 1212, false);
  EXPECT_EQ(x.IntValueLSB(), 59);
  EXPECT_EQ(x.IntValueAW(), 1212);

  // TSB 400 keeps the BSB (offset 2000, height 2500: TSB 880, BSB 500); BSB 300 keeps the TSB.
  x.SetVerticalOffset(2000);
  x.InitAH(2500);
  x.SetTSBValueQS14(400);
  EXPECT_EQ(x.VerticalOffset(), 1520);
  EXPECT_EQ(x.IntValueTSB(), 400);
  EXPECT_EQ(x.IntValueBSB(), 500);
  x.SetBSBValueQS14(300);
  EXPECT_EQ(x.IntValueTSB(), 400);
  EXPECT_EQ(x.IntValueBSB(), 300);
  EXPECT_EQ(x.IntValueAH(), 1820);

  // Advances never go below 0; the vertical offset may.
  x.InitAW(-5);
  EXPECT_EQ(x.ValueAW(), 0);
  x.InitAH(-1);
  EXPECT_EQ(x.ValueAH(), 0);
  x.SetVerticalOffset(-40);
  EXPECT_EQ(x.VerticalOffset(), -40);

  // A variation delta set: the outline moves by the first delta, the others are added unclamped.
  x.InitAW(1212);
  const double left = f.Glyph(u"x").MainOutline().BoundingBoxInk().Left;
  x.VFInc(5, -2000, 3, 7);
  EXPECT_EQ(f.Glyph(u"x").MainOutline().BoundingBoxInk().Left, left + 5);
  EXPECT_EQ(x.ValueAW(), 1212 - 2000);
  EXPECT_EQ(x.VerticalOffset(), -37);
  EXPECT_EQ(x.ValueAH(), 7);
}

TEST(OutlineMetrics, AssignCopiesValuesTargetsAndExpressionsOnly) {
  TDejaVu f;
  TOutlineMetrics& h = f.Metrics(u"H");
  h.InitVerticalMetricsOffset(-492, 2048);
  h.SetExpression(edRSB, u"rsb(L)");
  h.SetTarget(edRSB, etLayer);
  h.SetExpression(edAW, u"nosuchglyph");
  h.SetTarget(edAW, etLayer);
  h.UpdateLinkedMetrics();  // AW fails
  ASSERT_FALSE(h.ExpressionValidAW());

  TOutlineMetrics& z = f.Metrics(u"z");
  z.InitMetricsQS13(12, 1075);
  z.InitHmtxMetrics(95, 1075);  // 7 past the point box
  TChangeLog log(f.Glyph(u"z").MainLayer());
  z.Assign(h);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(z.ValueAW(), h.ValueAW());
  EXPECT_EQ(z.VerticalOffset(), 1556);
  EXPECT_EQ(z.ValueAH(), 2048);
  EXPECT_EQ(z.TargetRSB(), etLayer);
  EXPECT_EQ(z.ExpressionRSB(), u"rsb(L)");
  EXPECT_EQ(z.ExpressionAW(), u"nosuchglyph");
  EXPECT_TRUE(z.ExpressionValidAW());  // its own flag
  EXPECT_EQ(z.LegacyQS13LSB(), 12);
  EXPECT_EQ(z.HorDiff(), 7);

  z.ClearExpressions();
  for (int32_t s = 0; s < 6; ++s) EXPECT_TRUE(z.Expression(static_cast<TExpressionDestination>(s)).empty());
  EXPECT_EQ(z.TargetRSB(), etLayer);  // the targets stay
  z.Clear();
  EXPECT_EQ(z.ValueAW(), 0);
  EXPECT_EQ(z.VerticalOffset(), 0);
  EXPECT_EQ(z.ValueAH(), 0);
}

TEST(OutlineMetrics, ComparisonsAndTheBaseTests) {
  TDejaVu f;
  EXPECT_TRUE(f.Metrics(u"A").EqualHorizontal(f.Metrics(u"V")));
  EXPECT_TRUE(f.Metrics(u"A").EqualHorizontalSlanted(f.Metrics(u"V")));
  EXPECT_FALSE(f.Metrics(u"A").EqualHorizontal(f.Metrics(u"H")));

  TGlyphContainer& aacute = f.Glyph(u"Aacute");
  TOutlineMetrics& m = aacute.Metrics();
  // As imported, the accented letter takes its side bearing and width from its base letter, whose
  // member carries the font's use-my-metrics flag.
  EXPECT_TRUE(m.UseBaseLeft());
  EXPECT_TRUE(m.UseBaseWidth());
  aacute.ClearExpressions();
  m.SetTargetLSB(etValue);
  m.SetTargetAW(etValue);
  EXPECT_FALSE(m.UseBaseLeft());
  // The glyph's expression counts through etGlyph, the own one through etLayer, none through etValue.
  aacute.SetExpression(edLSB, u"base()");
  EXPECT_FALSE(m.UseBaseLeft());
  m.SetTargetLSB(etGlyph);
  EXPECT_TRUE(m.UseBaseLeft());
  EXPECT_FALSE(m.UseBaseRight());
  m.SetExpressionAW(u" base() ");  // trimmed
  m.SetTargetAW(etLayer);
  EXPECT_TRUE(m.UseBaseWidth());
  EXPECT_TRUE(m.UseBaseRight());  // both others
  m.SetTargetLSB(etValue);
  EXPECT_FALSE(m.UseBaseRight());
  m.SetExpressionRSB(u"base()");
  m.SetTargetRSB(etLayer);
  EXPECT_TRUE(m.UseBaseRight());
}

// The composites that take their metrics from a member hold the same texts ("base()" for LSB and
// AW); each keeps what is written to it, whichever way, to itself, and a copy reads as its source.
TEST(OutlineMetrics, CompositesFollowingTheirMemberWriteTheirExpressionsAlone) {
  TDejaVu f;
  TGlyphContainer& aacute = f.Glyph(u"Aacute");
  TGlyphContainer& agrave = f.Glyph(u"Agrave");
  TGlyphContainer& eacute = f.Glyph(u"eacute");
  const std::vector<std::u16string> base{u"base()", u"", u"base()", u"", u"", u""};
  auto texts = [](const TGlyphContainer& aGlyph) { return std::vector<std::u16string>(aGlyph.Expressions.begin(), aGlyph.Expressions.end()); };
  ASSERT_EQ(texts(aacute), base);
  ASSERT_EQ(texts(agrave), base);
  ASSERT_EQ(texts(eacute), base);
  f.Update([&] {
    aacute.SetExpression(edRSB, u"rsb(A)");
    agrave.SetExpression(edLSB, u"");
    eacute.ClearExpressions();
  });
  EXPECT_EQ(texts(aacute), (std::vector<std::u16string>{u"base()", u"rsb(A)", u"base()", u"", u"", u""}));
  EXPECT_EQ(texts(agrave), (std::vector<std::u16string>{u"", u"", u"base()", u"", u"", u""}));
  EXPECT_FALSE(eacute.Expressions.Any());
  for (const char16_t* name : {u"Acircumflex", u"Adieresis", u"egrave"}) EXPECT_EQ(texts(f.Glyph(name)), base) << ToUtf8(name);
  f.Update([&] {
    eacute.SetBaseExpressions();
    eacute.SetExpression(edAH, u"100");
  });
  EXPECT_EQ(texts(eacute), (std::vector<std::u16string>{u"base()", u"", u"base()", u"", u"", u"100"}));
  EXPECT_EQ(texts(f.Glyph(u"egrave")), base);
  TGlyphContainer& egrave = f.Glyph(u"egrave");
  TGlyphContainer& copy = f.Glyph(u"B");
  f.Update([&] { copy.Assign(egrave); });
  EXPECT_EQ(copy.Expressions, egrave.Expressions);
  f.Update([&] { copy.SetExpression(edAW, u"600"); });
  EXPECT_EQ(texts(copy), (std::vector<std::u16string>{u"base()", u"", u"600", u"", u"", u""}));
  EXPECT_EQ(texts(egrave), base);
}

TEST(OutlineMetrics, FixLSBMovesOnlyPastHalfAUnitAndTakesTheCompositesAlong) {
  TDejaVu f;
  TOutlineMetrics& a = f.Metrics(u"A");
  const TCompositeMember& member = *f.Glyph(u"Aacute").MainOutline().Elements().OutlineComponents()[0];
  ASSERT_EQ(member.Glyph(), &f.Glyph(u"A"));
  const double offset = member.offsetX;

  a.InitMetricsQS13(16.4, 1401);
  a.FixLSB();
  EXPECT_DOUBLE_EQ(a.ValueLSB(), 16);
  EXPECT_DOUBLE_EQ(member.offsetX, offset);

  a.InitMetricsQS13(16.6, 1401);
  a.FixLSB();
  EXPECT_NEAR(a.ValueLSB(), 16.6, 1e-9);
  EXPECT_NEAR(member.offsetX, offset - 0.6, 1e-9);  // Aacute keeps its A where it was

  // InitMetrics with propagation does the same for any difference.
  a.InitMetrics(20, 1401, true);
  EXPECT_NEAR(a.ValueLSB(), 20, 1e-9);
  EXPECT_NEAR(member.offsetX, offset - 4, 1e-9);
  a.InitMetrics(16, 1401, false);
  EXPECT_NEAR(member.offsetX, offset - 4, 1e-9);
}

TEST(OutlineMetrics, TheFontFixesTheLSBsOfAnOlderProject) {
  // Every glyph of an older project carries the LSB it stored; the font applies them all.
  TFontContainer font;
  TGlyphContainer& a = font.AddGlyph(u"a");
  TGlyphContainer& b = font.AddGlyph(u"b");
  fixtures::AddSquare(a.MainOutline(), 0, 100);
  fixtures::AddSquare(b.MainOutline(), 40, 100);
  TCompositeMember& member = b.MainOutline().Elements().AddComponent().Component();
  member.SetGlyph(&a);
  b.MainOutline().Changed();
  a.Metrics().InitMetricsQS13(30, 160);
  b.Metrics().InitMetricsQS13(0.3, 200);
  font.FixLSB();
  EXPECT_EQ(a.Metrics().IntValueLSB(), 30);
  EXPECT_EQ(member.offsetX, -30);  // b's copy of a stays where it was
  EXPECT_EQ(b.MainOutline().BoundingBoxInk().Left, 0);  // 0.3 from its left edge: left alone
  EXPECT_EQ(a.Metrics().IntValueAW(), 160);
}

// ---- change events ----

TEST(OutlineMetrics, EveryEffectiveChangeIsReportedAndMarksTheMasterLayer) {
  TDejaVu f;
  TGlyphLayerMaster& layer = f.Glyph(u"x").MainLayer();
  TOutlineMetrics& x = layer.Metrics();
  TChangeLog log(layer);
  using Events = std::vector<std::string>;
  const Events one{"metrics"};

  struct Step {
    const char* what;
    std::function<void()> change;
    bool reported;
  };
  const std::vector<Step> steps = {
      {"an advance", [&] { x.InitAW(1300); }, true},
      {"the same advance", [&] { x.InitAW(1300.00005); }, false},
      {"a negative advance", [&] { x.InitAW(-5); }, true},
      {"zero again", [&] { x.InitAW(-7); }, false},
      {"an advance height", [&] { x.InitAH(2048); }, true},
      {"the vertical offset", [&] { x.SetVerticalOffset(1556); }, true},
      {"the same vertical offset", [&] { x.SetVerticalOffset(1556); }, false},
      {"a target", [&] { x.SetTargetLSB(etLayer); }, true},
      {"the same target", [&] { x.SetTargetLSB(etLayer); }, false},
      {"a reset target, stored as a value", [&] { x.SetTargetLSB(etReset); }, true},
      {"an expression", [&] { x.SetExpressionLSB(u"  lsb(H) "); }, true},
      {"the same expression trimmed", [&] { x.SetExpressionLSB(u"lsb(H)"); }, false},
      {"the outline to the offset it has", [&] { x.MoveOutlineToOffset(0.00001); }, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    layer.SetStates({});
    s.change();
    EXPECT_EQ(log.Take(), s.reported ? one : Events{});
    EXPECT_EQ(layer.States().Contains(lsOutlineChanged), s.reported);
  }
  EXPECT_EQ(x.ValueAW(), 0);
  EXPECT_EQ(x.TargetLSB(), etValue);
  EXPECT_EQ(x.ExpressionLSB(), u"lsb(H)");

  // Setting the LSB: the outline moves (its own reports), then the metrics report the move, the
  // grown advance and the change itself, in this order.
  x.InitAW(1212);
  log.Take();
  layer.SetStates({});
  x.SetLSBValueQS14(100);
  const Events events = log.Take();
  ASSERT_GE(events.size(), 4u);
  const auto firstMetrics = std::find(events.begin(), events.end(), "metrics");
  EXPECT_TRUE(std::all_of(events.begin(), firstMetrics, [](const std::string& e) { return e == "outline"; }));
  EXPECT_EQ(Events(firstMetrics, events.end()), (Events{"metrics", "metrics", "metrics"}));
  EXPECT_TRUE(layer.States().Contains(lsOutlineChanged));

  // A generated layer reports nothing to its states.
  TGlyphLayerInterpolated generated(&f.Glyph(u"x").Layers(), fixtures::Tuple({}));
  generated.Metrics().InitAW(10);
  EXPECT_FALSE(generated.States().Contains(lsOutlineChanged));
}

TEST(OutlineMetrics, AMetricEditedInAnUpdateReportsTheGlyphChanged) {
  TDejaVu f;
  TGlyphsChanged listener;
  f.Font().AddListener(&listener);
  TGlyphContainer& z = f.Glyph(u"z");
  // z, and the composites that place it (they follow their members).
  const auto onlyZ = [&] {
    return std::all_of(listener.Changed.begin(), listener.Changed.end(), [&](const std::u16string& aName) {
      return aName == u"z" || f.Glyph(aName).MainOutline().UsesGlyph(z.Index());
    });
  };
  f.Update([&] { z.Metrics().InitAW(1100); });
  EXPECT_TRUE(listener.Has(u"z"));
  EXPECT_TRUE(onlyZ());
  listener.Changed.clear();
  f.Update([&] { z.Metrics().InitAW(1100); });  // no change, no report
  EXPECT_TRUE(listener.Changed.empty());
  f.Update([&] { z.Metrics().SetExpressionRSB(u"rsb(x)"); });
  EXPECT_TRUE(listener.Has(u"z"));
  EXPECT_TRUE(onlyZ());
  f.Font().RemoveListener(&listener);
}

TEST(OutlineMetrics, AnImportedFontReportsNoChangedGlyph) {
  // The metrics the importer gives the glyphs are part of loading them.
  TFontContainer font;
  TGlyphsChanged listener;
  font.AddListener(&listener);
  TOpenTypeImporter importer(font);
  importer.SetIsReadOnly(false);
  importer.SetFixGlyphNames(fgnNever);
  {
    const fixtures::TWarningSinkScope sink([](std::string_view) {});
    importer.ImportFromFile(fixtures::kDejaVuSans);
  }
  EXPECT_TRUE(listener.Changed.empty());
  EXPECT_EQ(font.Glyph(36).Metrics().IntValueAW(), 1401);
  for (int32_t i = 0; i < font.GlyphCount(); ++i)
    ASSERT_FALSE(font.Glyph(i).MainLayer().States().Contains(lsOutlineChanged)) << i;
  font.RemoveListener(&listener);
}

// ---- the expressions ----

TEST(LinkedMetrics, EveryFunctionOfTheVocabularyOnPlainGlyphs) {
  struct Case {
    TExpressionDestination side;
    const char16_t* expression;
    bool valid;
    double value;  // of the side after the update; when invalid, the side is unchanged
  };
  // The target is "x" (LSB 59, RSB 67, AW 1212) with the vertical box offset 2000, height 2500
  // (TSB 880, BSB 500); "z" has offset 1556 and height 2048 (TSB 436, BSB 492).
  const Case cases[] = {
      // A glyph's own metric, by its name alone, quoted, after "=", and as the function.
      {edLSB, u"H", true, 201},
      {edLSB, u"\"H\"", true, 201},
      {edLSB, u"=E", true, 201},
      {edLSB, u"lsb(T)", true, -6},
      {edRSB, u"L", true, 11},
      {edRSB, u"rsb(L)", true, 11},
      {edAW, u"H", true, 1540},
      {edAW, u"aw(I)", true, 604},
      {edTSB, u"z", true, 436},
      {edTSB, u"tsb(z)", true, 436},
      {edBSB, u"bsb(z)", true, 492},
      {edAH, u"ah(z)", true, 2048},
      // The other metrics of this very layer; its own side is refused, by any name.
      {edLSB, u"rsb()", true, 67},
      {edBSB, u"tsb()", true, 880},
      {edLSB, u"lsb()", false, 59},
      {edLSB, u"lsb(x)", false, 59},
      {edAW, u"aw()", false, 1212},
      // Box edges and extents of a glyph's ink box.
      {edLSB, u"bl(H)", true, 201},
      {edRSB, u"br(H) - 1300", true, 39},
      {edAW, u"bw(H)", true, 1138},
      {edLSB, u"bt(H) - 1400", true, 93},
      {edLSB, u"bb(H) + 5", true, 5},
      {edAW, u"bh(H)", true, 1493},
      {edTSB, u"bt(H) - bt(x)", true, 373},
      {edAH, u"bh(H) + 500", true, 1993},
      // Arithmetic, the built-ins and rounding (ties to even).
      {edLSB, u"(aw(H) - bw(I)) / 2", true, 669},
      {edAW, u"aw(H) * 2 / 3", true, 1027},
      {edLSB, u"max(lsb(A), lsb(H)) - 1", true, 200},
      {edLSB, u"min(rsb(T), 10)", true, -6},
      {edLSB, u"abs(lsb(T)) + 1", true, 7},
      {edLSB, u"-(lsb(A))*2 + 100", true, 68},
      {edLSB, u"round(rsb(A) / 2)", true, 8},
      {edLSB, u"rsb(A) / 2", true, 8},
      // A vertical box edge on one of the master's vertical metrics (typo ascender 1556, typo
      // descender -492; the test gives x-height 1100 and cap height 1493).
      {edTSB, u"snap(typoascender)", true, 436},
      {edBSB, u"snap(typodescender)", true, 492},
      {edBSB, u"snap(baseline)", true, 0},
      {edTSB, u"snap(origin)", true, -1120},
      {edTSB, u"snap(xheight)", true, -20},
      {edTSB, u"snap(capheight)", true, 373},
      {edLSB, u"snap(typoascender)", false, 59},
      {edTSB, u"snap(ascender)", false, 880},
      // The master named; a master, a glyph or a function the font does not have.
      {edLSB, u"lsb(H, Book)", true, 201},
      {edLSB, u"lsb(H, Bold)", false, 59},
      {edLSB, u"nosuchglyph", false, 59},
      {edLSB, u"Lsb(H)", false, 59},
      {edLSB, u"lsb(H, Book, x)", false, 59},
      // self() is this layer's value only once the glyph's components are placed.
      {edLSB, u"+=10", false, 59},
      // What the language refuses.
      {edLSB, u"(1+2", false, 59},
      {edLSB, u"5/0", false, 59},
      {edLSB, u"1a", false, 59},
      {edLSB, u"lsb(H", false, 59},
      {edLSB, u"H E", false, 59},
  };
  TDejaVu f;
  f.Font().FontMasters().DefaultMaster()->SetName(u"Book");
  f.Font().FontMasters().DefaultMaster()->Metrics().xHeight = 1100;
  f.Font().FontMasters().DefaultMaster()->Metrics().CapHeight = 1493;
  f.Metrics(u"z").InitVerticalMetricsOffset(-492, 2048);
  f.Metrics(u"x").InitVerticalMetricsOffset(-500, 2500);
  const TSavedLayers saved(f.Glyph(u"x"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SideName(c.side)) + " " + ToUtf8(std::u16string(c.expression)));
    saved.Restore();
    TOutlineMetrics& x = f.Metrics(u"x");
    ASSERT_EQ(x.IntValueTSB(), 880);
    EXPECT_EQ(Evaluate(x, c.side, c.expression), c.valid);
    EXPECT_NEAR(Side(x, c.side), c.value, 1e-9);
    // The other sides held where they had to.
    for (int32_t s = 0; s < 6; ++s) {
      const auto other = static_cast<TExpressionDestination>(s);
      if (other == c.side) continue;
      EXPECT_TRUE(x.ExpressionValid(other)) << SideName(other);
      const bool horizontal = c.side <= edAW;
      if (horizontal && other == edRSB && c.side == edLSB) {
        EXPECT_EQ(x.IntValueRSB(), 67);
      }
      if (horizontal && other == edLSB && c.side != edLSB) {
        EXPECT_EQ(x.IntValueLSB(), 59);
      }
      if (!horizontal && other == edBSB && c.side == edTSB) {
        EXPECT_EQ(x.IntValueBSB(), 500);
      }
      if (!horizontal && other == edTSB && c.side != edTSB) {
        EXPECT_EQ(x.IntValueTSB(), 880);
      }
    }
  }
}

TEST(LinkedMetrics, SelfIsTheCurrentValueOncePlaced) {
  TDejaVu f;
  TGlyphContainer& x = f.Glyph(u"x");
  x.DoStateChange({gsAutoAttachProcessed}, {});
  EXPECT_TRUE(Evaluate(x.Metrics(), edLSB, u"+=10"));
  EXPECT_EQ(x.Metrics().IntValueLSB(), 69);
  EXPECT_TRUE(Evaluate(x.Metrics(), edAW, u"-=12"));
  EXPECT_EQ(x.Metrics().IntValueAW(), 1222 - 12);
  EXPECT_FALSE(Evaluate(x.Metrics(), edRSB, u"self(x)"));  // self takes no parameters
}

TEST(LinkedMetrics, ComponentsGiveTheirGlyphsSidesRelativeToThemselves) {
  // A moves to LSB 100 and RSB 50 (its ink 100..1468, advance 1518), with vertical offset 1556 and
  // height 2048 (TSB 63, BSB 492). Aacute then moves its own outline to LSB 0: its A component and
  // ink span 0..1368, its Acute component 459..840 x 1635..1899, advance 1301.
  struct Case {
    const char16_t* glyph;
    TExpressionDestination side;
    const char16_t* expression;
    bool valid;
    double value;
  };
  const Case cases[] = {
      {u"Aacute", edLSB, u"base()", true, 100},
      {u"Aacute", edAW, u"base()", true, 1518},
      {u"Aacute", edRSB, u"base()", true, 50},
      {u"Aacute", edRSB, u"comp(A)", true, 50},
      {u"Aacute", edRSB, u"umm(A)", true, 50},
      {u"Aacute", edLSB, u"comp(Acute)", true, -653 + 0 - 459},
      {u"Aacute", edLSB, u"comp(V)", false, 0},
      {u"Aacute", edLSB, u"comp()", false, 0},
      {u"Aacute", edAH, u"base()", true, 2048},
      // The vertical origin of A over its component: TSB 63 - 1899 + 1493.
      {u"Aacute", edTSB, u"base()", true, 63 - 1899 + 1493},
      {u"Aacute", edBSB, u"base()", true, 492},
      // A glyph whose first element is no component has no base.
      {u"H", edLSB, u"base()", false, 201},
      // A mirrored A (x scale -1 at 1518: ink 50..1418, moved to LSB 0) takes A's RSB for its LSB.
      {u"Amirror", edLSB, u"base()", true, 50},
      {u"Amirror", edRSB, u"base()", true, 100},
  };
  TDejaVu f;
  f.Update([&] {
    TOutlineMetrics& a = f.Metrics(u"A");
    a.SetLSBValueQS14(100);
    a.SetRSBValueQS14(50);
    a.InitVerticalMetricsOffset(-492, 2048);
    TGlyphContainer& mirror = f.Font().AddGlyph(u"Amirror");
    TCompositeMember& m = mirror.MainOutline().Elements().AddComponent().Component();
    m.SetGlyph(&f.Glyph(u"A"));
    m.xScale = -1;
    m.offsetX = 1518;
    mirror.MainOutline().Changed();
    mirror.Metrics().InitAW(1468);
  });
  ASSERT_EQ(f.Metrics(u"A").IntValueAW(), 1518);
  ASSERT_EQ(f.Glyph(u"Aacute").MainOutline().BoundingBoxInk().Right, 1468);  // the pass measured it again
  const TSavedLayers savedAacute(f.Glyph(u"Aacute")), savedH(f.Glyph(u"H")), savedMirror(f.Glyph(u"Amirror"));
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(std::u16string(c.glyph)) + " " + SideName(c.side) + " " + ToUtf8(std::u16string(c.expression)));
    for (const TSavedLayers* saved : {&savedAacute, &savedH, &savedMirror}) saved->Restore();
    TOutlineMetrics& m = f.Metrics(c.glyph);
    if (c.glyph != std::u16string_view(u"H")) m.SetLSBValueQS14(0);
    m.SetVerticalOffset(300);
    m.InitAH(3000);
    const double before = Side(m, c.side);
    EXPECT_EQ(Evaluate(m, c.side, c.expression), c.valid);
    EXPECT_NEAR(Side(m, c.side), c.valid ? c.value : before, 1e-9);
  }
}

TEST(LinkedMetrics, OverDeterminedAdvancesAreInvalidAndClearInvalidExpressionsGivesThemUp) {
  TDejaVu f;
  TOutlineMetrics& x = f.Metrics(u"x");
  x.InitVerticalMetricsOffset(-500, 2500);
  f.Metrics(u"z").InitVerticalMetricsOffset(-492, 2048);
  const std::pair<TExpressionDestination, const char16_t*> expressions[] = {
      {edLSB, u"H"}, {edRSB, u"L"}, {edAW, u"aw(H)"}, {edTSB, u"z"}, {edBSB, u"bsb(z)"}, {edAH, u"ah(H)"}};
  for (const auto& [side, text] : expressions) {
    x.SetExpression(side, text);
    x.SetTarget(side, etLayer);
  }
  x.UpdateLinkedMetrics();
  EXPECT_TRUE(x.ExpressionValidLSB());
  EXPECT_TRUE(x.ExpressionValidRSB());
  EXPECT_FALSE(x.ExpressionValidAW());
  EXPECT_TRUE(x.ExpressionValidTSB());
  EXPECT_TRUE(x.ExpressionValidBSB());
  EXPECT_FALSE(x.ExpressionValidAH());
  // The sides that have their expressions hold; the advances follow from them.
  EXPECT_EQ(x.IntValueLSB(), 201);
  EXPECT_EQ(x.IntValueRSB(), 11);
  EXPECT_EQ(x.IntValueAW(), 201 + 1086 + 11);
  EXPECT_EQ(x.IntValueTSB(), 436);
  EXPECT_EQ(x.IntValueBSB(), 492);

  // An advance with only the RSB linked: the outline moves so that the RSB holds at the new width.
  TOutlineMetrics& e = f.Metrics(u"E");
  e.SetVerticalOffset(2000);
  e.InitAH(2500);
  for (const auto& [side, text] : {std::pair{edRSB, u"rsb(L)"}, std::pair{edAW, u"aw(H)"},
                                   std::pair{edBSB, u"bsb(z)"}, std::pair{edAH, u"ah(z)"}}) {
    e.SetExpression(side, text);
    e.SetTarget(side, etLayer);
  }
  e.UpdateLinkedMetrics();
  EXPECT_EQ(e.IntValueAW(), 1540);
  EXPECT_EQ(e.IntValueRSB(), 11);
  EXPECT_EQ(e.IntValueLSB(), 1540 - 11 - 962);
  EXPECT_EQ(e.IntValueAH(), 2048);
  EXPECT_EQ(e.IntValueBSB(), 492);
  EXPECT_EQ(e.VerticalOffset(), 2048 - 492);

  // An invalid side is given up (its value stands), the valid ones keep their expressions.
  x.SetExpression(edTSB, u"nosuchglyph");
  f.Glyph(u"x").Layers().ClearInvalidExpressions();
  EXPECT_EQ(x.TargetLSB(), etLayer);
  EXPECT_EQ(x.TargetRSB(), etLayer);
  EXPECT_EQ(x.TargetAW(), etValue);
  EXPECT_EQ(x.TargetTSB(), etValue);
  EXPECT_EQ(x.TargetBSB(), etLayer);
  EXPECT_EQ(x.TargetAH(), etValue);
  EXPECT_EQ(x.IntValueTSB(), 436);
  EXPECT_EQ(x.ExpressionTSB(), u"nosuchglyph");  // the text stays for the user
}

TEST(LinkedMetrics, AnotherMastersLayerIsAskedAtThatMaster) {
  TDejaVu f;
  TFontContainer& font = f.Font();
  TFontMaster& bold = fixtures::AddWeightMaster(font, 400, 400, 700);
  bold.SetName(u"Bold");
  // H's bold layer is its outline moved 50 to the right with an advance of 1700.
  TGlyphLayers& h = f.Glyph(u"H").Layers();
  TGlyphLayerMaster& hb = h.AddMaster(&bold);
  hb.Outline().Assign(h[0].Outline());
  hb.Outline().MoveOutline(50, 0);
  hb.Metrics().InitAW(1700);
  TGlyphLayers& x = f.Glyph(u"x").Layers();
  TGlyphLayerMaster& xb = x.AddMaster(&bold);
  xb.Outline().Assign(x[0].Outline());
  xb.Metrics().InitAW(1300);

  // A master's own side is refused only on the layer itself, not on its other masters.
  EXPECT_TRUE(Evaluate(x[0].Metrics(), edAW, u"aw(x, Bold)"));
  EXPECT_EQ(x[0].Metrics().IntValueAW(), 1300);
  // From the default layer, another master's values; from the bold layer, its own master's.
  EXPECT_TRUE(Evaluate(x[0].Metrics(), edLSB, u"lsb(H, Bold)"));
  EXPECT_EQ(x[0].Metrics().IntValueLSB(), 251);
  EXPECT_TRUE(Evaluate(xb.Metrics(), edAW, u"aw(H)"));
  EXPECT_EQ(xb.Metrics().IntValueAW(), 1700);
  EXPECT_TRUE(Evaluate(xb.Metrics(), edRSB, u"rsb(H)"));
  EXPECT_EQ(xb.Metrics().IntValueRSB(), 1700 - 1389);
  // A glyph without a bold layer is interpolated there (here: its only layer).
  EXPECT_TRUE(Evaluate(xb.Metrics(), edLSB, u"lsb(T)"));
  EXPECT_EQ(xb.Metrics().IntValueLSB(), -6);
}

// ---- through the glyph and the container ----

TEST(LinkedMetrics, AChainFollowsItsLastLinkInDependencyOrder) {
  // E (glyph 40) reads I (44), which reads L (47): the pass meets E first and brings I, and through
  // it L, up to date before it evaluates E.
  TDejaVu f;
  TGlyphsChanged listener;
  f.Font().AddListener(&listener);
  f.Update([&] {
    TOutlineMetrics& e = f.Metrics(u"E");
    e.SetExpressionLSB(u"lsb(I) + 10");
    e.SetTargetLSB(etLayer);
    // The glyph's own expression, followed through etGlyph.
    f.Glyph(u"I").SetExpression(edLSB, u"  lsb(L) + 10\n");
    f.Metrics(u"I").SetTargetLSB(etGlyph);
    f.Glyph(u"E").SetExpression(edAW, u"aw(I) * 2");
    f.Metrics(u"E").SetTargetAW(etGlyph);
  });
  EXPECT_EQ(f.Glyph(u"I").Expressions[edLSB], u"lsb(L) + 10");
  EXPECT_EQ(f.Metrics(u"I").IntValueLSB(), 211);
  EXPECT_EQ(f.Metrics(u"E").IntValueLSB(), 221);
  EXPECT_EQ(f.Metrics(u"E").IntValueAW(), 2 * (604 + 10));

  // Which glyph's metrics change when, once L has moved.
  std::vector<std::u16string> order;
  for (const char16_t* name : {u"E", u"I"}) {
    TOutlineMetrics& m = f.Metrics(name);
    auto chained = m.OnChange();
    m.SetOnChange([&order, name, chained](const void* aSender) {
      if (order.empty() || order.back() != name) order.push_back(name);
      chained(aSender);
    });
  }
  listener.Changed.clear();
  f.Update([&] { f.Metrics(u"L").SetLSBValueQS14(300); });
  EXPECT_EQ(f.Metrics(u"I").IntValueLSB(), 310);
  EXPECT_EQ(f.Metrics(u"E").IntValueLSB(), 320);
  EXPECT_EQ(f.Metrics(u"E").IntValueAW(), 2 * (604 + 109));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"I", u"E"}));
  for (const char16_t* name : {u"E", u"I", u"L"}) EXPECT_TRUE(listener.Has(name)) << ToUtf8(std::u16string(name));

  // With the pass switched off nothing follows; switching it on catches up.
  order.clear();
  f.Font().SetAutoUpdateLinkedMetrics(false);
  f.Update([&] { f.Metrics(u"L").SetLSBValueQS14(250); });
  EXPECT_EQ(f.Metrics(u"E").IntValueLSB(), 320);
  EXPECT_TRUE(order.empty());
  f.Font().SetAutoUpdateLinkedMetrics(true);
  EXPECT_EQ(f.Metrics(u"I").IntValueLSB(), 260);
  EXPECT_EQ(f.Metrics(u"E").IntValueLSB(), 270);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"I", u"E"}));
  f.Font().RemoveListener(&listener);
}

TEST(LinkedMetrics, UseMyMetricsCompositesFollowTheirBaseGlyph) {
  TDejaVu f;
  f.Update([&] { f.Font().SetUseMetricsExpressions(); });
  TGlyphContainer& aacute = f.Glyph(u"Aacute");
  EXPECT_EQ(aacute.Expressions[edLSB], u"base()");
  EXPECT_EQ(aacute.Expressions[edAW], u"base()");
  EXPECT_EQ(aacute.Metrics().TargetLSB(), etGlyph);
  EXPECT_EQ(aacute.Metrics().TargetAW(), etGlyph);
  EXPECT_TRUE(aacute.Metrics().UseBaseRight());
  // iacute's first member is its accent, which does not give the metrics.
  EXPECT_TRUE(f.Glyph(u"iacute").Expressions[edLSB].empty());

  // A widens by 100 and moves 30 to the right: the composites take its advance, and their LSB
  // follows their A component.
  f.Update([&] {
    f.Metrics(u"A").SetLSBValueQS14(46);
    f.Metrics(u"A").SetRSBValueQS14(87);
  });
  for (const char16_t* name : {u"Aacute", u"Agrave"}) {
    SCOPED_TRACE(ToUtf8(std::u16string(name)));
    const TOutlineMetrics& m = f.Metrics(name);
    EXPECT_EQ(m.IntValueAW(), 1501);
    EXPECT_EQ(m.IntValueLSB(), 46);
    EXPECT_EQ(m.IntValueRSB(), 87);
    EXPECT_TRUE(m.ExpressionValidLSB());
    EXPECT_TRUE(m.ExpressionValidAW());
  }

  // Use my metrics goes to the first component placed as it is whose glyph has the same advance.
  TGlyphContainer& iacute = f.Glyph(u"iacute");
  const auto& members = iacute.MainOutline().Elements().OutlineComponents();
  ASSERT_EQ(members.size(), 2u);
  members[0]->UseMetrics = true;  // the accent, moved by -227
  members[1]->UseMetrics = false;
  f.Font().UpdateUseMyMetrics();
  EXPECT_FALSE(members[0]->UseMetrics);
  EXPECT_TRUE(members[1]->UseMetrics);  // dotlessi, advance 569 as iacute's
  EXPECT_EQ(iacute.DefaultMetrics(), &iacute.MainLayer().Metrics());
  // A has grown with Aacute (both 1501 now): Aacute keeps it on its A.
  EXPECT_TRUE(aacute.MainOutline().Elements().OutlineComponents()[0]->UseMetrics);
  EXPECT_FALSE(aacute.MainOutline().Elements().OutlineComponents()[1]->UseMetrics);

  // ClearExpressions empties the glyph's expressions and marks its properties changed.
  f.Update([&] {
    aacute.ClearExpressions();
    EXPECT_TRUE(aacute.Has(gsPropertyChanged));
  });
  for (int32_t s = 0; s < 6; ++s) EXPECT_TRUE(aacute.Expressions[static_cast<size_t>(s)].empty());
}

TEST(LinkedMetrics, CyclesAndLongChainsEndTheirPass) {
  TDejaVu f;
  // E and I read each other: each evaluation uses the other's value as it stands.
  f.Update([&] {
    for (const auto& [glyph, text] : {std::pair{u"E", u"lsb(I) + 1"}, std::pair{u"I", u"lsb(E) + 1"}}) {
      f.Metrics(glyph).SetExpressionLSB(text);
      f.Metrics(glyph).SetTargetLSB(etLayer);
    }
  });
  EXPECT_EQ(f.Metrics(u"I").IntValueLSB(), 202);
  EXPECT_EQ(f.Metrics(u"E").IntValueLSB(), 203);

  // Each glyph of a long chain reads the next one; the last one is a number. Past the nesting limit
  // a link is invalid (its value stands) instead of running the stack out.
  const int32_t length = 3 * TOutlineMetrics::kMaxLinkDepth;
  std::vector<TGlyphContainer*> chain;
  f.Update([&] {
    for (int32_t i = 0; i < length; ++i) {
      TGlyphContainer& g = f.Font().AddGlyph(u"link" + ToU16(std::to_string(i)));
      fixtures::AddSquare(g.MainOutline(), 0, 100);
      g.Metrics().InitAW(100);
      chain.push_back(&g);
    }
    for (int32_t i = 0; i < length; ++i) {
      TOutlineMetrics& m = chain[static_cast<size_t>(i)]->Metrics();
      m.SetExpressionLSB(i + 1 < length ? u"lsb(link" + ToU16(std::to_string(i + 1)) + u") + 1" : u"5");
      m.SetTargetLSB(etLayer);
    }
  });
  std::vector<int32_t> invalid;
  for (int32_t i = 0; i < length; ++i)
    if (!chain[static_cast<size_t>(i)]->Metrics().ExpressionValidLSB()) invalid.push_back(i);
  // The pass starts at the first link and is cut kMaxLinkDepth further on; the next link not yet
  // evaluated starts again, and is cut as far on.
  const int32_t k = TOutlineMetrics::kMaxLinkDepth;
  EXPECT_EQ(invalid, (std::vector<int32_t>{k, 2 * k + 1}));
  // Before each cut the chain holds from the cut on; after the last one, from its end.
  EXPECT_EQ(chain[0]->Metrics().IntValueLSB(), k);
  EXPECT_EQ(chain.back()->Metrics().IntValueLSB(), 5);
  EXPECT_EQ(chain[static_cast<size_t>(2 * k + 2)]->Metrics().IntValueLSB(), 5 + length - 1 - (2 * k + 2));
}

}  // namespace
