// The outline issues of every glyph of DejaVuSans (all fifteen lists of each glyph's layer: crossing
// elements, duplicate knots, missing extremes, redundant points, small contours, directions,
// duplicate and scaled components) beside the same font's direction, duplicate-knot and
// redundant-point checks in Python with fontTools, round by round in the same run (one python3
// process for all rounds, fontengine/tests/fixtures/editormodel_bench_peer.py, which times its
// checks after decompiling the glyphs). Both sides start from decoded glyphs. After the runs it
// prints how many times faster the engine is (target 20).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/sfntfile.h"

namespace {

using namespace vm::fe;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TFontContainer& Font() {
  static std::unique_ptr<TFontContainer> font = [] {
    auto f = std::make_unique<TFontContainer>();
    const std::vector<uint8_t> file = testing::ReadFileBytes(kFont);
    const testing::SfntFace face = testing::ReadSfntFace(file);
    f->LoadTrueTypeOutlines(face.Table(file, "loca"), face.Table(file, "glyf"),
                            static_cast<int16_t>(testing::BE16(face.Table(file, "head"), 50)),
                            static_cast<int32_t>(testing::BE16(face.Table(file, "maxp"), 4)));
    return f;
  }();
  return *font;
}

std::unique_ptr<vm::bench::TPythonPeer>& Peer() {
  static std::unique_ptr<vm::bench::TPythonPeer> peer;
  return peer;
}

int64_t gFound = 0;

// The issues are worked out afresh each round: they are dropped before it, outside its time.
double OutlineIssues() {
  TFontContainer& font = Font();
  for (int32_t g = 0; g < font.GlyphCount(); ++g) font.Glyph(g).Layers()[0].Issues().Invalidate();
  return vm::bench::TimeMs([&] {
    gFound = 0;
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      TOutlineIssues& issues = font.Glyph(g).Layers()[0].Issues();
      gFound += issues.ContoursWrongDirection().Count() + issues.RedundantPoints().Count() +
                issues.DuplicateKnots().Count() + issues.IntersectingElements().Count();
    }
    benchmark::DoNotOptimize(gFound);
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison c;
  c.Label = "outline issues of every glyph of DejaVuSans (target 20)";
  c.EngineName = "engine";
  c.PeerName = "fontTools";
  c.Rounds = 5;
  c.Prepare = []() -> std::string {
    if (!std::filesystem::exists(kFont)) return "DejaVuSans is not installed";
    Font();
    Peer() = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/editormodel_bench_peer.py",
                                                      std::vector<std::string>{kFont});
    return Peer()->Error();
  };
  c.Engine = OutlineIssues;
  c.Peer = [] { return Peer()->Round("checks"); };
  c.Counters = [](benchmark::State& aState) {
    aState.counters["glyphs"] = Font().GlyphCount();
    aState.counters["fontTools_glyphs"] = Peer()->LastFigure(0);
    aState.counters["issues"] = static_cast<double>(gFound);
  };
  vm::bench::Compare("BM_OutlineIssuesOfEveryGlyph", std::move(c));
  return vm::bench::RunComparisons(argc, argv);
}
