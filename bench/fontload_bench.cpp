// Loading a font to preview one line: for every sfnt face fontconfig lists (fc-list; face 0 of each
// collection unless VELMORA_BENCH_ALL_FACES is set), the engine loads the face as the sample panel's
// font loader does (a stream viewing the file's bytes, shared as a font summary shares them, the
// importer read-only with the fonts' own glyph names) and shapes a line of 30 characters as the
// OpenType preview does;
// HarfBuzz makes a blob, face and font of the same bytes, shapes the same line item by item and
// frees them again. The two sides take turns face by face, and every round loads every face once on
// each side. The line is a Latin sentence when the face has all its characters, else 30 letters of
// its own character map in groups of five (found through HarfBuzz before the rounds).
//
// The first round keeps every container the engine loaded until all faces are in, so that the
// memory all of them hold together is measured (the growth of the resident size over the round,
// and the heap and glyph slabs in use), with how many of their glyphs were decoded. Freeing a container is left out of the engine's time: the
// application hands it to its garbage collector's thread.
//
// Printed: the median over the faces of the engine's time over HarfBuzz's (each face's median over
// the rounds; target at most 10), the slowest Noto CJK collection face (target under 50 ms), the
// memory of all loaded faces (target under 500 MB), and how many faces shape differently.
// VELMORA_BENCH_ROUNDS sets the number of rounds (default 5), VELMORA_BENCH_FACES keeps the faces
// whose file name holds it, VELMORA_BENCH_READ_ALL reads every glyph and every layout lookup at
// load (the import without decoding on first use), for a comparison.
#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/shapingpeer.h"
#include "common/utils/readerwriter.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/outlines/bulkallocation.h"
#include "fontengine/tests/sfntfile.h"

namespace {

using namespace vm::fe;

const std::u16string kSentence = u"Sphinx of black quartz, judges";  // 30 characters

struct TFace {
  std::string Path;
  int32_t Index = 0;
  std::shared_ptr<const uint8_t[]> Bytes;  // the whole file, shared as a font summary's bytes are
  size_t Size = 0;
  int64_t Offset = 0;          // the face's offset table
  std::u16string Line;
  std::vector<vm::benchpeer::THarfBuzzItem> Items;
  std::vector<double> EngineMs, PeerMs;
  bool Refused = false, Differs = false;
  int32_t GlyphsDiffering = 0, AdvancesDiffering = 0;
  std::string Label() const { return std::filesystem::path(Path).filename().string() + ":" + std::to_string(Index); }
  bool IsCjk() const { return Path.find("CJK") != std::string::npos; }
};

std::string Run(const std::string& aCommand) {
  std::string out;
  if (FILE* p = popen(aCommand.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The line of a face: the sentence when its character map has every character, else 30 of its
// letters in groups of five (any characters that draw when it has fewer than five letters).
std::u16string LineFor(hb_face_t* aFace) {
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(aFace, unicodes);
  bool all = true;
  for (char16_t c : kSentence) all = all && hb_set_has(unicodes, c);
  std::u16string line;
  if (all) {
    line = kSentence;
  } else {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<uint32_t> letters;
    for (bool anyKind : {false, true}) {
      letters.clear();
      for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp) && letters.size() < 30;) {
        if (cp <= 0x20 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) continue;
        const hb_unicode_general_category_t gc = hb_unicode_general_category(unicode, cp);
        const bool letter = gc >= HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER && gc <= HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER;
        const bool draws = gc > HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED && gc != HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK &&
                           gc != HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK && gc < HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR;
        if (letter || (anyKind && draws)) letters.push_back(cp);
      }
      if (letters.size() >= 5) break;
    }
    if (letters.size() >= 5) line = vm::benchpeer::LetterGroups(letters, hb_set_has(unicodes, 0x20));
  }
  hb_set_destroy(unicodes);
  return line;
}

std::vector<TFace>& Faces() {
  static std::vector<TFace> faces = [] {
    std::vector<TFace> out;
    const bool allFaces = std::getenv("VELMORA_BENCH_ALL_FACES") != nullptr;
    const char* only = std::getenv("VELMORA_BENCH_FACES");
    std::set<std::pair<std::string, int32_t>> seen;
    const std::string list = Run("fc-list --format '%{file}\\t%{index}\\t%{fontformat}\\n'");
    size_t at = 0;
    while (at < list.size()) {
      const size_t end = std::min(list.find('\n', at), list.size());
      const std::string line = list.substr(at, end - at);
      at = end + 1;
      const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      if (t1 == std::string::npos || t2 == std::string::npos) continue;
      const std::string format = line.substr(t2 + 1);
      if (format != "TrueType" && format != "CFF") continue;
      // A named instance of a variable face is the face itself here.
      const int32_t index = std::atoi(line.substr(t1 + 1, t2 - t1 - 1).c_str()) & 0xFFFF;
      if ((index > 0 && !allFaces) || !seen.insert({line.substr(0, t1), index}).second) continue;
      TFace f;
      f.Path = line.substr(0, t1);
      f.Index = index;
      if (only && std::filesystem::path(f.Path).filename().string().find(only) == std::string::npos) continue;
      out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(), [](const TFace& a, const TFace& b) { return std::tie(a.Path, a.Index) < std::tie(b.Path, b.Index); });
    for (TFace& f : out) {
      const std::vector<uint8_t> file = testing::ReadFileBytes(f.Path);
      if (file.size() >= 16 && std::string(file.begin(), file.begin() + 4) == "ttcf" && file.size() >= 16 + 4 * static_cast<size_t>(f.Index))
        f.Offset = testing::BE32(file, 12 + 4 * static_cast<size_t>(f.Index));
      auto shared = std::make_shared_for_overwrite<uint8_t[]>(file.size());
      std::copy(file.begin(), file.end(), shared.get());
      f.Bytes = std::move(shared);
      f.Size = file.size();
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.Bytes.get()), static_cast<unsigned>(f.Size),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(f.Index));
      f.Line = LineFor(face);
      hb_face_destroy(face);
      hb_blob_destroy(blob);
      f.Items = vm::benchpeer::HarfBuzzItems(f.Line);
    }
    return out;
  }();
  return faces;
}

