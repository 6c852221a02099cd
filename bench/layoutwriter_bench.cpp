// The layout writers: writing the GSUB, GPOS and GDEF tables of Debian's fonts (the layout oracle
// fonts and the Inter variable font) from their feature sets, beside fontTools compiling the same
// tables in a peer process (fontengine/tests/fixtures/layoutwriter_bench_peer.py) that times its
// own rounds, round by round in the same run. Target: at least 5 times faster; the ratio is
// printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/layoutbenchfont.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/otlwriter/featuresetwriter.h"

namespace {

struct TFixture {
  std::string Error;
  std::vector<std::unique_ptr<vm::fe::testing::TLayoutTestFont>> Fonts;
  std::unique_ptr<vm::bench::TPythonPeer> Peer;
};

TFixture& Fixture() {
  static TFixture f;
  if (f.Peer || !f.Error.empty()) return f;
  std::vector<std::string> paths = vm::fe::testing::LayoutOracleFonts(true);
  if (const char* inter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"; std::filesystem::exists(inter)) paths.push_back(inter);
  for (const std::string& p : paths) {
    f.Fonts.push_back(vm::benchpeer::LoadLayoutBenchFont(p));
    // The first write makes the save-time changes; every later one writes the same bytes.
    vm::fe::WriteLayoutTable(*f.Fonts.back()->FeatureSet, vm::fe::ltGSUB);
    vm::fe::WriteLayoutTable(*f.Fonts.back()->FeatureSet, vm::fe::ltGPOS);
  }
  f.Peer = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/layoutwriter_bench_peer.py", paths);
  f.Error = f.Peer->Error();
  if (f.Error.empty() && f.Peer->ReadyFigure(0) <= 0) f.Error = "the fonts or fontTools are missing";
  return f;
}

double WriteLayoutTables() {
  return vm::bench::TimeMs([] {
    for (const auto& font : Fixture().Fonts) {
      vm::fe::TOpenTypeFeatureSet& set = *font->FeatureSet;
      benchmark::DoNotOptimize(vm::fe::WriteLayoutTable(set, vm::fe::ltGSUB).size());
      benchmark::DoNotOptimize(vm::fe::WriteLayoutTable(set, vm::fe::ltGPOS).size());
      benchmark::DoNotOptimize(vm::fe::WriteGDEFTable(set).size());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TComparison c;
  c.Label = "GSUB, GPOS and GDEF written (target 5)";
  c.EngineName = "writer";
  c.PeerName = "fontTools";
  c.Prepare = [] { return Fixture().Error; };
  c.Engine = WriteLayoutTables;
  c.Peer = [] { return Fixture().Peer->Round("compile"); };
  c.Counters = [](benchmark::State& aState) {
    aState.counters["fonts"] = static_cast<double>(Fixture().Fonts.size());
    aState.counters["fontTools_tables"] = Fixture().Peer->ReadyFigure(0);
  };
  vm::bench::Compare("BM_WriteLayoutTables", std::move(c));
  return vm::bench::RunComparisons(argc, argv);
}
