// The shaping engine without features: a 10,000-character text of Latin, Greek and Cyrillic in
// NotoSans-Regular turned into a glyph run, its script segments and laid-out lines, beside
// HarfBuzz's fallback shaper (hb_shape_full with "fallback") over the same text and font, in the
// same run (target: at most 2 times HarfBuzz's time). And every Coverage table of the font's
// layout tables read and queried, beside fontTools' otTables.Coverage decompiling them in a peer
// process (fontengine/tests/fixtures/shapingrun_bench_peer.py) that times its own passes (target:
// at least 50 times faster). The ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/shaping/coverage.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
constexpr int kPeerRepeat = 20;

struct TFixture {
  bool Ok = false;
  std::vector<uint8_t> File;
  std::u16string Text;
  std::unique_ptr<vm::fe::TFontContainer> Container;
  std::unique_ptr<vm::fe::TShapingFont> Font;
  std::vector<std::vector<uint8_t>> Coverages;
  double PeerSecondsPerPass = 0;
};

const TFixture& Fixture() {
  static TFixture f = [] {
    TFixture t;
    if (!std::filesystem::exists(kFont)) return t;
    using namespace vm::fe;
    t.File = testing::ReadFileBytes(kFont);
    const testing::SfntFace face = testing::ReadSfntFace(t.File);
    t.Container = std::make_unique<TFontContainer>();
    const int32_t glyphs = static_cast<int32_t>(testing::BE16(face.Table(t.File, "maxp"), 4));
    for (int32_t i = 0; i < glyphs; ++i) t.Container->AddGlyph();
    t.Container->InitHmtxMetrics(face.Table(t.File, "hmtx"), static_cast<int32_t>(testing::BE16(face.Table(t.File, "hhea"), 34)));
    const std::filesystem::path dump = std::filesystem::temp_directory_path() / "velmora_shapingrun_bench.bin";
    std::istringstream out(vm::testing::RunCommand(
        "VELMORA_PEER_REPEAT=" + std::to_string(kPeerRepeat) + " /usr/bin/python3 " +
        vm::testing::ShellQuote(vm::benchpeer::SourceFile("fontengine/tests/fixtures/shapingrun_bench_peer.py").string()) + " " +
        vm::testing::ShellQuote(dump.string()) + " " + kFont));
    size_t tables = 0;
    if (!(out >> tables >> t.PeerSecondsPerPass)) return t;
    for (int32_t cp = 0, gid = 0; out >> cp >> gid;)
      if (t.Container->ValidGlyphIndex(gid)) t.Container->AddCharacter(cp, gid);
    t.Font = std::make_unique<TShapingFont>(*t.Container);
    std::ifstream in(dump, std::ios::binary);
    for (uint32_t n = 0; in.read(reinterpret_cast<char*>(&n), 4);) {
      std::vector<uint8_t> bytes(n);
      in.read(reinterpret_cast<char*>(bytes.data()), n);
      t.Coverages.push_back(std::move(bytes));
    }
    std::filesystem::remove(dump);
    const std::u16string words[] = {u"shaping ", u"Ζωή είναι ", u"текст и ", u"lines, ", u"Ελληνικά ", u"русский ", u"café 123 "};
    for (size_t i = 0; t.Text.size() < 10000; ++i) t.Text += words[(i * 7 + i / 3) % 7];
    t.Text.resize(10000);
    t.Ok = tables == t.Coverages.size() && !t.Coverages.empty();
    return t;
  }();
  return f;
}

void BM_GlyphRunWithoutFeatures(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the font or fontTools is missing");
  vm::fe::TGlyphRun run(*f.Font);
  vm::fe::TShapingMetrics metrics;
  for (auto _ : aState) {
    run.ClearAndInit(false);
    run.AddString(f.Text);
    run.Prepare(0);
    run.CalcPositions({0, 0, 1200, 100000}, 0.02, {0, 0}, false, true, vm::fe::wmHorizontalTB, metrics, true, false);
    benchmark::DoNotOptimize(run.LineCount());
  }
  aState.counters["segments"] = run.Count();
  aState.counters["lines"] = run.LineCount();
}
BENCHMARK(BM_GlyphRunWithoutFeatures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_HarfBuzzFallback(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the font or fontTools is missing");
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.File.data()), static_cast<unsigned>(f.File.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  const char* shapers[] = {"fallback", nullptr};
  for (auto _ : aState) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(f.Text.data()), static_cast<int>(f.Text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape_full(font, buffer, nullptr, 0, shapers);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_HarfBuzzFallback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_CoverageTables(benchmark::State& aState) {
  const TFixture& f = Fixture();
  if (!f.Ok) return aState.SkipWithError("the font or fontTools is missing");
  for (auto _ : aState)
    for (const auto& bytes : f.Coverages) {
      vm::fe::TMemoryStream s(bytes);
      vm::fe::TOpenTypeCoverageTable t;
      t.LoadFromStream(s);
      benchmark::DoNotOptimize(t.Count() > 0 ? t.IndexOf(t.Items(0)) : -1);
    }
  aState.counters["tables"] = static_cast<double>(f.Coverages.size());
}
BENCHMARK(BM_CoverageTables)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const TFixture& f = Fixture();
  const double run = reporter.Time("BM_GlyphRunWithoutFeatures"), hb = reporter.Time("BM_HarfBuzzFallback");
  const double coverage = reporter.Time("BM_CoverageTables");  // microseconds
  if (f.Ok && run > 0 && hb > 0)
    std::printf("glyph run time / HarfBuzz fallback time (target at most 2): %8.2f\n", run / hb);
  if (f.Ok && coverage > 0)
    std::printf("fontTools Coverage time / ours (how many times faster, target 50): %8.1f\n",
                f.PeerSecondsPerPass * 1e6 / coverage);
  benchmark::Shutdown();
  return 0;
}
