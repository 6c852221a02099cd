// Font containers built with every glyph decoded, for every TrueType font under /usr/share/fonts,
// beside fontTools decompiling the same glyphs in the same run (one python3 process,
// fontengine/tests/fixtures/container_bench_peer.py, which times its own work after reading the
// files), the two taking turns round by round. Both sides start from the files' bytes in memory.
// After the runs it prints how many times faster the containers are (target 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

using namespace vm::fe;

struct Font {
  std::vector<uint8_t> loca, glyf;
  int32_t format = 0, glyphs = 0;
};

std::vector<std::string>& Paths() {
  static std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/share/fonts")) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (e.is_regular_file() && ext == ".ttf") out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return paths;
}

const std::vector<Font>& Fonts() {
  static std::vector<Font> fonts = [] {
    std::vector<Font> out;
    for (const std::string& path : Paths()) {
      const std::vector<uint8_t> file = testing::ReadFileBytes(path);
      const testing::SfntFace face = testing::ReadSfntFace(file);
      if (!face.ok || !face.tables.count("glyf") || !face.tables.count("loca")) continue;
      Font f;
      f.loca = face.Table(file, "loca");
      f.glyf = face.Table(file, "glyf");
      f.format = static_cast<int16_t>(testing::BE16(face.Table(file, "head"), 50));
      f.glyphs = static_cast<int32_t>(testing::BE16(face.Table(file, "maxp"), 4));
      out.push_back(std::move(f));
    }
    return out;
  }();
  return fonts;
}

double gPeerSeconds = 0;  // summed over the peer's rounds
double gPeerGlyphs = 0;
int gPeerRounds = 0;

// One run of the peer over the same fonts; false when it did not answer.
bool RunPeer(double& aSeconds, double& aGlyphs) {
  const std::string out = vm::benchpeer::RunPeerOverPaths("fontengine/tests/fixtures/container_bench_peer.py", "", Paths());
  double peerFonts = 0;
  return std::sscanf(out.c_str(), "%lf %lf %lf", &peerFonts, &aGlyphs, &aSeconds) == 3;
}

// The peer and the containers take turns, one peer run before each timed round, so that the
// machine's load weighs on both alike; the ratio compares their mean rounds.
void BM_ContainersFromGlyphData(benchmark::State& aState) {
  const std::vector<Font>& fonts = Fonts();
  int64_t glyphs = 0;
  for (auto _ : aState) {
    aState.PauseTiming();
    double seconds = 0;
    if (!RunPeer(seconds, gPeerGlyphs)) {
      aState.SkipWithError("fontTools did not run");
      break;
    }
    gPeerSeconds += seconds;
    ++gPeerRounds;
    aState.ResumeTiming();
    glyphs = 0;
    for (const Font& f : fonts) {
      TFontContainer font;
      try {
        font.LoadTrueTypeOutlines(f.loca, f.glyf, f.format, f.glyphs);
      } catch (const FontException&) {
        continue;  // a 'loca' too short for its glyphs: no container, as on the peer's side
      }
      glyphs += font.GlyphCount();
      benchmark::DoNotOptimize(font.GlyphCount());
    }
  }
  aState.counters["fonts"] = static_cast<double>(fonts.size());
  aState.counters["glyphs"] = static_cast<double>(glyphs);
  aState.counters["fontTools_glyphs"] = gPeerGlyphs;
}
BENCHMARK(BM_ContainersFromGlyphData)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const double ours = reporter.Time("BM_ContainersFromGlyphData");
  std::printf("fontTools time / container time (how many times faster):\n");
  if (ours > 0 && gPeerRounds > 0)
    std::printf("  %-56s %8.1f\n", "every glyph of every TrueType font (target 20)",
                gPeerSeconds / gPeerRounds * 1000 / ours);
  benchmark::Shutdown();
  return 0;
}
