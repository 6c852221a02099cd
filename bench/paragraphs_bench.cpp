// Paragraph shaping: about 1,000 characters of text per script (Latin, Greek, Cyrillic, Arabic,
// Hebrew, Thai, Devanagari; fontengine/tests/fixtures/paragraphs) shaped with every default feature
// in their Noto faces, beside HarfBuzz (hb_shape through libharfbuzz) shaping the same texts in the
// same faces in the same process. Both have their fonts loaded before the rounds; a round shapes
// the paragraph a few times on one side, and the sides take turns (engine, HarfBuzz, engine, ...),
// every round of both timed. Printed after the runs, per script: the minimum and median of the
// rounds' ratios, the engine's time over HarfBuzz's (target: at most 1.5, Devanagari at most 3).
#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/layoutbenchfont.h"
#include "bench/outlinepeer.h"
#include "common/utils/readerwriter.h"
#include "fontengine/tests/layoutfonts.h"

namespace {

constexpr int kShapesPerRound = 5;
constexpr int kRounds = 200;

struct TParagraphCase {
  const vm::fe::testing::TParagraph* Paragraph = nullptr;
  std::u16string Text;
  std::unique_ptr<vm::fe::testing::TLayoutTestFont> Font;
  std::vector<uint8_t> File;
  hb_blob_t* Blob = nullptr;
  hb_face_t* Face = nullptr;
  hb_font_t* HbFont = nullptr;
};

// The rounds' ratios per script, for the summary.
std::map<std::string, std::vector<double>>& Ratios() {
  static std::map<std::string, std::vector<double>> ratios;
  return ratios;
}

double Seconds(std::chrono::steady_clock::time_point aFrom) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aFrom).count();
}

void BM_Paragraph(benchmark::State& aState, const vm::fe::testing::TParagraph* aParagraph) {
  if (!std::filesystem::exists(aParagraph->Font)) return aState.SkipWithError("the Noto face is not installed");
  TParagraphCase c;
  c.Paragraph = aParagraph;
  c.Text = vm::Utf8ToUtf16(vm::fe::testing::ReadParagraphText(
      vm::benchpeer::SourceFile(std::string("fontengine/tests/fixtures/paragraphs/") + aParagraph->Name + ".txt").string()));
  c.Font = vm::benchpeer::LoadLayoutBenchFont(aParagraph->Font);
  c.File = vm::fe::testing::ReadFileBytes(aParagraph->Font);
  c.Blob = hb_blob_create(reinterpret_cast<const char*>(c.File.data()), static_cast<unsigned>(c.File.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  c.Face = hb_face_create(c.Blob, 0);
  c.HbFont = hb_font_create(c.Face);
  vm::fe::TGlyphRun run(c.Font->Font());
  hb_buffer_t* buffer = hb_buffer_create();
  auto engine = [&] {
    vm::fe::testing::ShapeDefault(*c.Font, c.Text, run, false);
    benchmark::DoNotOptimize(run.Count());
  };
  auto peer = [&] {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(c.Text.data()), static_cast<int>(c.Text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(c.HbFont, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  };
  engine(), peer();  // warm-up, untimed
  std::vector<double>& ratios = Ratios()[aParagraph->Name];
  ratios.clear();
  double engineTotal = 0, peerTotal = 0;
  for (auto _ : aState) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShapesPerRound; ++i) engine();
    const double ours = Seconds(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShapesPerRound; ++i) peer();
    const double theirs = Seconds(start);
    aState.SetIterationTime(ours);
    engineTotal += ours, peerTotal += theirs;
    if (theirs > 0) ratios.push_back(ours / theirs);
  }
  const double rounds = static_cast<double>(ratios.size());
  aState.counters["characters"] = static_cast<double>(c.Text.size());
  aState.counters["hb_ms"] = rounds > 0 ? peerTotal / rounds * 1e3 : 0;
  hb_buffer_destroy(buffer);
  hb_font_destroy(c.HbFont);
  hb_face_destroy(c.Face);
  hb_blob_destroy(c.Blob);
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  const size_t n = aValues.size();
  return n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  vm::benchpeer::ProgramDir() = std::filesystem::absolute(std::filesystem::path(argv[0])).parent_path();
  for (const vm::fe::testing::TParagraph& p : vm::fe::testing::Paragraphs())
    benchmark::RegisterBenchmark((std::string("BM_Paragraph/") + p.Name).c_str(), BM_Paragraph, &p)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kRounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("paragraph shaping, engine time / HarfBuzz time per round (%d shapes a round; target at most 1.5, Devanagari 3):\n",
              kShapesPerRound);
  std::printf("  %-6s %8s %8s %8s\n", "script", "min", "median", "rounds");
  for (const vm::fe::testing::TParagraph& p : vm::fe::testing::Paragraphs()) {
    const auto it = Ratios().find(p.Name);
    if (it == Ratios().end() || it->second.empty()) continue;
    std::printf("  %-6s %8.2f %8.2f %8zu\n", p.Name, *std::min_element(it->second.begin(), it->second.end()),
                Median(it->second), it->second.size());
  }
  benchmark::Shutdown();
  return 0;
}
