// Two comparisons with fontTools in the same run, one python3 process for both
// (fontengine/tests/fixtures/projectstream_bench_peer.py, which times its own work after reading
// and decompiling the fonts):
// - the imported DejaVuSans container saved to its project stream in memory and loaded back into
//   a fresh container, beside fontTools saving the font (every table decompiled) to memory and
//   loading it with every table decompiled (target 10);
// - CalcCalculatedProperties at the default master over every TrueType font under
//   /usr/share/fonts (the fonts with 'glyf', imported before the timing), beside fontTools'
//   recalculation of the same fields: 'maxp', 'hhea' ('vhea'), the OS/2 average width and first and
//   last characters, the longest instructions, round by round over all the fonts on both sides,
//   each side after one untimed pass (target 20).
// After the runs it prints how many times faster the engine is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/sfntfile.h"
#include "platform/testsupport/process.h"

namespace {

using namespace vm::fe;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kRounds = 5;

std::vector<std::string> TrueTypePaths() {
  std::vector<std::string> out;
  for (const std::string& p : vm::benchpeer::FontFilesUnderShare()) {
    std::string ext = std::filesystem::path(p).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".ttf") out.push_back(p);
  }
  return out;
}

// An editable import, as the editor opens a font; null when it cannot be read.
std::unique_ptr<TFontContainer> Import(const std::string& aPath) {
  auto font = std::make_unique<TFontContainer>();
  TOpenTypeImporter importer(*font);
  importer.FixGlyphNames = fgnNever;
  try {
    importer.ImportFromFile(aPath);
  } catch (const vm::Exception&) {
    return nullptr;
  }
  return font;
}

// The peer's figures, from its one run (seconds per round).
struct TPeer {
  bool ran = false, ok = false;
  double saveLoad = 0, fonts = 0, calc = 0, maxPoints = 0;
} gPeer;

const TPeer& Peer() {
  if (gPeer.ran) return gPeer;
  gPeer.ran = true;
  const std::string out = vm::benchpeer::RunPeerOverPaths("fontengine/tests/fixtures/projectstream_bench_peer.py",
                                                          vm::testing::ShellQuote(kDejaVu) + " " + std::to_string(kRounds),
                                                          TrueTypePaths());
  gPeer.ok = std::sscanf(out.c_str(), "%lf %lf %lf %lf", &gPeer.saveLoad, &gPeer.fonts, &gPeer.calc, &gPeer.maxPoints) == 4;
  return gPeer;
}

void BM_ProjectStreamSaveAndLoad(benchmark::State& aState) {
  TWarningCollector::SetSink([](std::string_view) {});
  std::unique_ptr<TFontContainer> font = std::filesystem::exists(kDejaVu) ? Import(kDejaVu) : nullptr;
  if (!font) {
    aState.SkipWithError("DejaVuSans is not installed");
    return;
  }
  if (!Peer().ok) {
    aState.SkipWithError("fontTools did not run");
    return;
  }
  size_t bytes = 0;
  for (auto _ : aState) {
    TMemoryStream out;
    font->SaveToProjectStreamEx(out);
    bytes = out.Bytes().size();
    TMemoryStream in(out.Bytes());
    std::unique_ptr<TFontContainer> loaded = TFontContainer::LoadFromProjectStreamEx(in);
    benchmark::DoNotOptimize(loaded->GlyphCount());
  }
  aState.counters["glyphs"] = font->GlyphCount();
  aState.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ProjectStreamSaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_CalculatedPropertiesOfEveryFont(benchmark::State& aState) {
  TWarningCollector::SetSink([](std::string_view) {});
  if (!Peer().ok) {
    aState.SkipWithError("fontTools did not run");
    return;
  }
  std::vector<std::unique_ptr<TFontContainer>> fonts;
  for (const std::string& path : TrueTypePaths()) {
    const std::vector<uint8_t> file = testing::ReadFileBytes(path);
    const testing::SfntFace face = testing::ReadSfntFace(file);
    if (!face.ok || !face.tables.count("glyf")) continue;  // as on the peer's side
    if (std::unique_ptr<TFontContainer> f = Import(path)) fonts.push_back(std::move(f));
  }
  // One pass before the timing, as the peer recalculates each font once before its own: the
  // outlines' lists of contours and components are made on first use.
  int64_t maxPoints = 0;
  for (const std::unique_ptr<TFontContainer>& f : fonts)
    maxPoints += f->CalcCalculatedProperties(*f->FontMasters().DefaultMaster()).MaxPoints;
  for (auto _ : aState) {
    maxPoints = 0;
    for (const std::unique_ptr<TFontContainer>& f : fonts)
      maxPoints += f->CalcCalculatedProperties(*f->FontMasters().DefaultMaster()).MaxPoints;
    benchmark::DoNotOptimize(maxPoints);
  }
  aState.counters["fonts"] = static_cast<double>(fonts.size());
  int64_t glyphs = 0;
  for (const std::unique_ptr<TFontContainer>& f : fonts) glyphs += f->GlyphCount();
  aState.counters["glyphs"] = static_cast<double>(glyphs);
  aState.counters["fontTools_fonts"] = Peer().fonts;
  aState.counters["maxPoints_sum"] = static_cast<double>(maxPoints);
  aState.counters["fontTools_maxPoints_sum"] = Peer().maxPoints;
}
BENCHMARK(BM_CalculatedPropertiesOfEveryFont)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  vm::bench::TRatioReporter reporter;
  vm::bench::RunBenchmarks(argc, argv, reporter, vm::benchpeer::ProgramDir());
  const double saveLoad = reporter.Time("BM_ProjectStreamSaveAndLoad");
  const double calc = reporter.Time("BM_CalculatedPropertiesOfEveryFont");
  std::printf("fontTools time / engine time (how many times faster):\n");
  if (saveLoad > 0 && gPeer.ok)
    std::printf("  %-56s %8.1f\n", "DejaVuSans saved and loaded (target 10)", gPeer.saveLoad * 1000 / saveLoad);
  if (calc > 0 && gPeer.ok)
    std::printf("  %-56s %8.1f\n", "calculated properties of every TrueType font (target 20)", gPeer.calc * 1000 / calc);
  benchmark::Shutdown();
  return 0;
}
