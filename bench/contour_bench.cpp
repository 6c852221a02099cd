// The contour kernel over every glyph of DejaVu Sans beside fontTools' pens on the same outlines,
// round by round in the same run (fontengine/tests/fixtures/contour_bench_peer.py, one python3
// process that also writes the outlines we read): ink box and length, inside tests on a 4 x 4 grid
// per glyph, and the crossing test of every contour pair of the first 500 glyphs. The ink boxes of
// the grid and the peer's segments are made before the rounds on both sides. After the runs it
// prints how many times faster the kernel is (target 2 for the ink box and length).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/outlines/outlinecontours.h"

namespace {

using namespace vm::fe;
using vm::bench::TimeMs;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TFixture {
  vm::benchpeer::TScratchFile Outlines{"contour-bench-outlines"};
  std::unique_ptr<vm::bench::TPythonPeer> Peer;
  std::vector<std::unique_ptr<TOutlineContours>> Glyphs;
  std::vector<TDoubleRect> Boxes;
  std::string Error;
};

TFixture& Fixture() {
  static TFixture f;
  if (f.Peer) return f;
  f.Peer = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/contour_bench_peer.py",
                                                    std::vector<std::string>{kFont, f.Outlines.String()});
  f.Error = f.Peer->Error();
  if (!f.Error.empty()) return f;
  f.Glyphs = vm::benchpeer::ReadPeerOutlines(f.Outlines.Path());
  if (f.Glyphs.empty() || static_cast<double>(f.Glyphs.size()) != f.Peer->ReadyFigure(0)) {
    f.Error = "no outlines (python3 with fontTools and DejaVu Sans needed)";
    return f;
  }
  for (const auto& g : f.Glyphs) f.Boxes.push_back(g->CalculateContourVisualBoundings());
  return f;
}

std::string Prepare() { return Fixture().Error; }

void GlyphCount(benchmark::State& aState) { aState.counters["glyphs"] = static_cast<double>(Fixture().Glyphs.size()); }

double InkBoxAndLength() {
  return TimeMs([] {
    for (const auto& g : Fixture().Glyphs) {
      benchmark::DoNotOptimize(g->CalculateContourVisualBoundings());
      double length = 0;
      for (int32_t i = 0; i < g->Count(); ++i) length += (*g)[i]->CalcContourLength();
      benchmark::DoNotOptimize(length);
    }
  });
}

double InsideGrid() {
  return TimeMs([] {
    const TFixture& f = Fixture();
    for (size_t k = 0; k < f.Glyphs.size(); ++k) {
      const TOutlineContours& g = *f.Glyphs[k];
      if (g.Count() == 0) continue;
      const TDoubleRect& b = f.Boxes[k];
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const TCoordinatePoint p{b.Left + (i + 0.5) * b.GetWidth() / 4, b.Top + (j + 0.5) * b.GetHeight() / 4};
          bool inside = false;
          for (int32_t c = 0; c < g.Count(); ++c) inside ^= g[c]->PointInContourInternally(p, 0);
          benchmark::DoNotOptimize(inside);
        }
    }
  });
}

double ContourPairCrossings() {
  return TimeMs([] {
    const auto& glyphs = Fixture().Glyphs;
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

void Register(const char* aName, const char* aLabel, const char* aPeerRound, double (*aEngine)(), int aRounds) {
  vm::bench::TComparison c;
  c.Label = aLabel;
  c.EngineName = "kernel";
  c.PeerName = "fontTools";
  c.Rounds = aRounds;
  c.Prepare = Prepare;
  c.Engine = aEngine;
  c.Peer = [aPeerRound] { return Fixture().Peer->Round(aPeerRound); };
  c.Counters = GlyphCount;
  vm::bench::Compare(aName, std::move(c));
}

}  // namespace

int main(int argc, char** argv) {
  Register("BM_InkBoxAndLength", "ink box and length of every glyph of DejaVu Sans (target 2)", "bounds_length",
           InkBoxAndLength, 9);
  // fontTools takes seconds a round here.
  Register("BM_InsideGrid", "inside tests on a 4 x 4 grid of every glyph", "inside", InsideGrid, 3);
  Register("BM_ContourPairCrossings", "crossings of every contour pair of the first 500 glyphs", "intersections",
           ContourPairCrossings, 9);
  return vm::bench::RunComparisons(argc, argv);
}
