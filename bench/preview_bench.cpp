// The OpenType preview's repaint: a 500-character paragraph in DejaVu Sans shaped with the default
// features, laid out into the paint box's lines and drawn from the font's outlines into an image of
// the box's size, as the sample panel does on every repaint; beside a small HarfBuzz and FreeType
// program in C (bench/preview_peer.c) shaping the same paragraph with the same font and features and
// rasterising its glyphs into a bitmap of the same size, round by round in the same run (target: at
// most 2 times the peer's time). The ratio is printed after the runs. A scrolling repaint, which
// draws the kept run again without shaping, and the shaping and layout alone are measured for
// information.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/preview/fontloader.h"
#include "app/preview/opentypepreview.h"
#include "bench/preview_peer.h"
#include "bench/ratioreporter.h"
#include "common/otspec/features.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/import/importedlayout.h"
#include "fontengine/shaping/glyphrun.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSizePoints = 20, kPixels = 27;  // 20 points at 96 dpi: 26.67 pixels
const QSize kArea(800, 400);

std::u16string Paragraph() {
  const std::u16string words = u"The quick brown fox jumps over the lazy dog while waving office affluent flags; ";
  std::u16string text;
  while (text.size() < 500) text += words;
  return text.substr(0, 500);
}

struct TFixture {
  bool Ok = false;
  std::unique_ptr<vm::fe::TFontContainer> Container;
  vm::TOpenTypeFeatureTagRecList Tags;
  std::u16string Text = Paragraph();
};

TFixture& Fixture() {
  static TFixture f = [] {
    TFixture t;
    if (!std::filesystem::exists(kFont)) return t;
    // The panel's own loader, waited for here.
    vm::app::TFontLoader loader;
    std::vector<uint8_t> bytes;
    {
      FILE* in = std::fopen(kFont, "rb");
      if (!in) return t;
      for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(in);
    }
    loader.InitStream(bytes.data(), bytes.size());
    loader.Start();
    while (!loader.Finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    t.Container = loader.TakeFontContainer();
    t.Tags.AddDefaultFeatures();
    t.Ok = t.Container != nullptr;
    return t;
  }();
  return f;
}

vm::app::TPreviewOptions Options(const TFixture& aFixture) {
  vm::app::TPreviewOptions options;
  options.Text = aFixture.Text;
  options.SizePoints = kSizePoints;
  options.Area = kArea;
  options.FeatureTags = &aFixture.Tags;
  return options;
}

constexpr int kRepaints = 10;  // a round of each side

// The panel's repaint after a change: the kept run dropped, the text shaped, laid out and drawn.
double OpenTypePreviewRepaint() {
  TFixture& f = Fixture();
  const vm::app::TPreviewOptions options = Options(f);
  static vm::app::TPreviewRenderer renderer;
  return vm::bench::TimeMs([&] {
    for (int i = 0; i < kRepaints; ++i) {
      renderer.Invalidate();
      vm::app::TPreviewGeometry geometry;
      const QImage& image = renderer.Render(*f.Container, options, 0, geometry);
      benchmark::DoNotOptimize(image.constBits());
    }
  });
}

// The panel's repaint while scrolling (for information; not the compared figure): the kept run
// moved by a line and drawn again.
void BM_OpenTypePreviewScrolledRepaint(benchmark::State& aState) {
  TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("DejaVu Sans is not installed");
  const vm::app::TPreviewOptions options = Options(f);
  vm::app::TPreviewRenderer renderer;
  int32_t scroll = 0;
  for (auto _ : aState) {
    scroll = scroll == 0 ? 31 : 0;
    vm::app::TPreviewGeometry geometry;
    const QImage& image = renderer.Render(*f.Container, options, scroll, geometry);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_OpenTypePreviewScrolledRepaint)->Unit(benchmark::kMillisecond);

// The shaping and layout part of the repaint alone.
void BM_OpenTypePreviewShapeAndLayOut(benchmark::State& aState) {
  TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("DejaVu Sans is not installed");
  const vm::app::TPreviewOptions options = Options(f);
  for (auto _ : aState) {
    vm::app::TPreviewGeometry geometry;
    vm::fe::TGlyphRun run(vm::app::PreviewLayout(*f.Container)->Font);
    vm::app::ShapeAndLayOut(run, *f.Container, options, geometry);
    benchmark::DoNotOptimize(geometry.LineCount);
  }
}
BENCHMARK(BM_OpenTypePreviewShapeAndLayOut)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  preview_peer* peer = nullptr;
  vm::bench::TComparison c;
  c.Label = "OpenType preview repaint, ten a round (target at most 2)";
  c.EngineName = "preview";
  c.PeerName = "HarfBuzz and FreeType";
  c.Kind = vm::bench::TRatioKind::EngineOverPeer;
  c.Prepare = [&peer]() -> std::string {
    if (!Fixture().Ok) return "DejaVu Sans is not installed";
    if (!peer) peer = preview_peer_open(kFont, kPixels, kArea.width(), kArea.height());
    return peer ? "" : "the peer could not open DejaVu Sans";
  };
  c.Engine = OpenTypePreviewRepaint;
  c.Peer = [&peer] {
    const TFixture& f = Fixture();
    return vm::bench::TimeMs([&] {
      for (int i = 0; i < kRepaints; ++i)
        benchmark::DoNotOptimize(preview_peer_repaint(peer, reinterpret_cast<const uint16_t*>(f.Text.data()),
                                                      static_cast<int>(f.Text.size()), 6, 31));
    });
  };
  vm::bench::Compare("BM_OpenTypePreviewRepaint", std::move(c));
  return vm::bench::RunComparisons(argc, argv, [&peer] {
    if (peer) preview_peer_close(peer);
  });
}
