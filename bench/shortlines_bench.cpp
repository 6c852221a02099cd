// Short lines: one preview line of 30 to 40 characters per face, over every TrueType and OpenType
// file of the system (/usr/share/fonts; collections left out), shaped with every default feature by
// the engine and by HarfBuzz (hb_shape) in the same process, both with the font loaded before its
// rounds (bench/shapingpeer.h: the engine loads as the sample panel does and shapes as the
// OpenType preview does). The line is a Latin sentence when the face has all its characters, else
// the start of one of the paragraphs (fontengine/tests/fixtures/paragraphs) it has, else 30 letters
// of its own character map in groups of five.
//
// The faces are taken one at a time (holding every imported face at once takes gigabytes): each
// face's round r shapes its line a few times on one side, then on the other, and round r of the
// whole bench is the sum over the faces of their round r, so every round shapes every face once on
// each side. Printed: the minimum and median of the rounds' ratios (the engine's time over
// HarfBuzz's; target at most 1.5), both sides' median time per line, and how many faces and
// glyphs differ from HarfBuzz's output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/ratioreporter.h"
#include "bench/shapingpeer.h"
#include "common/utils/readerwriter.h"

namespace {

constexpr int kShapesPerRound = 5;
constexpr int kRounds = 15;
const std::u16string kSentence = u"Quick zephyrs blow, vexing daft Jim 2026";

struct TTotals {
  std::vector<double> EngineMs = std::vector<double>(kRounds, 0.0), PeerMs = std::vector<double>(kRounds, 0.0);
  int32_t Faces = 0, Refused = 0, NoLine = 0, FacesDiffering = 0, GlyphsDiffering = 0, AdvancesDiffering = 0, Glyphs = 0;
  int32_t Sentence = 0, Excerpt = 0, OwnLetters = 0;
  // Per face: the time the engine took more than HarfBuzz over all rounds, and its name.
  std::vector<std::pair<double, std::string>> Behind;
};

TTotals& Totals() {
  static TTotals totals;
  return totals;
}

// VELMORA_BENCH_FACES, when set, keeps the faces whose file name holds it (a look at one face).
std::vector<std::filesystem::path> Faces() {
  const char* only = std::getenv("VELMORA_BENCH_FACES");
  std::vector<std::filesystem::path> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((ext == ".ttf" || ext == ".otf") && (!only || it->path().filename().string().find(only) != std::string::npos))
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::u16string>& Excerpts() {
  static const std::vector<std::u16string> excerpts = [] {
    std::vector<std::u16string> out;
    const std::filesystem::path dir = vm::benchpeer::SourceFile("fontengine/tests/fixtures/paragraphs");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::u16string text = vm::Utf8ToUtf16(vm::fe::testing::ReadParagraphText(f.string()));
      text.resize(std::min<size_t>(text.size(), 36));
      out.push_back(text);
    }
    return out;
  }();
  return excerpts;
}

bool Covers(vm::fe::TFontContainer& aFont, const std::u16string& aText) {
  for (char16_t c : aText) {
    int32_t at = 0;
    if (!aFont.Characters().Find(c, at)) return false;
  }
  return !aText.empty();
}

// The face's line; the counter of the kind of line chosen goes up. Empty: nothing to shape.
std::u16string LineFor(vm::fe::TFontContainer& aFont) {
  TTotals& t = Totals();
  if (Covers(aFont, kSentence)) return ++t.Sentence, kSentence;
  for (const std::u16string& e : Excerpts())
    if (Covers(aFont, e)) return ++t.Excerpt, e;
  // Letters first; a face with fewer than five (symbols, pictographs) gives any characters that
  // draw something on their own.
  std::vector<uint32_t> letters;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (bool anyKind : {false, true}) {
    letters.clear();
    for (int32_t i = 0; i < aFont.Characters().Count() && letters.size() < 30; ++i) {
      const int64_t cp = aFont.Characters()[i].Codepoint();
      if (cp <= 0x20 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) continue;
      const hb_unicode_general_category_t gc = hb_unicode_general_category(unicode, static_cast<hb_codepoint_t>(cp));
      const bool letter = gc >= HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER && gc <= HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER;
      const bool draws = gc > HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED && gc != HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK &&
                         gc != HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK && gc < HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR;
      if (letter || (anyKind && draws)) letters.push_back(static_cast<uint32_t>(cp));
    }
    if (letters.size() >= 5) break;
  }
  if (letters.size() < 5) return {};
  int32_t at = 0;
  const bool space = aFont.Characters().Find(0x20, at);
  const std::u16string line = vm::benchpeer::LetterGroups(letters, space);
  return ++t.OwnLetters, line;
}

double Ms(std::chrono::steady_clock::time_point aFrom) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - aFrom).count();
}

