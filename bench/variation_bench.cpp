// Debian's Inter variable font at 10 locations, beside fontTools' instancer making the same 10
// instances, round by round in the same run (one python3 process for both kinds,
// fontengine/tests/fixtures/variation_bench_peer.py, which reads the file once and times its own
// rounds). Both sides start from the file's bytes in memory for every location, in two kinds:
//   - glyph instances: decode the glyph outlines and the glyph variations, then instance every
//     glyph;
//   - whole instances: read the whole font (the engine imports it into a container, fontTools
//     parses it), then make everything of the static instance there: every glyph's outline and
//     metrics (the engine's layer instances through the cached glyph interpolators), the font-wide
//     metrics, every GPOS value and anchor (fontTools' instantiateVariableFont).
// After the runs it prints how many times faster the engine is for each kind (target 10).
//
// Also: a shaped run of 200 glyphs of DejaVu Sans at 32 pixels drawn by the engine into a QImage
// (the pooled image, the copies in and out), beside QPainter::drawGlyphRun drawing the same glyph
// ids at the same positions with a QRawFont of the same file onto the same image, in the same
// process, the two in turn. Prints the engine's time over Qt's (target at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <cstdlib>

#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "fontengine/tests/gposvaluewalk.h"
#include "fontengine/tests/varfont.h"
#include "fontengine/variations/fontvariationmetrics.h"

