// Paragraph shaping: about 1,000 characters of text per case (fontengine/tests/fixtures/paragraphs)
// shaped with every default feature, beside HarfBuzz (hb_shape through libharfbuzz) shaping the
// same texts in the same faces in the same process. The cases: Latin, Greek, Cyrillic, Arabic,
// Hebrew, Thai and Devanagari in their Noto faces; texts heavy with marks (Vietnamese, Hebrew with
// niqqud, Arabic with harakat); Latin, Arabic and digits mixed in DejaVu Sans; Urdu in Noto
// Nastaliq Urdu; and Latin in Inter's variable font at wght=650, between its masters.
//
// The engine loads each font as the sample panel does and shapes as the OpenType preview does;
// HarfBuzz shapes the text's script items (bench/shapingpeer.h). Both have their fonts loaded before
// the rounds; a round shapes the paragraph a few times on one side, and the sides take turns
// (engine, HarfBuzz, engine, ...), every round of both timed. Printed after the runs, per case: the
// minimum and median of the rounds' ratios (the engine's time over HarfBuzz's; target at most 1.5,
// Devanagari at most 3), both sides' median time per shape, and how many glyphs of the engine's
// output differ from HarfBuzz's (ids, and advances of the glyphs that agree).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "bench/shapingpeer.h"
#include "common/utils/readerwriter.h"

namespace {

constexpr int kShapesPerRound = 5;
constexpr int kRounds = 200;

const std::string kNoto = "/usr/share/fonts/truetype/noto/", kDejaVu = "/usr/share/fonts/truetype/dejavu/";

struct TParagraphCase {
  std::string Name;  // text-font
  std::string Text;  // the file's name without ".txt"
  std::string Font;
  std::vector<std::pair<std::string, double>> Location;  // user values by axis; empty: the default
  double Target = 1.5;
};

const std::vector<TParagraphCase>& Cases() {
  static const std::vector<TParagraphCase> cases = [] {
    std::vector<TParagraphCase> out;
    // The project's own paragraphs in their Noto faces.
    for (const vm::fe::testing::TParagraph& p : vm::fe::testing::Paragraphs())
      out.push_back({p.Name, p.Name, p.Font, {}, std::string(p.Name) == "deva" ? 3.0 : 1.5});
    out.push_back({"viet-NotoSans", "viet", kNoto + "NotoSans-Regular.ttf"});
    out.push_back({"viet-DejaVuSans", "viet", kDejaVu + "DejaVuSans.ttf"});
    out.push_back({"hebr-niqqud-NotoSansHebrew", "hebr-niqqud", kNoto + "NotoSansHebrew-Regular.ttf"});
    out.push_back({"arab-harakat-NotoSansArabic", "arab-harakat", kNoto + "NotoSansArabic-Regular.ttf"});
    out.push_back({"arab-harakat-NotoNaskhArabic", "arab-harakat", kNoto + "NotoNaskhArabic-Regular.ttf"});
    out.push_back({"mixed-DejaVuSans", "mixed", kDejaVu + "DejaVuSans.ttf"});
    out.push_back({"urdu-NotoNastaliqUrdu", "urdu", kNoto + "NotoNastaliqUrdu-Regular.ttf"});
    out.push_back({"latn-Inter-wght650", "latn", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", {{"wght", 650}}});
    return out;
  }();
  return cases;
}

struct TResult {
  std::vector<double> Ratios, EngineMs, PeerMs;
  size_t EngineGlyphs = 0, PeerGlyphs = 0;
  vm::benchpeer::TGlyphDifferences Differences;
};

std::map<std::string, TResult>& Results() {
  static std::map<std::string, TResult> results;
  return results;
}

double Seconds(std::chrono::steady_clock::time_point aFrom) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aFrom).count();
}

void BM_Paragraph(benchmark::State& aState, const TParagraphCase* aCase) {
  if (!std::filesystem::exists(aCase->Font)) return aState.SkipWithError("the face is not installed");
  const std::u16string text = vm::Utf8ToUtf16(vm::fe::testing::ReadParagraphText(
      vm::benchpeer::SourceFile("fontengine/tests/fixtures/paragraphs/" + aCase->Text + ".txt").string()));
  const std::vector<uint8_t> file = vm::fe::testing::ReadFileBytes(aCase->Font);
  vm::benchpeer::TEngineFace ours(file, aCase->Location);
  vm::benchpeer::THarfBuzzFace theirs(file, aCase->Location);
  const std::vector<vm::benchpeer::THarfBuzzItem> items = vm::benchpeer::HarfBuzzItems(text);
  TResult& result = Results()[aCase->Name];
  result = {};
  // Warm-up, untimed; the outputs compared.
  ours.Shape(text);
  std::vector<vm::benchpeer::TShapedGlyph> peerGlyphs;
  theirs.Shape(text, items, &peerGlyphs);
  const std::vector<vm::benchpeer::TShapedGlyph> engineGlyphs = ours.Glyphs();
  result.EngineGlyphs = engineGlyphs.size();
  result.PeerGlyphs = peerGlyphs.size();
  result.Differences = vm::benchpeer::CompareGlyphs(engineGlyphs, peerGlyphs);
  for (auto _ : aState) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShapesPerRound; ++i) {
      ours.Shape(text);
      benchmark::DoNotOptimize(ours.Run().Count());
    }
    const double engine = Seconds(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShapesPerRound; ++i) {
      theirs.Shape(text, items);
      benchmark::DoNotOptimize(theirs.LastLength());
    }
    const double peer = Seconds(start);
    aState.SetIterationTime(engine);
    result.EngineMs.push_back(engine * 1e3 / kShapesPerRound);
    result.PeerMs.push_back(peer * 1e3 / kShapesPerRound);
    if (peer > 0) result.Ratios.push_back(engine / peer);
  }
  aState.counters["characters"] = static_cast<double>(text.size());
  aState.counters["glyphs_differ"] = result.Differences.Glyphs;
}

using vm::bench::detail::Median;

}  // namespace

int main(int argc, char** argv) {
  vm::benchpeer::ProgramDir() = std::filesystem::absolute(std::filesystem::path(argv[0])).parent_path();
  for (const TParagraphCase& c : Cases())
    benchmark::RegisterBenchmark(("BM_Paragraph/" + c.Name).c_str(), BM_Paragraph, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kRounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("paragraph shaping, engine time / HarfBuzz time per round (%d shapes a round):\n", kShapesPerRound);
  std::printf("  %-30s %7s %7s %7s %10s %10s %15s %12s %12s\n", "case", "target", "min", "median", "engine ms", "hb ms",
              "glyphs eng/hb", "ids differ", "adv differ");
  for (const TParagraphCase& c : Cases()) {
    const auto it = Results().find(c.Name);
    if (it == Results().end() || it->second.Ratios.empty()) continue;
    const TResult& r = it->second;
    const std::string glyphs = std::to_string(r.EngineGlyphs) + "/" + std::to_string(r.PeerGlyphs);
    std::printf("  %-30s %7.1f %7.2f %7.2f %10.3f %10.3f %15s %12d %12d\n", c.Name.c_str(), c.Target,
                *std::min_element(r.Ratios.begin(), r.Ratios.end()), Median(r.Ratios), Median(r.EngineMs), Median(r.PeerMs),
                glyphs.c_str(), r.Differences.Glyphs, r.Differences.Advances);
  }
  benchmark::Shutdown();
  return 0;
}
