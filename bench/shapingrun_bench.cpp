// The shaping engine without features: a 10,000-character text of Latin, Greek and Cyrillic in
// NotoSans-Regular turned into a glyph run, its script segments and laid-out lines, beside
// HarfBuzz's fallback shaper (hb_shape_full with "fallback") over the same text and font (target:
// at most 2 times HarfBuzz's time). And every Coverage table of the font's layout tables read and
// queried, beside fontTools' otTables.Coverage decompiling them in a peer process
// (fontengine/tests/fixtures/shapingrun_bench_peer.py) that times its own rounds (target: at least
// 50 times faster). Each comparison goes round by round in the same run; the ratios are printed
// after the runs.
#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/outlinepeer.h"
#include "bench/pythonpeer.h"
#include "bench/ratioreporter.h"
#include "fontengine/layout/coverage.h"
#include "fontengine/shaping/glyphrun.h"
#include "fontengine/tests/sfntfile.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
constexpr int kCoveragePasses = 20;  // over every table, a round of each side
// Both sides use this count, so it cancels out in the ratio: 5 passes of 10,000 characters make
// 50,000 a round. The label in main spells the number out and has to change with it.
constexpr int kRunPasses = 5;  // of the text, a round of each side

// The data both comparisons share. Font is built on a reference to Container, whose address on the
// heap stays the same when the fixture is moved; being declared later, Font is also destroyed
// first.
struct TFixture {
  bool Ok = false;
  std::vector<uint8_t> File;
  std::u16string Text;
  std::unique_ptr<vm::fe::TFontContainer> Container;
  std::unique_ptr<vm::fe::TShapingFont> Font;
  std::vector<std::vector<uint8_t>> Coverages;
  std::unique_ptr<vm::bench::TPythonPeer> Peer;
};

// The static is filled on the first call. Ready makes that call during preparation, which keeps
// loading out of the timed rounds. An early return leaves Ok false and Font null.
const TFixture& Fixture() {
  static TFixture f = [] {
    TFixture t;
    if (!std::filesystem::exists(kFont)) return t;
    using namespace vm::fe;
    t.File = testing::ReadFileBytes(kFont);
    const testing::SfntFace face = testing::ReadSfntFace(t.File);
    t.Container = std::make_unique<TFontContainer>();
    // maxp holds the glyph count at byte 4, hhea the number of full hmtx records at byte 34.
    const int32_t glyphs = static_cast<int32_t>(testing::BE16(face.Table(t.File, "maxp"), 4));
    for (int32_t i = 0; i < glyphs; ++i) t.Container->AddGlyph();
    t.Container->InitHmtxMetrics(face.Table(t.File, "hmtx"), static_cast<int32_t>(testing::BE16(face.Table(t.File, "hhea"), 34)));
    vm::benchpeer::TScratchFile dump("shapingrun-bench-coverages");
    t.Peer = std::make_unique<vm::bench::TPythonPeer>("fontengine/tests/fixtures/shapingrun_bench_peer.py",
                                                      std::vector<std::string>{dump.String(), kFont});
    if (!t.Peer->Error().empty()) return t;
    const size_t tables = static_cast<size_t>(t.Peer->ReadyFigure(0));
    for (const std::string& line : t.Peer->Output()) {
      std::istringstream pair(line);
      int32_t cp = 0, gid = 0;
      if ((pair >> cp >> gid) && t.Container->ValidGlyphIndex(gid)) t.Container->AddCharacter(cp, gid);
    }
    t.Font = std::make_unique<TShapingFont>(*t.Container);
    std::ifstream in(dump.Path(), std::ios::binary);
    // Each record is a four-byte length in the machine's byte order, then that many bytes. The
    // loop ends when no full length is left.
    for (uint32_t n = 0; in.read(reinterpret_cast<char*>(&n), 4);) {
      std::vector<uint8_t> bytes(n);
      in.read(reinterpret_cast<char*>(bytes.data()), n);
      t.Coverages.push_back(std::move(bytes));
    }
    const std::u16string words[] = {u"shaping ", u"Ζωή είναι ", u"текст и ", u"lines, ", u"Ελληνικά ", u"русский ", u"café 123 "};
    // i * 7 drops out modulo 7, leaving (i / 3) % 7: i = 0 to 2 give the first word, 3 to 5 the
    // second, and 21 starts over. Each word comes three times in a row.
    for (size_t i = 0; t.Text.size() < 10000; ++i) t.Text += words[(i * 7 + i / 3) % 7];
    // The last word can overshoot. No character here needs a surrogate pair, so the cut cannot
    // split one.
    t.Text.resize(10000);
    t.Ok = tables == t.Coverages.size() && !t.Coverages.empty();
    return t;
  }();
  return f;
}