// A face as the sample panel has it: the container its loader made and the run the preview shapes.
struct TLoadedFace {
  std::unique_ptr<TFontContainer> Container;
  TImportedLayout* Layout = nullptr;
  std::unique_ptr<TGlyphRun> Run;
};

// The font loader's work: a stream viewing the shared bytes, given up to a read-only import with
// the fonts' own glyph names; then the preview's shape of the line.
std::unique_ptr<TLoadedFace> EngineLoadAndShape(const TFace& aFace, vm::TOpenTypeFeatureTagRecList& aTags) {
  auto loaded = std::make_unique<TLoadedFace>();
  loaded->Container = std::make_unique<TFontContainer>();
  {
    auto stream = std::make_shared<TMemoryStream>(std::span<const uint8_t>(aFace.Bytes.get(), aFace.Size),
                                                  std::shared_ptr<const void>(aFace.Bytes));
    stream->SetPosition(aFace.Offset);
    TOpenTypeImporter importer(*loaded->Container);
    importer.SetIsReadOnly(true);
    importer.SetFixGlyphNames(fgnNever);
    importer.SetDecodeOnFirstUse(std::getenv("VELMORA_BENCH_READ_ALL") == nullptr);
    importer.ImportFromStream(std::move(stream), TImportContext::Normal);
  }
  loaded->Layout = dynamic_cast<TImportedLayout*>(&loaded->Container->FeatureSet());
  if (!loaded->Layout) return loaded;
  loaded->Run = std::make_unique<TGlyphRun>(loaded->Layout->Font);
  TGlyphRun& run = *loaded->Run;
  run.ClearAndInit(false);
  run.AddString(aFace.Line, nullptr);
  run.Prepare(0);
  for (int32_t s = 0; s < run.Count(); ++s) {
    aTags.clear();
    ApplyToRun(loaded->Layout->FeatureSet, run.Items(s), aTags, 0, true);
  }
  return loaded;
}

