// Overlap removal (the union of the contour combination engine) over every glyph of a variable
// TrueType font instance whose glyphs keep overlapping contours (Inter at wght 700), beside
// shapely's unary_union of the same outlines flattened, in the same run
// (fontengine/tests/fixtures/overlap_bench_peer.py, one python3 process that also writes the
// outlines we read). Prints the peer's time divided by ours (ratio_vs_shapely > 1: we are faster),
// the glyphs the engine refused (coded errors or a spent budget) and both total areas.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "fontengine/booleans/contoursmsi.h"

namespace {

namespace fs = std::filesystem;
using namespace vm::fe;

const char* kFont = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

struct Data {
  std::vector<std::unique_ptr<TOutlineContours>> glyphs;
  std::map<std::string, double> peer;
};

Data& Load() {
  static Data data = [] {
    vm::benchpeer::TPeerOutlines run =
        vm::benchpeer::RunOutlinePeer("fontengine/tests/fixtures/overlap_bench_peer.py", "'" + std::string(kFont) + "' 700");
    return Data{std::move(run.glyphs), std::move(run.figures)};
  }();
  return data;
}

double SignedArea(const TContour& c) {
  std::vector<TCoordinatePoint> pts;
  c.ForEachSegment([&](const TContourSegment& s, bool&) {
    if (s.SegmentType == stQuadratic) {
      for (int k = 0; k < 8; ++k) pts.push_back(QuadraticPointAt(s.ToBezierRecQuadratic(), k / 8.0));
    } else if (s.SegmentType == stLine || s.SegmentType == stPoint) {
      pts.push_back(s.GetPoint1());
    }
  });
  double a = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto &u = pts[i], &v = pts[(i + 1) % pts.size()];
    a += u.X * v.Y - v.X * u.Y;
  }
  return a / 2;
}

void BM_OverlapRemoval(benchmark::State& state) {
  Data& d = Load();
  if (d.glyphs.empty() || d.peer.count("unary_union") == 0) {
    state.SkipWithError("no outlines (python3 with fontTools and shapely, and fonts-inter-variable needed)");
    return;
  }
  double total = 0, area = 0;
  int64_t n = 0, refused = 0;
  for (auto _ : state) {
    refused = 0;
    area = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& g : d.glyphs) {
      if (g->Count() == 0) continue;
      TOutlineContours work;
      work.Assign(*g);
      TContourMSIManager m(bcQuadraticTTF, 0);
      try {
        if (!m.OverlapAdd(work, opUnion)) ++refused;
      } catch (const EContourCombine&) {
        ++refused;
      }
      double a = 0;
      for (int32_t i = 0; i < m.OutlineContours.Count(); ++i) a += SignedArea(*m.OutlineContours[i]);
      area += std::fabs(a);
    }
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  const double ours = n ? total / n : 0;
  state.counters["glyphs"] = static_cast<double>(d.glyphs.size());
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["shapely_ms"] = d.peer["unary_union"];
  state.counters["ratio_vs_shapely"] = ours > 0 ? d.peer["unary_union"] / ours : 0;
  state.counters["area_ratio"] = d.peer["area"] > 0 ? area / d.peer["area"] : 0;
}
BENCHMARK(BM_OverlapRemoval)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vm::benchpeer::ProgramDir() = fs::absolute(fs::path(argv[0])).parent_path();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
