// Overlap removal (the union of the contour combination engine) over every glyph of a variable
// TrueType font instance whose glyphs keep overlapping contours (Inter at wght 700), beside
// shapely's unary_union of the same outlines flattened, round by round in the same run
// (fontengine/tests/fixtures/overlap_bench_peer.py, one python3 process that also writes the
// outlines we read). Prints how many times faster the engine is, the glyphs it refused (coded
// errors or a spent budget) and the ratio of the two total areas.
#include <benchmark/benchmark.h>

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
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/booleans/contoursmsi.h"

namespace {

using namespace vm::fe;

const char* kFont = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

struct TFixture {
  vm::benchpeer::TScratchFile Outlines{"overlap-bench-outlines"};
  std::unique_ptr<vm::bench::TPythonPeer> Peer;
  std::vector<std::unique_ptr<TOutlineContours>> Glyphs;
  std::string Error;
};

TFixture& Fixture() {
  static TFixture f;
  if (f.Peer) return f;
  f.Peer = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/overlap_bench_peer.py",
                                                    std::vector<std::string>{kFont, "700", f.Outlines.String()});
  f.Error = f.Peer->Error();
  if (f.Error.empty()) f.Glyphs = vm::benchpeer::ReadPeerOutlines(f.Outlines.Path());
  if (f.Error.empty() && f.Glyphs.empty()) f.Error = "no outlines (python3 with fontTools and shapely, and fonts-inter-variable needed)";
  return f;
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

double gArea = 0;
int64_t gRefused = 0;

double OverlapRemoval() {
  return vm::bench::TimeMs([] {
    gRefused = 0;
    gArea = 0;
    for (const auto& g : Fixture().Glyphs) {
      if (g->Count() == 0) continue;
      TOutlineContours work;
      work.Assign(*g);
      TContourMSIManager m(bcQuadraticTTF, 0);
      try {
        if (!m.OverlapAdd(work, opUnion)) ++gRefused;
      } catch (const EContourCombine&) {
        ++gRefused;
      }
      double a = 0;
      for (int32_t i = 0; i < m.OutlineContours.Count(); ++i) a += SignedArea(*m.OutlineContours[i]);
      gArea += std::fabs(a);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison c;
  c.Label = "overlap removal of every glyph of Inter at wght 700";
  c.EngineName = "engine";
  c.PeerName = "shapely";
  c.Rounds = 5;
  c.Prepare = [] { return Fixture().Error; };
  c.Engine = OverlapRemoval;
  c.Peer = [] { return Fixture().Peer->Round("unary_union"); };
  c.Counters = [](benchmark::State& aState) {
    const double peerArea = Fixture().Peer->LastFigure(0);
    aState.counters["glyphs"] = static_cast<double>(Fixture().Glyphs.size());
    aState.counters["refused"] = static_cast<double>(gRefused);
    aState.counters["area_ratio"] = peerArea > 0 ? gArea / peerArea : 0;
  };
  vm::bench::Compare("BM_OverlapRemoval", std::move(c));
  return vm::bench::RunComparisons(argc, argv);
}
