// The layout writers: writing the GSUB, GPOS and GDEF tables of Debian's fonts (the layout oracle
// fonts and the Inter variable font) from their feature sets, beside fontTools compiling the same
// tables in a peer process (fontengine/tests/fixtures/layoutwriter_bench_peer.py) that times its
// own passes. Target: at least 5 times faster; the ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "bench/layoutbenchfont.h"
#include "bench/ratioreporter.h"
#include "fontengine/otlwriter/featuresetwriter.h"

namespace {

struct TFixture {
  bool Ok = false;
  std::vector<std::unique_ptr<vm::fe::testing::TLayoutTestFont>> Fonts;
  size_t Tables = 0;
  double PeerSecondsPerPass = 0;
};

const TFixture& Fixture() {
  static TFixture f = [] {
    TFixture t;
    std::vector<std::string> paths = vm::fe::testing::LayoutOracleFonts(true);
    if (const char* inter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"; std::filesystem::exists(inter)) paths.push_back(inter);
    std::string args;
    for (const std::string& p : paths) {
      t.Fonts.push_back(vm::benchpeer::LoadLayoutBenchFont(p));
      // The first write makes the save-time changes; every later one writes the same bytes.
      vm::fe::WriteLayoutTable(*t.Fonts.back()->FeatureSet, vm::fe::ltGSUB);
      vm::fe::WriteLayoutTable(*t.Fonts.back()->FeatureSet, vm::fe::ltGPOS);
      args += " " + vm::testing::ShellQuote(p);
    }
    std::istringstream peer(vm::testing::RunCommand(
        "VELMORA_PEER_REPEAT=3 /usr/bin/python3 " +
        vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/layoutwriter_bench_peer.py").string()) + args));
    t.Ok = (peer >> t.Tables >> t.PeerSecondsPerPass) && t.Tables > 0;
    return t;
  }();
  return f;
}

void BM_WriteLayoutTables(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the fonts or fontTools are missing");
  for (auto _ : aState)
    for (const auto& font : f.Fonts) {
      vm::fe::TOpenTypeFeatureSet& set = *font->FeatureSet;
      benchmark::DoNotOptimize(vm::fe::WriteLayoutTable(set, vm::fe::ltGSUB).size());
      benchmark::DoNotOptimize(vm::fe::WriteLayoutTable(set, vm::fe::ltGPOS).size());
      benchmark::DoNotOptimize(vm::fe::WriteGDEFTable(set).size());
    }
  aState.counters["fonts"] = static_cast<double>(f.Fonts.size());
}
BENCHMARK(BM_WriteLayoutTables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const TFixture& f = Fixture();
  const double ours = reporter.Time("BM_WriteLayoutTables");  // milliseconds
  if (f.Ok && ours > 0)
    std::printf("fontTools GSUB/GPOS/GDEF compile time / ours (how many times faster, target 5): %8.1f\n",
                f.PeerSecondsPerPass * 1e3 / ours);
  benchmark::Shutdown();
  return 0;
}