// HarfBuzz's whole work for the line: blob, face and font made, the line shaped, all freed.
unsigned PeerLoadAndShape(const TFace& aFace, std::vector<vm::benchpeer::TShapedGlyph>* aGlyphs = nullptr) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(aFace.Bytes.get()), static_cast<unsigned>(aFace.Size),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(aFace.Index));
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  unsigned glyphs = 0;
  for (const vm::benchpeer::THarfBuzzItem& item : aFace.Items) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(aFace.Line.data()), static_cast<int>(aFace.Line.size()), item.Start,
                        static_cast<int>(item.Length));
    hb_buffer_set_direction(buffer, item.Direction);
    hb_buffer_set_script(buffer, item.Script);
    hb_shape(font, buffer, nullptr, 0);
    glyphs += hb_buffer_get_length(buffer);
    if (!aGlyphs) continue;
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    std::vector<vm::benchpeer::TShapedGlyph> out;
    for (unsigned i = 0; i < n; ++i) out.push_back({static_cast<int32_t>(info[i].codepoint), pos[i].x_advance});
    if (item.Direction == HB_DIRECTION_RTL) std::reverse(out.begin(), out.end());
    aGlyphs->insert(aGlyphs->end(), out.begin(), out.end());
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return glyphs;
}

double Ms(std::chrono::steady_clock::time_point aFrom) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - aFrom).count();
}

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The heap's blocks in use and the slabs the font loads cut their glyphs from.
double MallocInUseMb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}
double SlabsMb() { return static_cast<double>(TBulkAllocation::SlabBytes()) / (1024.0 * 1024.0); }
double HeapInUseMb() { return MallocInUseMb() + SlabsMb(); }

double Median(std::vector<double> aValues) {
  if (aValues.empty()) return 0;
  std::sort(aValues.begin(), aValues.end());
  const size_t n = aValues.size();
  return n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
}

struct TMemory {
  double HeapBefore = 0, HeapHeld = 0, ResidentBefore = 0, ResidentHeld = 0;
  double SlabsBefore = 0, SlabsHeld = 0;  // of the heap figures, the glyph slabs
  int32_t Held = 0;
  int64_t Glyphs = 0, Read = 0;  // of the faces held: their glyphs, and those read
};
TMemory gMemory;

int Rounds() {
  const char* rounds = std::getenv("VELMORA_BENCH_ROUNDS");
  return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5;
}

