// The sfnt table readers over every font under /usr/share/fonts (face 0 of each collection):
// every cmap read into its flat pairs, and every CFF table read with every glyph drawn, beside
// fontTools doing the same, round by round in the same run (one python3 process,
// fontengine/tests/fixtures/tables_bench_peer.py, which times its own rounds after reading the
// files). Both sides start from the files' bytes in memory. After the runs it prints how many times
// faster the readers are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/tables/cfftable.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tests/sfntfile.h"

namespace {

using namespace vm::fe;

struct TFace {
  std::string path;
  std::vector<uint8_t> cmap, cff;
};

const std::vector<TFace>& Faces() {
  static std::vector<TFace> faces = [] {
    std::vector<TFace> out;
    for (const std::string& path : vm::benchpeer::FontFilesUnderShare()) {
      const std::vector<uint8_t> file = testing::ReadFileBytes(path);
      const testing::SfntFace face = testing::ReadSfntFace(file);
      if (!face.ok) continue;
      out.push_back({path, face.Table(file, "cmap"), face.Table(file, "CFF ")});
    }
    return out;
  }();
  return faces;
}

struct TNullSink : ICFFOutlineSink {
  void AddContour(std::span<const TCFFPoint> aPoints) override { benchmark::DoNotOptimize(aPoints.size()); }
  void AddComponent(int32_t, int32_t, int32_t) override {}
};

vm::benchpeer::TListedPeer& Peer() {
  static vm::benchpeer::TListedPeer peer("tables-bench-faces", vm::benchpeer::FirstFaceLines(Faces()),
                                         "fontengine/tests/fixtures/tables_bench_peer.py");
  return peer;
}

int64_t gCmaps = 0, gPairs = 0, gTables = 0, gGlyphs = 0;

double EveryCmap() {
  return vm::bench::TimeMs([] {
    gCmaps = gPairs = 0;
    for (const TFace& f : Faces()) {
      if (f.cmap.empty()) continue;
      TTableCmap cmap;
      cmap.LoadFromBytes(f.cmap);
      for (int32_t i = 0; i < cmap.NumberOfEncodingTables(); ++i) gPairs += cmap.GetCmapEncodingTableEntry(i)->CmapEncodingSubTable.Count();
      ++gCmaps;
    }
  });
}

double EveryCFFGlyph() {
  return vm::bench::TimeMs([] {
    gTables = gGlyphs = 0;
    for (const TFace& f : Faces()) {
      if (f.cff.empty()) continue;
      TTableCFF cff;
      cff.LoadFromBytes(f.cff);
      TNullSink sink;
      for (int32_t g = 0; g < cff.GlyphCount(); ++g) {
        try {
          cff.GetGlyphOutlines(g, nullptr, sink);
        } catch (const FontException&) {
          // an accented composite without a cmap: its contours were drawn
        }
        ++gGlyphs;
      }
      ++gTables;
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison cmap;
  cmap.Label = "every cmap of every font";
  cmap.EngineName = "reader";
  cmap.PeerName = "fontTools";
  cmap.Rounds = 5;
  cmap.Prepare = [] { return Peer().Process->Error(); };
  cmap.Engine = EveryCmap;
  cmap.Peer = [] { return Peer().Process->Round("cmap"); };
  cmap.Counters = [](benchmark::State& aState) {
    aState.counters["cmaps"] = static_cast<double>(gCmaps);
    aState.counters["pairs"] = static_cast<double>(gPairs);
    aState.counters["fontTools_cmaps"] = Peer().Process->LastFigure(0);
  };
  vm::bench::Compare("BM_EveryCmap", std::move(cmap));

  vm::bench::TComparison cff;
  cff.Label = "every glyph of every CFF table";
  cff.EngineName = "reader";
  cff.PeerName = "fontTools";
  cff.Rounds = 3;  // fontTools takes half a minute a round
  cff.Prepare = [] { return Peer().Process->Error(); };
  cff.Engine = EveryCFFGlyph;
  cff.Peer = [] { return Peer().Process->Round("cff"); };
  cff.Counters = [](benchmark::State& aState) {
    aState.counters["tables"] = static_cast<double>(gTables);
    aState.counters["glyphs"] = static_cast<double>(gGlyphs);
    aState.counters["fontTools_glyphs"] = Peer().Process->LastFigure(1);
  };
  vm::bench::Compare("BM_EveryCFFGlyph", std::move(cff));
  return vm::bench::RunComparisons(argc, argv);
}