double GlyphRunWithoutFeatures() {
  const TFixture& f = Fixture();
  // Built on the first call, outside the timed lambda, and reused by later rounds. Fixture().Ok
  // must hold by then, since Font is dereferenced.
  static vm::fe::TGlyphRun run(*f.Font);
  vm::fe::TShapingMetrics metrics;
  return vm::bench::TimeMs([&] {
    for (int pass = 0; pass < kRunPasses; ++pass) {
      run.ClearAndInit(false);
      run.AddString(f.Text);
      run.Prepare(0);
      // Line layout counts in the engine's time, while the HarfBuzz round only shapes.
      run.CalcPositions({0, 0, 1200, 100000}, 0.02, {0, 0}, false, true, vm::fe::wmHorizontalTB, metrics, true, false);
      benchmark::DoNotOptimize(run.LineCount());
    }
  });
}

// HarfBuzz's fallback shaper, its font made before the rounds.
struct THarfBuzz {
  hb_blob_t* Blob;
  hb_face_t* Face;
  hb_font_t* Font;
  hb_buffer_t* Buffer = hb_buffer_create();
  // The blob refers to aFile's bytes without copying them, so the vector must outlive this object.
  // Members are initialized in declaration order, which must stay Blob, Face, Font because each is
  // made from the one before.
  explicit THarfBuzz(const std::vector<uint8_t>& aFile)
      : Blob(hb_blob_create(reinterpret_cast<const char*>(aFile.data()), static_cast<unsigned>(aFile.size()),
                            HB_MEMORY_MODE_READONLY, nullptr, nullptr)),
        Face(hb_face_create(Blob, 0)),
        Font(hb_font_create(Face)) {}
  ~THarfBuzz() {
    hb_buffer_destroy(Buffer);
    hb_font_destroy(Font);
    hb_face_destroy(Face);
    hb_blob_destroy(Blob);
  }
  double Round(const std::u16string& aText) {
    // HarfBuzz reads this list up to the null entry; naming only "fallback" keeps its OpenType
    // shaper out.
    const char* shapers[] = {"fallback", nullptr};
    return vm::bench::TimeMs([&] {
      for (int pass = 0; pass < kRunPasses; ++pass) {
        // Shaping leaves glyphs in the buffer, so it is emptied before text goes in again. This
        // also clears the segment properties, hence the new guess in each pass.
        hb_buffer_clear_contents(Buffer);
        hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(aText.data()), static_cast<int>(aText.size()), 0, -1);
        // The guess takes one script for the whole buffer from the first character that has one,
        // here Latin; the text is not split by script on this side.
        hb_buffer_guess_segment_properties(Buffer);
        hb_shape_full(Font, Buffer, nullptr, 0, shapers);
        benchmark::DoNotOptimize(hb_buffer_get_length(Buffer));
      }
    });
  }
};

double CoverageTables() {
  return vm::bench::TimeMs([] {
    for (int pass = 0; pass < kCoveragePasses; ++pass)
      for (const auto& bytes : Fixture().Coverages) {
        vm::fe::TMemoryStream s(bytes);
        vm::fe::TOpenTypeCoverageTable t;
        t.LoadFromStream(s);
        // An empty table has no first item to look up, so -1 stands in for the result.
        benchmark::DoNotOptimize(t.Count() > 0 ? t.IndexOf(t.Items(0)) : -1);
      }
  });
}

// An empty string means ready; the one message covers every way the fixture can fail.
std::string Ready() { return Fixture().Ok ? "" : "the font or fontTools is missing"; }

}  // namespace

int main(int argc, char** argv) {
  // The callbacks capture this pointer by reference, so it has to live until RunComparisons
  // returns. It is filled only after the fixture has loaded.
  std::unique_ptr<THarfBuzz> harfBuzz;
  vm::bench::TComparison run;
  run.Label = "10,000 characters without features, five passes a round (target at most 2)";
  run.EngineName = "glyph run";
  run.PeerName = "HarfBuzz fallback";
  run.Kind = vm::bench::TRatioKind::EngineOverPeer;
  run.Prepare = [&harfBuzz] {
    const std::string error = Ready();
    if (error.empty()) harfBuzz = std::make_unique<THarfBuzz>(Fixture().File);
    return error;
  };
  run.Engine = GlyphRunWithoutFeatures;
  run.Peer = [&harfBuzz] { return harfBuzz->Round(Fixture().Text); };
  vm::bench::Compare("BM_GlyphRunWithoutFeatures", std::move(run));

  vm::bench::TComparison coverage;
  coverage.Label = "every Coverage table read and queried, twenty passes a round (target 50)";
  coverage.EngineName = "coverage";
  coverage.PeerName = "fontTools";
  coverage.Prepare = Ready;
  coverage.Engine = CoverageTables;
  // The peer is told the same pass count, so both sides do equal work per round.
  coverage.Peer = [] { return Fixture().Peer->Round("coverage", kCoveragePasses); };
  coverage.Counters = [](benchmark::State& aState) { aState.counters["tables"] = static_cast<double>(Fixture().Coverages.size()); };
  vm::bench::Compare("BM_CoverageTables", std::move(coverage));
  return vm::bench::RunComparisons(argc, argv, [&harfBuzz] { harfBuzz.reset(); });
}