namespace {

using namespace vm::fe;

const char* kFont = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
const std::vector<std::pair<std::string, std::vector<double>>> kLocations = {
    {"wght=100,slnt=0", {100, 0}},    {"wght=200,slnt=-1", {200, -1}},   {"wght=300,slnt=-2.5", {300, -2.5}},
    {"wght=400,slnt=-10", {400, -10}}, {"wght=450,slnt=-4", {450, -4}},   {"wght=500,slnt=0", {500, 0}},
    {"wght=600,slnt=-6", {600, -6}},   {"wght=700,slnt=-7.5", {700, -7.5}}, {"wght=800,slnt=-9", {800, -9}},
    {"wght=900,slnt=-10", {900, -10}}};

const std::vector<uint8_t>& FileBytes() {
  static const std::vector<uint8_t> file = testing::ReadFileBytes(kFont);
  return file;
}

// fontTools at the same locations, started once for every round of both kinds.
vm::bench::TPythonPeer& Peer() {
  static vm::bench::TPythonPeer peer = [] {
    std::vector<std::string> args = {kFont};
    for (const auto& [text, user] : kLocations) args.push_back(text);
    return vm::bench::TPythonPeer("fontengine/tests/fixtures/variation_bench_peer.py", args);
  }();
  return peer;
}

int64_t gGlyphInstances = 0, gValues = 0;

// Every glyph instanced at every location, each from the file's bytes.
double GlyphInstances() {
  const std::vector<uint8_t>& file = FileBytes();
  return vm::bench::TimeMs([&] {
    gGlyphInstances = 0;
    for (const auto& [text, user] : kLocations) {
      const std::unique_ptr<testing::TVarTestFont> font = testing::LoadVarTestFont(file);
      const TVarTuple at = font->Normalize(user);
      TVarGlyphOutline instance;
      for (const auto& headers : font->Glyphs) {
        if (headers) headers->InterpolateFromDeltas(instance, at, false);
        benchmark::DoNotOptimize(instance.AdvanceWidth);
        ++gGlyphInstances;
      }
    }
  });
}

// The whole static instance at every location, each from the file's bytes.
double WholeInstances() {
  const std::vector<uint8_t>& file = FileBytes();
  return vm::bench::TimeMs([&] {
    gValues = 0;
    for (const auto& [text, user] : kLocations) {
      TFontContainer font;
      {
        TOpenTypeImporter importer(font);
        TMemoryStream stream{std::vector<uint8_t>(file)};
        importer.ImportFromStream(stream);
      }
      TVarTuple at;
      for (int32_t a = 0; a < font.VariationAxes().Count(); ++a)
        at.Add(F2Dot14ToDouble(DoubleToF2Dot14(font.VariationAxes()[a].UserToNormalized(user.at(static_cast<size_t>(a))))));
      const TLayerInterpolated location(at);
      for (int32_t g = 0; g < font.GlyphCount(); ++g) {
        const std::unique_ptr<TLayerInstance> instance = font.Glyph(g).Layers().InstanceNeededEx(location);
        benchmark::DoNotOptimize(instance->Layer().Metrics().ValueAW());
        ++gValues;
      }
      const std::unique_ptr<TMetricsInstance> metrics = font.FontMasters().MetricsNeeded(location);
      benchmark::DoNotOptimize(metrics->Metrics().xHeight);
      TOpenTypeFeatureSet& set = dynamic_cast<TImportedLayout&>(font.FeatureSet()).FeatureSet;
      testing::ForEachGPOSEntry(set, [&](const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
        if (aLayers.Count() == 0) return;
        benchmark::DoNotOptimize(ValueAtLayer(aValue, aLayers, &location).fXAdvance);
        ++gValues;
      });
      TGlyphAnchors& anchors = set.Anchors();
      for (int32_t c = 0; c < anchors.Count(); ++c)
        anchors.Items(c).VarAnchorSetList().ForEach([&](const TVarAnchorSet& aSet) {
          if (aSet.AnchorsLayers().Count() < 2) return;
          benchmark::DoNotOptimize(aSet.AnchorsLayers().InstanceNeededEx(&location));
          ++gValues;
        });
    }
  });
}

const char* kDrawFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kPixels = 32;

// The run both sides draw: 200 glyphs on one line, and its glyph ids and pixel positions.
struct TDrawnRun {
  TFontContainer Font;
  std::unique_ptr<TShapingFont> Shaping;
  std::unique_ptr<TGlyphRun> Run;
  double Scale = 1;
  QVector<quint32> Ids;
  QVector<QPointF> Positions;
  TDrawnRun() {
    TOpenTypeImporter(Font).ImportFromFile(kDrawFont);
    Shaping = std::make_unique<TShapingFont>(Font);
    Shaping->Metrics().UnitsPerEm = Font.GlobalMetrics().UnitsPerEm;
    Scale = kPixels / Font.GlobalMetrics().UnitsPerEm;
    std::u16string text;
    while (text.size() < 200) text += u"Hamburgefonstiv";
    text.resize(200);
    Run = std::make_unique<TGlyphRun>(*Shaping);
    Run->ClearAndInit(false);
    Run->AddString(text);
    Run->Prepare(0);
    Run->CalcPositions({0, 0, 100000, 100}, Scale, {4, 40}, true, false, wmHorizontalTB, Shaping->Metrics(), false, false);
    for (int32_t s = 0; s < Run->Count(); ++s)
      for (int32_t i = 0; i < Run->Items(s).Count(); ++i) {
        TGlyphPositioning& g = Run->Items(s).Items(i);
        Ids.push_back(static_cast<quint32>(g.Glyph()->GlyphIndex()));
        Positions.push_back(QPointF(g.GetGlyphDrawPos().X, g.GetGlyphDrawPos().Y));
      }
  }
};
TDrawnRun& DrawnRun() {
  static TDrawnRun run;
  return run;
}
// Wide enough for the whole line.
QImage& Target() {
  static QImage image(3600, 60, QImage::Format_ARGB32_Premultiplied);
  return image;
}

constexpr int kDrawsPerRound = 20;
int32_t gDrawn = 0;

double DrawRunEngine() {
  TDrawnRun& r = DrawnRun();
  TOutlineDrawOptions o;
  o.FillBackground = true;
  o.BackgroundColor = 0xFFFFFFFF;
  o.DrawLine = false;
  TGlyphDrawColors colors;
  InitGlyphDrawColors(colors);
  return vm::bench::TimeMs([&] {
    for (int k = 0; k < kDrawsPerRound; ++k) gDrawn = DrawGlyphRun(Target(), *r.Run, nullptr, r.Scale, o, colors);
  });
}

double DrawRunQPainter() {
  TDrawnRun& r = DrawnRun();
  static QRawFont font(QString::fromUtf8(kDrawFont), kPixels);
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes(r.Ids);
  run.setPositions(r.Positions);
  return vm::bench::TimeMs([&] {
    for (int k = 0; k < kDrawsPerRound; ++k) {
      QImage& image = Target();
      image.fill(Qt::white);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.drawGlyphRun(QPointF(0, 0), run);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);

  vm::bench::TComparison glyphs;
  glyphs.Label = "every glyph of Inter at 10 locations (target 10)";
  glyphs.PeerName = "fontTools";
  glyphs.Rounds = 5;
  glyphs.Prepare = [] { return Peer().Error(); };
  glyphs.Engine = GlyphInstances;
  glyphs.Peer = [] { return Peer().Round("glyphs"); };
  glyphs.Counters = [](benchmark::State& aState) {
    aState.counters["glyph_instances"] = static_cast<double>(gGlyphInstances);
    aState.counters["fontTools_glyphs"] = Peer().LastFigure(1);
  };
  vm::bench::Compare("BM_GlyphInstancesAtTenLocations", std::move(glyphs));

  vm::bench::TComparison whole;
  whole.Label = "a whole instance of Inter at 10 locations (target 10)";
  whole.PeerName = "fontTools";
  whole.Rounds = 3;
  whole.Prepare = [] { return Peer().Error(); };
  whole.Engine = WholeInstances;
  whole.Peer = [] { return Peer().Round("whole"); };
  whole.Counters = [](benchmark::State& aState) { aState.counters["values"] = static_cast<double>(gValues); };
  vm::bench::Compare("BM_WholeInstancesAtTenLocations", std::move(whole));

  vm::bench::TComparison draw;
  draw.Label = "a 200-glyph run of DejaVu Sans at 32 px (target at most 2)";
  draw.PeerName = "QPainter";
  draw.Kind = vm::bench::TRatioKind::EngineOverPeer;
  draw.Rounds = 15;
  draw.Engine = DrawRunEngine;
  draw.Peer = DrawRunQPainter;
  draw.Counters = [](benchmark::State& aState) { aState.counters["glyphs"] = gDrawn; };
  vm::bench::Compare("BM_DrawRun", std::move(draw));
  return vm::bench::RunComparisons(argc, argv);
}
