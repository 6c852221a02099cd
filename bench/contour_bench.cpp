// The contour kernel over every glyph of DejaVu Sans beside fontTools' pens on the same outlines in
// the same run (fontengine/tests/fixtures/contour_bench_peer.py, one python3 process that also
// writes the outlines we read): ink box and length, inside tests on a 4 x 4 grid per glyph, and the
// crossing test of every contour pair of the first 500 glyphs. Each benchmark prints the peer's
// time divided by ours (ratio_vs_fontTools > 1: we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "fontengine/outlines/outlinecontours.h"

namespace {

namespace fs = std::filesystem;
using namespace vm::fe;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Data {
  std::vector<std::unique_ptr<TOutlineContours>> glyphs;
  std::map<std::string, double> peerMs;
};

Data& Load() {
  static Data data = [] {
    vm::benchpeer::TPeerOutlines run =
        vm::benchpeer::RunOutlinePeer("fontengine/tests/fixtures/contour_bench_peer.py", "'" + std::string(kFont) + "'");
    return Data{std::move(run.glyphs), std::move(run.figures)};
  }();
  return data;
}

void Report(benchmark::State& state, const char* peer, double oursMs) {
  const Data& d = Load();
  const auto it = d.peerMs.find(peer);
  if (it != d.peerMs.end() && oursMs > 0) {
    state.counters["fontTools_ms"] = it->second;
    state.counters["ratio_vs_fontTools"] = it->second / oursMs;
  }
  state.counters["glyphs"] = static_cast<double>(d.glyphs.size());
}

template <class F>
void Run(benchmark::State& state, const char* peer, F f) {
  if (Load().glyphs.empty()) {
    state.SkipWithError("no outlines (python3 with fontTools and DejaVu Sans needed)");
    return;
  }
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  Report(state, peer, n ? total / n : 0);
}

void BM_InkBoxAndLength(benchmark::State& state) {
  Run(state, "bounds_length", [] {
    for (const auto& g : Load().glyphs) {
      benchmark::DoNotOptimize(g->CalculateContourVisualBoundings());
      double length = 0;
      for (int32_t i = 0; i < g->Count(); ++i) length += (*g)[i]->CalcContourLength();
      benchmark::DoNotOptimize(length);
    }
  });
}
BENCHMARK(BM_InkBoxAndLength)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsideGrid(benchmark::State& state) {
  Run(state, "inside", [] {
    for (const auto& g : Load().glyphs) {
      if (g->Count() == 0) continue;
      const TDoubleRect b = g->CalculateContourVisualBoundings();
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const TCoordinatePoint p{b.Left + (i + 0.5) * b.GetWidth() / 4, b.Top + (j + 0.5) * b.GetHeight() / 4};
          bool inside = false;
          for (int32_t c = 0; c < g->Count(); ++c) inside ^= (*g)[c]->PointInContourInternally(p, 0);
          benchmark::DoNotOptimize(inside);
        }
    }
  });
}
BENCHMARK(BM_InsideGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContourPairCrossings(benchmark::State& state) {
  Run(state, "intersections", [] {
    const auto& glyphs = Load().glyphs;
    for (size_t k = 0; k < glyphs.size() && k < 500; ++k) {
      const TOutlineContours& g = *glyphs[k];
      for (int32_t i = 0; i < g.Count(); ++i)
        for (int32_t j = i + 1; j < g.Count(); ++j) {
          TCoordinateList crossing, touching;
          benchmark::DoNotOptimize(g[i]->OverlapsWithContourInternally(*g[j], true, &crossing, &touching));
        }
    }
  });
}
BENCHMARK(BM_ContourPairCrossings)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vm::benchpeer::ProgramDir() = fs::absolute(fs::path(argv[0])).parent_path();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