void BM_LoadAndShape(benchmark::State& aState) {
  std::vector<TFace>& faces = Faces();
  vm::TOpenTypeFeatureTagRecList tags;
  // One untimed pass: the glyphs of both sides compared, faces the importer refuses left out.
  for (TFace& f : faces) {
    if (f.Line.empty()) continue;
    try {
      std::unique_ptr<TLoadedFace> ours = EngineLoadAndShape(f, tags);
      std::vector<vm::benchpeer::TShapedGlyph> engine, peer;
      if (ours->Run)
        for (const vm::fe::testing::TPlacedGlyph& g : vm::fe::testing::PlaceRun(*ours->Run).Glyphs) engine.push_back({g.Glyph, g.Advance});
      PeerLoadAndShape(f, &peer);
      const vm::benchpeer::TGlyphDifferences d = vm::benchpeer::CompareGlyphs(engine, peer);
      f.GlyphsDiffering = d.Glyphs;
      f.AdvancesDiffering = d.Advances;
      f.Differs = d.Glyphs > 0 || d.Advances > 0;
    } catch (const std::exception&) {
      f.Refused = true;
    }
  }
  for (auto _ : aState) {
    const int rounds = Rounds();
    for (TFace& f : faces) f.EngineMs.clear(), f.PeerMs.clear();
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::unique_ptr<TLoadedFace>> held;
      if (r == 0) {
        malloc_trim(0);
        gMemory.HeapBefore = HeapInUseMb();
        gMemory.SlabsBefore = SlabsMb();
        gMemory.ResidentBefore = ResidentMb();
      }
      for (TFace& f : faces) {
        if (f.Line.empty() || f.Refused) continue;
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TLoadedFace> ours = EngineLoadAndShape(f, tags);
        benchmark::DoNotOptimize(ours->Run ? ours->Run->Count() : 0);
        f.EngineMs.push_back(Ms(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PeerLoadAndShape(f));
        f.PeerMs.push_back(Ms(start));
        if (r == 0) held.push_back(std::move(ours));
      }
      if (r == 0) {
        malloc_trim(0);
        gMemory.HeapHeld = HeapInUseMb();
        gMemory.SlabsHeld = SlabsMb();
        gMemory.ResidentHeld = ResidentMb();
        gMemory.Held = static_cast<int32_t>(held.size());
        gMemory.Glyphs = gMemory.Read = 0;
        for (const std::unique_ptr<TLoadedFace>& h : held) {
          gMemory.Glyphs += h->Container->GlyphCount();
          gMemory.Read += h->Container->GlyphCount() - h->Container->PendingGlyphCount();
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_LoadAndShape", BM_LoadAndShape)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const std::vector<TFace>& faces = Faces();
  std::vector<double> ratios, engineMs, peerMs;
  const TFace* slowestCjk = nullptr;
  const TFace* slowest = nullptr;
  double slowestCjkMs = 0, slowestMs = 0;
  int32_t refused = 0, noLine = 0, differing = 0, glyphsDiffering = 0, advancesDiffering = 0, cjk = 0;
  for (const TFace& f : faces) {
    if (f.Line.empty()) ++noLine;
    if (f.Refused) ++refused;
    if (f.EngineMs.empty() || f.PeerMs.empty()) continue;
    const double e = Median(f.EngineMs), p = Median(f.PeerMs);
    engineMs.push_back(e);
    peerMs.push_back(p);
    ratios.push_back(e / p);
    if (f.Differs) ++differing;
    glyphsDiffering += f.GlyphsDiffering;
    advancesDiffering += f.AdvancesDiffering;
    if (e > slowestMs) slowestMs = e, slowest = &f;
    if (f.IsCjk()) {
      ++cjk;
      if (e > slowestCjkMs) slowestCjkMs = e, slowestCjk = &f;
    }
  }
  if (ratios.empty()) return 0;
  std::printf("load and shape one line per face, the engine (as the sample panel loads) beside HarfBuzz (blob, face, font, shape):\n");
  std::printf("  %zu faces shaped (%d rounds); left out: %d the importer refused, %d without five characters that draw\n", ratios.size(),
              Rounds(), refused, noLine);
  std::printf("  engine time / HarfBuzz time per face: median %.2f (target at most 10), min %.2f, max %.2f\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("  per face, median: engine %.3f ms, HarfBuzz %.3f ms; slowest engine face %s %.2f ms\n", Median(engineMs), Median(peerMs),
              slowest ? slowest->Label().c_str() : "-", slowestMs);
  if (slowestCjk)
    std::printf("  slowest Noto CJK collection face (%d of them): %s %.2f ms (target under 50 ms)\n", cjk, slowestCjk->Label().c_str(),
                slowestCjkMs);
  const double resident = gMemory.ResidentHeld - gMemory.ResidentBefore, heap = gMemory.HeapHeld - gMemory.HeapBefore;
  std::printf("  memory of all %d loaded faces held together: %.1f MB resident (target under 500 MB), %.3f MB per face; "
              "heap and glyph slabs in use %.1f MB (resident %.1f MB before, %.1f MB after; in use %.1f MB before)\n",
              gMemory.Held, resident, gMemory.Held > 0 ? resident / gMemory.Held : 0.0, heap, gMemory.ResidentBefore,
              gMemory.ResidentHeld, gMemory.HeapBefore);
  std::printf("  of the heap and glyph slabs in use: heap blocks %.1f MB, glyph slabs %.1f MB (%.1f MB before)\n",
              heap - (gMemory.SlabsHeld - gMemory.SlabsBefore), gMemory.SlabsHeld - gMemory.SlabsBefore, gMemory.SlabsBefore);
  std::printf("  glyphs of the faces held: %lld, of which %lld read (decoded)\n", static_cast<long long>(gMemory.Glyphs),
              static_cast<long long>(gMemory.Read));
  std::printf("  output: %d faces differ from HarfBuzz; %d glyphs differ in id, %d in advance\n", differing, glyphsDiffering,
              advancesDiffering);
  benchmark::Shutdown();
  return 0;
}
