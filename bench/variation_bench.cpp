// Every glyph instance of Debian's Inter variable font at 10 locations, beside fontTools' instancer
// making the same 10 instances in the same run (one python3 process,
// fontengine/tests/fixtures/variation_bench_peer.py, which times its own work after reading the
// file). Both sides start from the file's bytes in memory, and for every location decode the
// glyph outlines and the glyph variations and then instance every glyph. After the runs it prints
// how many times faster the engine is (target 10).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/tests/varfont.h"
#include "platform/testsupport/process.h"

namespace {

using namespace vm::fe;

const char* kFont = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
const std::vector<std::pair<std::string, std::vector<double>>> kLocations = {
    {"wght=100,slnt=0", {100, 0}},    {"wght=200,slnt=-1", {200, -1}},   {"wght=300,slnt=-2.5", {300, -2.5}},
    {"wght=400,slnt=-10", {400, -10}}, {"wght=450,slnt=-4", {450, -4}},   {"wght=500,slnt=0", {500, 0}},
    {"wght=600,slnt=-6", {600, -6}},   {"wght=700,slnt=-7.5", {700, -7.5}}, {"wght=800,slnt=-9", {800, -9}},
    {"wght=900,slnt=-10", {900, -10}}};

double gPeerSeconds = 0;
double gPeerGlyphs = 0;

void BM_GlyphInstancesAtTenLocations(benchmark::State& aState) {
  const std::vector<uint8_t> file = testing::ReadFileBytes(kFont);
  int64_t glyphs = 0;
  for (auto _ : aState) {
    glyphs = 0;
    for (const auto& [text, user] : kLocations) {
      const std::unique_ptr<testing::TVarTestFont> font = testing::LoadVarTestFont(file);
      const TVarTuple at = font->Normalize(user);
      TVarGlyphOutline instance;
      for (const auto& headers : font->Glyphs) {
        if (headers) headers->InterpolateFromDeltas(instance, at, false);
        benchmark::DoNotOptimize(instance.AdvanceWidth);
        ++glyphs;
      }
    }
  }
  aState.counters["glyph_instances"] = static_cast<double>(glyphs);
  if (gPeerSeconds == 0) {
    std::string args;
    for (const auto& [text, user] : kLocations) args += " " + text;
    const std::string out = vm::testing::RunCommand(
        "/usr/bin/python3 " +
        vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/variation_bench_peer.py").string()) +
        " " + vm::testing::ShellQuote(kFont) + args);
    double locations = 0;
    if (std::sscanf(out.c_str(), "%lf %lf %lf", &locations, &gPeerGlyphs, &gPeerSeconds) != 3)
      aState.SkipWithError("fontTools did not run");
  }
  aState.counters["fontTools_glyph_instances"] = gPeerGlyphs;
}
BENCHMARK(BM_GlyphInstancesAtTenLocations)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const double ours = reporter.Time("BM_GlyphInstancesAtTenLocations");
  std::printf("fontTools time / engine time (how many times faster):\n");
  if (ours > 0 && gPeerSeconds > 0)
    std::printf("  %-56s %8.1f\n", "every glyph of Inter at 10 locations (target 10)", gPeerSeconds * 1000 / ours);
  benchmark::Shutdown();
  return 0;
}