void ShapeFace(const std::filesystem::path& aPath) {
  TTotals& t = Totals();
  const std::vector<uint8_t> file = vm::fe::testing::ReadFileBytes(aPath.string());
  std::unique_ptr<vm::benchpeer::TEngineFace> ours;
  try {
    ours = std::make_unique<vm::benchpeer::TEngineFace>(file);
  } catch (const std::exception&) {
    ++t.Refused;  // a face the importer refuses
    return;
  }
  const std::u16string line = LineFor(ours->Container());
  if (line.empty()) {
    ++t.NoLine;
    return;
  }
  vm::benchpeer::THarfBuzzFace theirs(file);
  const std::vector<vm::benchpeer::THarfBuzzItem> items = vm::benchpeer::HarfBuzzItems(line);
  ours->Shape(line);
  std::vector<vm::benchpeer::TShapedGlyph> peerGlyphs;
  theirs.Shape(line, items, &peerGlyphs);
  const std::vector<vm::benchpeer::TShapedGlyph> engineGlyphs = ours->Glyphs();
  const vm::benchpeer::TGlyphDifferences d = vm::benchpeer::CompareGlyphs(engineGlyphs, peerGlyphs);
  ++t.Faces;
  t.Glyphs += static_cast<int32_t>(peerGlyphs.size());
  if (d.Glyphs > 0 || d.Advances > 0) ++t.FacesDiffering;
  t.GlyphsDiffering += d.Glyphs;
  t.AdvancesDiffering += d.Advances;
  double behind = 0;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShapesPerRound; ++i) {
      ours->Shape(line);
      benchmark::DoNotOptimize(ours->Run().Count());
    }
    const double engine = Ms(start);
    t.EngineMs[static_cast<size_t>(r)] += engine;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShapesPerRound; ++i) {
      theirs.Shape(line, items);
      benchmark::DoNotOptimize(theirs.LastLength());
    }
    const double peer = Ms(start);
    t.PeerMs[static_cast<size_t>(r)] += peer;
    behind += engine - peer;
  }
  t.Behind.emplace_back(behind, aPath.filename().string());
}

void BM_ShortLines(benchmark::State& aState) {
  for (auto _ : aState) {
    Totals() = {};
    for (const std::filesystem::path& p : Faces()) ShapeFace(p);
  }
  aState.counters["faces"] = Totals().Faces;
}

using vm::bench::detail::Median;

}  // namespace

int main(int argc, char** argv) {
  vm::benchpeer::ProgramDir() = std::filesystem::absolute(std::filesystem::path(argv[0])).parent_path();
  benchmark::RegisterBenchmark("BM_ShortLines", BM_ShortLines)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const TTotals& t = Totals();
  if (t.Faces > 0) {
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r)
      if (t.PeerMs[static_cast<size_t>(r)] > 0) ratios.push_back(t.EngineMs[static_cast<size_t>(r)] / t.PeerMs[static_cast<size_t>(r)]);
    const double lines = static_cast<double>(t.Faces) * kShapesPerRound;
    std::printf("short lines, one per face, engine time / HarfBuzz time per round (%d faces, %d lines each a round; target at most 1.5):\n",
                t.Faces, kShapesPerRound);
    std::printf("  lines: %d Latin sentence, %d paragraph starts, %d of the face's own letters; left out: %d faces the importer refused, %d without five characters that draw\n",
                t.Sentence, t.Excerpt, t.OwnLetters, t.Refused, t.NoLine);
    std::printf("  ratio min %.2f median %.2f over %zu rounds; per line: engine %.4f ms, HarfBuzz %.4f ms\n",
                *std::min_element(ratios.begin(), ratios.end()), Median(ratios), ratios.size(), Median(t.EngineMs) / lines,
                Median(t.PeerMs) / lines);
    std::printf("  output: %d faces differ from HarfBuzz; %d of %d glyphs differ in id, %d in advance\n", t.FacesDiffering,
                t.GlyphsDiffering, t.Glyphs, t.AdvancesDiffering);
    std::vector<std::pair<double, std::string>> behind = t.Behind;
    std::sort(behind.rbegin(), behind.rend());
    std::printf("  where the engine loses most (ms over all rounds, engine minus HarfBuzz):");
    for (size_t i = 0; i < behind.size() && i < 8; ++i) std::printf(" %s %.2f;", behind[i].second.c_str(), behind[i].first);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
