// The sfnt table readers over every font under /usr/share/fonts (face 0 of each collection):
// every cmap read into its flat pairs, and every CFF table read with every glyph drawn, beside
// fontTools doing the same in the same run (one python3 process,
// fontengine/tests/fixtures/tables_bench_peer.py, which times its own work after reading the
// files). Both sides start from the files' bytes in memory. After the runs it prints how many times
// faster the readers are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/tables/cfftable.h"
#include "fontengine/tables/tablecmap.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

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

double gPeerCmapSeconds = 0, gPeerCffSeconds = 0, gPeerCmaps = 0, gPeerCffs = 0, gPeerGlyphs = 0;

void RunPeer(benchmark::State& aState) {
  if (gPeerCmapSeconds > 0) return;
  const auto list = std::filesystem::temp_directory_path() / "tables_bench_faces.txt";
  {
    std::ofstream out(list);
    for (const TFace& f : Faces()) out << f.path << " 0\n";
  }
  const std::string out = vm::testing::RunCommand(
      "/usr/bin/python3 " + vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/tables_bench_peer.py").string()) +
      " < " + vm::testing::ShellQuote(list.string()));
  if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf", &gPeerCmaps, &gPeerCmapSeconds, &gPeerCffs, &gPeerGlyphs, &gPeerCffSeconds) != 5)
    aState.SkipWithError("fontTools did not run");
  std::error_code ec;
  std::filesystem::remove(list, ec);
}

void BM_EveryCmap(benchmark::State& aState) {
  int64_t cmaps = 0, pairs = 0;
  for (auto _ : aState) {
    cmaps = pairs = 0;
    for (const TFace& f : Faces()) {
      if (f.cmap.empty()) continue;
      TTableCmap cmap;
      cmap.LoadFromBytes(f.cmap);
      for (int32_t i = 0; i < cmap.NumberOfEncodingTables(); ++i) pairs += cmap.GetCmapEncodingTableEntry(i)->CmapEncodingSubTable.Count();
      ++cmaps;
    }
  }
  RunPeer(aState);
  aState.counters["cmaps"] = static_cast<double>(cmaps);
  aState.counters["pairs"] = static_cast<double>(pairs);
  aState.counters["fontTools_cmaps"] = gPeerCmaps;
}
BENCHMARK(BM_EveryCmap)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EveryCFFGlyph(benchmark::State& aState) {
  int64_t tables = 0, glyphs = 0;
  for (auto _ : aState) {
    tables = glyphs = 0;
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
        ++glyphs;
      }
      ++tables;
    }
  }
  RunPeer(aState);
  aState.counters["tables"] = static_cast<double>(tables);
  aState.counters["glyphs"] = static_cast<double>(glyphs);
  aState.counters["fontTools_glyphs"] = gPeerGlyphs;
}
BENCHMARK(BM_EveryCFFGlyph)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  std::printf("fontTools time / our time (how many times faster):\n");
  const double cmap = reporter.Time("BM_EveryCmap"), cff = reporter.Time("BM_EveryCFFGlyph");
  if (cmap > 0 && gPeerCmapSeconds > 0) std::printf("  %-56s %8.1f\n", "every cmap of every font", gPeerCmapSeconds * 1000 / cmap);
  if (cff > 0 && gPeerCffSeconds > 0) std::printf("  %-56s %8.1f\n", "every glyph of every CFF table", gPeerCffSeconds * 1000 / cff);
  benchmark::Shutdown();
  return 0;
}
