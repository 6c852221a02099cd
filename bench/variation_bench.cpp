// Debian's Inter variable font at 10 locations, beside fontTools' instancer making the same 10
// instances in the same run (one python3 process per kind,
// fontengine/tests/fixtures/variation_bench_peer.py, which times its own work after reading the
// file). Both sides start from the file's bytes in memory for every location, in two kinds:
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
// process. Prints the engine's time over Qt's (target at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <cstdlib>

#include "bench/outlinepeer.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/qtdraw/qtcanvas.h"
#include "bench/ratioreporter.h"
#include "fontengine/tests/gposvaluewalk.h"
#include "fontengine/tests/varfont.h"
#include "fontengine/variations/fontvariationmetrics.h"
#include "platform/testsupport/process.h"

namespace {

using namespace vm::fe;

const char* kFont = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
const std::vector<std::pair<std::string, std::vector<double>>> kLocations = {
    {"wght=100,slnt=0", {100, 0}},    {"wght=200,slnt=-1", {200, -1}},   {"wght=300,slnt=-2.5", {300, -2.5}},
    {"wght=400,slnt=-10", {400, -10}}, {"wght=450,slnt=-4", {450, -4}},   {"wght=500,slnt=0", {500, 0}},
    {"wght=600,slnt=-6", {600, -6}},   {"wght=700,slnt=-7.5", {700, -7.5}}, {"wght=800,slnt=-9", {800, -9}},
    {"wght=900,slnt=-10", {900, -10}}};

// fontTools' seconds for the same work, by kind ("" or "--whole"), read once.
std::map<std::string, double> gPeerSecondsByKind;
double PeerSeconds(const char* aKind, benchmark::State& aState) {
  std::map<std::string, double>& seconds = gPeerSecondsByKind;
  if (const auto it = seconds.find(aKind); it != seconds.end()) return it->second;
  std::string args;
  for (const auto& [text, user] : kLocations) args += " " + text;
  const std::string out = vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/variation_bench_peer.py").string()) +
      " " + aKind + " " + vm::testing::ShellQuote(kFont) + args);
  double locations = 0, glyphs = 0, s = 0;
  if (std::sscanf(out.c_str(), "%lf %lf %lf", &locations, &glyphs, &s) != 3) {
    aState.SkipWithError("fontTools did not run");
    return 0;
  }
  return seconds[aKind] = s;
}

void BM_GlyphInstancesAtTenLocations(benchmark::State& aState) {
  const std::vector<uint8_t> file = testing::ReadFileBytes(kFont);
  int64_t glyphs = 0;
  for (auto _ : aState) {
    glyphs = 0;
    for (const auto& [text, user] : kLocations) {
      const std::unique_ptr<testing::TVarTestFont> font = testing::LoadVarTestFont(file);
      const TVarTuple at = font->Normalize(user);
      TVarGlyphOutline instance;
      for (const auto& headers : font->Glyphs) {
        if (headers) headers->InterpolateFromDeltas(instance, at, false);
        benchmark::DoNotOptimize(instance.AdvanceWidth);
        ++glyphs;
      }
    }
  }
  aState.counters["glyph_instances"] = static_cast<double>(glyphs);
  aState.counters["fontTools_seconds"] = PeerSeconds("", aState);
}
BENCHMARK(BM_GlyphInstancesAtTenLocations)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WholeInstancesAtTenLocations(benchmark::State& aState) {
  const std::vector<uint8_t> file = testing::ReadFileBytes(kFont);
  int64_t values = 0;
  for (auto _ : aState) {
    values = 0;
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
        ++values;
      }
      const std::unique_ptr<TMetricsInstance> metrics = font.FontMasters().MetricsNeeded(location);
      benchmark::DoNotOptimize(metrics->Metrics().xHeight);
      TOpenTypeFeatureSet& set = dynamic_cast<TImportedLayout&>(font.FeatureSet()).FeatureSet;
      testing::ForEachGPOSEntry(set, [&](const TOTGPOSValue& aValue, const TGPOSValueLayers& aLayers) {
        if (aLayers.Count() == 0) return;
        benchmark::DoNotOptimize(ValueAtLayer(aValue, aLayers, &location).fXAdvance);
        ++values;
      });
      TGlyphAnchors& anchors = set.Anchors();
      for (int32_t c = 0; c < anchors.Count(); ++c)
        anchors.Items(c).VarAnchorSetList().ForEach([&](const TVarAnchorSet& aSet) {
          if (aSet.AnchorsLayers().Count() < 2) return;
          benchmark::DoNotOptimize(aSet.AnchorsLayers().InstanceNeededEx(&location));
          ++values;
        });
    }
  }
  aState.counters["values"] = static_cast<double>(values);
  aState.counters["fontTools_seconds"] = PeerSeconds("--whole", aState);
}
BENCHMARK(BM_WholeInstancesAtTenLocations)->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_DrawRunEngine(benchmark::State& aState) {
  TDrawnRun& r = DrawnRun();
  TOutlineDrawOptions o;
  o.FillBackground = true;
  o.BackgroundColor = 0xFFFFFFFF;
  o.DrawLine = false;
  TGlyphDrawColors colors;
  InitGlyphDrawColors(colors);
  int32_t drawn = 0;
  for (auto _ : aState) drawn = DrawGlyphRun(Target(), *r.Run, nullptr, r.Scale, o, colors);
  aState.counters["glyphs"] = drawn;
}
BENCHMARK(BM_DrawRunEngine)->Unit(benchmark::kMillisecond);

void BM_DrawRunQPainter(benchmark::State& aState) {
  TDrawnRun& r = DrawnRun();
  QRawFont font(QString::fromUtf8(kDrawFont), kPixels);
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes(r.Ids);
  run.setPositions(r.Positions);
  for (auto _ : aState) {
    QImage& image = Target();
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawGlyphRun(QPointF(0, 0), run);
  }
  aState.counters["glyphs"] = static_cast<double>(r.Ids.size());
}
BENCHMARK(BM_DrawRunQPainter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  std::printf("fontTools time / engine time (how many times faster):\n");
  const struct {
    const char* benchmark;
    const char* kind;
    const char* what;
  } ratios[] = {{"BM_GlyphInstancesAtTenLocations", "", "every glyph of Inter at 10 locations (target 10)"},
                {"BM_WholeInstancesAtTenLocations", "--whole", "a whole instance of Inter at 10 locations (target 10)"}};
  for (const auto& r : ratios) {
    const double ours = reporter.Time(r.benchmark);
    const auto theirs = gPeerSecondsByKind.find(r.kind);
    if (ours > 0 && theirs != gPeerSecondsByKind.end() && theirs->second > 0)
      std::printf("  %-56s %8.1f\n", r.what, theirs->second * 1000 / ours);
  }
  const double engine = reporter.Time("BM_DrawRunEngine"), qt = reporter.Time("BM_DrawRunQPainter");
  std::printf("engine time / QPainter time (how many times slower):\n");
  if (engine > 0 && qt > 0) std::printf("  %-56s %8.2f\n", "a 200-glyph run of DejaVu Sans at 32 px (target 2)", engine / qt);
  benchmark::Shutdown();
  return 0;
}
