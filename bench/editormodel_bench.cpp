// The outline issues of every glyph of DejaVuSans (all fifteen lists of each glyph's layer: crossing
// elements, duplicate knots, missing extremes, redundant points, small contours, directions,
// duplicate and scaled components) beside the same font's direction, duplicate-knot and
// redundant-point checks in Python with fontTools in the same run (one python3 process for all
// rounds, fontengine/tests/fixtures/editormodel_bench_peer.py, which times its checks after
// decompiling the glyphs), run before the engine's rounds so that neither side's rounds follow the
// other's process. Both sides start from decoded glyphs. After the runs it prints how many times
// faster the engine is (target 20).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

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

constexpr int kRounds = 3;
double gPeerSeconds = 0;  // of one round
double gPeerGlyphs = 0;

bool RunPeer(double& aSeconds, double& aGlyphs) {
  const std::string out = vm::testing::RunCommand(
      "/usr/bin/python3 " +
      vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/editormodel_bench_peer.py").string()) +
      " " + vm::testing::ShellQuote(kFont) + " " + std::to_string(kRounds));
  return std::sscanf(out.c_str(), "%lf %lf", &aGlyphs, &aSeconds) == 2;
}

void BM_OutlineIssuesOfEveryGlyph(benchmark::State& aState) {
  if (!std::filesystem::exists(kFont)) {
    aState.SkipWithError("DejaVuSans is not installed");
    return;
  }
  TFontContainer& font = Font();
  if (!RunPeer(gPeerSeconds, gPeerGlyphs)) {
    aState.SkipWithError("fontTools did not run");
    return;
  }
  int64_t found = 0;
  for (auto _ : aState) {
    aState.PauseTiming();
    for (int32_t g = 0; g < font.GlyphCount(); ++g) font.Glyph(g).Layers()[0].Issues().Invalidate();
    aState.ResumeTiming();
    found = 0;
    for (int32_t g = 0; g < font.GlyphCount(); ++g) {
      TOutlineIssues& issues = font.Glyph(g).Layers()[0].Issues();
      found += issues.ContoursWrongDirection().Count() + issues.RedundantPoints().Count() +
               issues.DuplicateKnots().Count() + issues.IntersectingElements().Count();
    }
    benchmark::DoNotOptimize(found);
  }
  aState.counters["glyphs"] = font.GlyphCount();
  aState.counters["fontTools_glyphs"] = gPeerGlyphs;
  aState.counters["issues"] = static_cast<double>(found);
}
BENCHMARK(BM_OutlineIssuesOfEveryGlyph)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  return vm::bench::RunAndPrintRatio(argc, argv, vm::benchpeer::ProgramDir(), "BM_OutlineIssuesOfEveryGlyph",
                                     "fontTools time / engine time (how many times faster):",
                                     "outline issues of every glyph of DejaVuSans (target 20)",
                                     [] { return gPeerSeconds * 1000; });
}
